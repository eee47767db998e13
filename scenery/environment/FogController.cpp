/*
 * Computes the fog colour and density for where the camera looks. Init links the tuning keys to
 * the setters, which fill the point table and the two bands. GetCameraAngles reads heading and
 * pitch from the current camera's view matrix. Update takes those angles, interpolates the two
 * points around the heading and blends that result towards the low or the high band by pitch,
 * leaving it in m_ResultColor and m_ResultDensity.
 */
#include "scenery/environment/FogController.h"

#include "Scene/Camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kDegrees = 0.017453292f;
constexpr float kPointSpacing = 0.7853982f;  // 45 degrees
constexpr unsigned kPointCount = 8;

D3DXCOLOR Mix(const D3DXCOLOR& a, const D3DXCOLOR& b, float t)
{
    return {(1 - t) * a.r + t * b.r, (1 - t) * a.g + t * b.g, (1 - t) * a.b + t * b.b, (1 - t) * a.a + t * b.a};
}

}  // namespace

float WrapFogAngle(float radians)
{
    // fmod keeps the sign of its argument, so a negative angle is moved up one turn: -90 degrees
    // reads 270.
    float wrapped = std::fmod(radians, kTwoPi);
    if (wrapped < 0)
        wrapped += kTwoPi;
    if (wrapped > kTwoPi)
        wrapped -= kTwoPi;
    return wrapped;
}

float FogAngleDistance(float from, float to)
{
    from = WrapFogAngle(from);
    to = WrapFogAngle(to);
    // A path that crosses 0 adds a turn: from 350 to 10 degrees gives 20 degrees, not -340.
    return to >= from ? to - from : to + kTwoPi - from;
}

void FogController::Init(TuningControl& tuning, const std::string& prefix)
{
    m_Points.assign(kPointCount, FogPoint{});
    m_Links.clear();
    // The start angle is linked before the points. Since each link runs when it is made, every
    // point then wraps with the tuned start angle.
    m_Links.emplace_back(tuning.AddParameterLink(prefix + ".StartAngle", [this](float degrees) {
        SetStartAngle(degrees * kDegrees);
    }));
    for (unsigned i = 0; i < kPointCount; ++i) {
        // The keys carry the point's nominal heading in whole degrees, not its index.
        char key[96];
        std::snprintf(key, sizeof key, "%s.Points.%u.", prefix.c_str(), i * 45);
        const std::string base = key;
        m_Links.emplace_back(tuning.AddParameterLink4(
            base + "R", base + "G", base + "B", base + "Density", [this, i](float r, float g, float b, float density) {
                SetPoint(i, static_cast<float>(i * 45) * kDegrees, D3DXCOLOR(r, g, b, 1.0f), density);
            }));
    }
    // A band: its angles and colour in one link, its density in another.
    auto linkBand = [&](const std::string& band, void (FogController::*setAngles)(float, float, const D3DXCOLOR&),
                        float& density) {
        const std::string base = prefix + "." + band + ".";
        m_Links.emplace_back(tuning.AddParameterLink5(
            base + "MinAngle", base + "MaxAngle", base + "Color.R", base + "Color.G", base + "Color.B",
            [this, setAngles](float minAngle, float maxAngle, float r, float g, float b) {
                (this->*setAngles)(minAngle * kDegrees, maxAngle * kDegrees, D3DXCOLOR(r, g, b, 1.0f));
            }));
        // The density lambda holds a reference to m_High.density or m_Low.density, a member of
        // this controller, so it writes the band directly.
        m_Links.emplace_back(tuning.AddParameterLink(base + "Density", [&density](float value) { density = value; }));
    };
    linkBand("HorizHiAngle", &FogController::SetHorizHiAngle, m_High.density);
    linkBand("HorizLowAngle", &FogController::SetHorizLowAngle, m_Low.density);
}

void FogController::SetStartAngle(float radians)
{
    m_StartAngle = radians;
    // Every point's angle is derived again from its index, so the eight stay 45 degrees apart from
    // the new start.
    for (std::size_t i = 0; i < m_Points.size(); ++i)
        m_Points[i].angle = WrapFogAngle(radians + static_cast<float>(i) * kPointSpacing);
}

void FogController::SetPoint(unsigned index, float offset, const D3DXCOLOR& color, float density)
{
    if (index >= m_Points.size())
        return;
    FogPoint& point = m_Points[index];
    point.angle = WrapFogAngle(offset + m_StartAngle);
    point.color = color;
    point.density = density;
}

