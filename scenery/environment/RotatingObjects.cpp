/*
 * Turns scene objects about their local Z axis at a speed that Perlin noise varies over time, and
 * bobs carousel horses up and down in two groups half a cycle apart. RotationRecord keeps each
 * object's row lengths from construction, so the frame it rebuilds after every turn keeps its
 * scale. CarouselHorses stores each horse's base position when it is added and writes the base
 * plus the current rise every frame.
 */
#include "scenery/environment/RotatingObjects.h"

#include "Scene/Object.h"
#include "Utils/Noise.h"
#include "platform/system/Regex.h"

#include <cmath>
#include <numbers>

namespace environment {

namespace {

constexpr float kRotationDegreesToRadians = 0.017453294f;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

D3DXVECTOR3 Row(const D3DXMATRIX& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

void SetRow(D3DXMATRIX& m, int row, const D3DXVECTOR3& v)
{
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
}

float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

D3DXVECTOR3 Scaled(const D3DXVECTOR3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    const float length = Length(v);
    return length > 0 ? Scaled(v, 1.0f / length) : v;
}

}  // namespace

// When the name matches the pattern, returns the part before an underscore and digits, so
// "Horse_12" gives "Horse"; any other name comes back unchanged.
std::string RotationBaseName(const std::string& name)
{
    static const std::regex numbered = platform::system::MakeRegex("(.*?)_[0-9]+");
    std::smatch match;
    return platform::system::RegexMatch(name, match, numbered) ? match[1].str() : name;
}

void TurnAboutLocalZ(D3DXMATRIX& local, float angle, const float rowLengths[3])
{
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, angle);
    // Multiplying as turn times local turns rows 0 and 1 about the object's own Z row.
    D3DXMatrixMultiply(&local, &turn, &local);
    // The turn leaves row 2 (the axis) alone: it anchors the frame; row 0 loses its part along the
    // axis, and row 1 is rebuilt from both on the side it was on.
    const D3DXVECTOR3 axis = Normalised(Row(local, 2));
    D3DXVECTOR3 x = Row(local, 0);
    // Removes x's component along the axis before normalising, so x stays at right angles to the
    // axis.
    x = Normalised(D3DXVECTOR3(x.x - axis.x * Dot(x, axis), x.y - axis.y * Dot(x, axis), x.z - axis.z * Dot(x, axis)));
    D3DXVECTOR3 y = Cross(axis, x);
    // Flipping y when it points away from the old row 1 keeps a mirrored frame mirrored.
    if (Dot(y, Row(local, 1)) < 0)
        y = Scaled(y, -1.0f);
    // Rescaling to the stored lengths stops the rows' lengths from drifting over repeated turns.
    SetRow(local, 0, Scaled(x, rowLengths[0]));
    SetRow(local, 1, Scaled(y, rowLengths[1]));
    SetRow(local, 2, Scaled(axis, rowLengths[2]));
}

// These lengths are the object's per-axis scale; every later rebuild restores them.
RotationRecord::RotationRecord(Object* turned) : object(turned)
{
    for (int row = 0; row < 3; ++row)
        rowLengths[row] = Length(Row(turned->m_LocalMatrix, row));
}

void RotationRecord::SetTuning(float speedDegrees, float frequencyDegrees, float maxDeltaDegrees)
{
    speed = speedDegrees * kRotationDegreesToRadians;
    speedChangeFrequency = frequencyDegrees * kRotationDegreesToRadians;
    speedMaxDelta = maxDeltaDegrees * kRotationDegreesToRadians;
}

void RotationRecord::Update(float t, float dt)
{
    const float at = t * speedChangeFrequency;
    const float noise = PerlinNoise3D(at, at, at);
    // Example: speed 10°/s, maximum delta 5° and noise 0.2 give 11° per second, scaled by dt.
    const float angle = (speed + noise * speedMaxDelta) * dt;
    // No turn, no rebuild: rebuilding the rows moves their last bits each frame, and a standing
    // clock would show the carousel's edges flicker.
    if (angle != 0.0f)
        TurnAboutLocalZ(object->m_LocalMatrix, angle, rowLengths);
    object->ReleaseExternalControl();
}

// Starting half a cycle ahead puts group 1 at its base while group 0 is at its top.
CarouselHorses::CarouselHorses() { m_Groups[1].phase = std::numbers::pi; }

void CarouselHorses::Add(Object* horse, unsigned number)
{
    Group& group = m_Groups[number % 2];
    group.horses.push_back(horse);
    group.basePositions.push_back(*horse->GetLocalPosition());
}

void CarouselHorses::SetMotion(float speed, float displacement)
{
    for (Group& group : m_Groups) {
        group.speed = speed;
        group.displacement = displacement;
    }
}

// Gives 2·displacement at phase 0 and 0 at phase π, so the rise stays within [0, 2·displacement].
float CarouselHorses::Rise(double phase, float displacement)
{
    return (std::cos(static_cast<float>(phase)) + 1.0f) * displacement;
}

void CarouselHorses::Update(float dt)
{
    for (Group& group : m_Groups) {
        group.phase = std::fmod(group.phase + static_cast<double>(dt * group.speed), kTwoPi);
        // fmod keeps the sign of a negative step; adding 2π keeps the phase in [0, 2π).
        if (group.phase < 0)
            group.phase += kTwoPi;
        const float rise = Rise(group.phase, group.displacement);
        for (size_t i = 0; i < group.horses.size(); ++i) {
            Object* horse = group.horses[i];
            const D3DXVECTOR3& base = group.basePositions[i];
            // Writing the translation from the base each frame keeps the rise from adding up and
            // leaves the rotation rows alone.
            horse->m_LocalMatrix._41 = base.x;
            horse->m_LocalMatrix._42 = base.y;
            horse->m_LocalMatrix._43 = base.z + rise;
            horse->m_bExternallyControlled = false;
        }
    }
}

}  // namespace environment