void FogController::SetHorizHiAngle(float minAngle, float maxAngle, const D3DXCOLOR& color)
{
    m_HighMinAngle = minAngle;
    m_High.maxAngle = maxAngle;
    m_High.color = color;
}

void FogController::SetHorizLowAngle(float minAngle, float maxAngle, const D3DXCOLOR& color)
{
    m_LowMinAngle = minAngle;
    m_Low.maxAngle = maxAngle;
    m_Low.color = color;
}

void FogController::GetCameraAngles(float* heading, float* pitch) const
{
    if (!m_pCamera) {
        if (heading)
            *heading = 0.0f;
        if (pitch)
            *pitch = 0.0f;
        return;
    }
    m_pCamera->UpdateView();
    const D3DXMATRIX& view = m_pCamera->m_View;
    // The view matrix's third column is the forward direction in world space (row vectors).
    const float fx = view._13, fy = view._23, fz = view._33;
    if (heading) {
        // The heading comes from the forward vector's X and Y. +X gives 0. -Y gives asin(-1) = -90
        // degrees, which is negated to 90. -X gives pi - 0, which is negated and wrapped to 180.
        // Looking straight up or down makes 0/0, a NaN, which is read as 0.
        float h = std::asin(fy / std::sqrt(fx * fx + fy * fy));
        if (std::isnan(h))
            h = 0.0f;
        else if (fx < 0)
            h = kPi - h;
        *heading = WrapFogAngle(-h);
    }
    if (pitch) {
        const float p = -std::asin(fz);
        *pitch = std::isnan(p) ? 0.0f : p;
    }
}

void FogController::Update(float heading, float pitch)
{
    D3DXCOLOR color{0, 0, 0, 0};
    float density = 0.0f;
    if (!m_Points.empty()) {
        color = m_Points[0].color;
        density = m_Points[0].density;
    }
    auto blend = [&](const FogPoint& from, const FogPoint& to, float t) {
        color = Mix(from.color, to.color, t);
        density = (1 - t) * from.density + t * to.density;
    };
    bool bracketed = false;
    for (std::size_t i = 1; i < m_Points.size() && !bracketed; ++i) {
        const FogPoint& previous = m_Points[i - 1];
        const FogPoint& current = m_Points[i];
        const float g = previous.angle;
        // A table that wrapped past 0 is unsorted: the later angle is then read one turn on.
        const float l = current.angle < g ? current.angle + kTwoPi : current.angle;
        // With a start angle of 60 degrees, point 7 sits at 15. Its pair then reads 330 to 375,
        // and a heading of 10 matches as 370, giving t = 40/45.
        if ((g <= heading && heading <= l) || (g <= heading + kTwoPi && heading + kTwoPi <= l)) {
            blend(previous, current, FogAngleDistance(g, heading) / FogAngleDistance(g, current.angle));
            bracketed = true;
        }
    }
    if (!bracketed && m_Points.size() >= 2) {
        const FogPoint& last = m_Points.back();
        const FogPoint& first = m_Points.front();
        // Only the wrap from the last point back to the first is left. With a start of 0 and a
        // heading of 330 degrees, t = 15/45 from the 315 point towards the 0 one.
        blend(last, first, FogAngleDistance(last.angle, heading) / FogAngleDistance(last.angle, first.angle));
    }

    float v = 0.0f;
    const FogHorizonBand* target = &m_Low;
    // A pitch at or above -HighMin takes the low side, which blends only past LowMin. For example,
    // LowMin 20, LowMax 60 and pitch 40 degrees give v = 0.5. Looking up past HighMin takes the
    // high band in the same way, measured on -pitch.
    if (pitch >= -m_HighMinAngle) {
        // An empty band (MaxAngle = MinAngle) divides by zero: the min turns it into a full blend.
        if (pitch > m_LowMinAngle)
            v = std::min((pitch - m_LowMinAngle) / (m_Low.maxAngle - m_LowMinAngle), 1.0f);
    } else {
        target = &m_High;
        v = std::min((-pitch - m_HighMinAngle) / (m_High.maxAngle - m_HighMinAngle), 1.0f);
    }
    m_ResultColor = Mix(color, target->color, v);
    m_ResultDensity = (1 - v) * density + v * target->density;
}
