/*
 * Implements the spray droplet and its emitter. The emitter reports how many droplets a step
 * should make and builds each one's starting state in one of two ways: from the source dummy's
 * world matrix, as a cone around its local x axis, or from a random point on the Catmull-Rom main
 * path, aimed at a random point between the two vector paths. CWaterParticle takes that state,
 * picks a random atlas cell and advances itself through Step.
 */
#include "scenery/environment/WaterParticle.h"

#include "scenery/environment/ParticleMath.h"
#include "Foundation/Log.h"
#include "Utils/DebugInfo.h"
#include "platform/system/CrtRand.h"

#include <algorithm>
#include <cmath>

using particles::Normalized;
using particles::Range;
using particles::UnitRandom;
using particles::kRandToAngle;

namespace {


// The Catmull-Rom point of segment k at e over points k-1 .. k+2, the indices clamped to the path.
D3DXVECTOR3 PathPoint(const std::vector<D3DXVECTOR3>& path, size_t k, float e)
{
    // Returns a pointer because D3DXVec3CatmullRom takes pointers. Clamping repeats the end
    // points, so for k = 0 the four points are path[0], path[0], path[1], path[2].
    const auto at = [&](long i) {
        return &path[static_cast<size_t>(std::clamp<long>(i, 0, static_cast<long>(path.size()) - 1))];
    };
    const long i = static_cast<long>(k);
    D3DXVECTOR3 out;
    // The curve passes through path[k] at e = 0 and through path[k + 1] at e = 1.
    D3DXVec3CatmullRom(&out, at(i - 1), at(i), at(i + 1), at(i + 2), e);
    return out;
}

DebugVector3 Debug(const D3DXVECTOR3& v) { return DebugVector3{v.x, v.y, v.z}; }

}  // namespace

CWaterParticle::CWaterParticle(const TWaterParticleState& state, const TWaterParticleOptions& options,
                               const TWaterAtlasCounts& atlas)
    : m_Position(state.position), m_Size(state.size), m_SizeSpeed(state.sizeSpeed), m_Velocity(state.velocity),
      m_StartTransparenceTime(options.startTransparenceTime), m_EndTransparenceTime(options.endTransparenceTime),
      m_LifeTime(Range(options.lifeTimeFrom, options.lifeTimeTo)), m_Angle(state.angle),
      m_AngleSpeed(state.angleSpeed), m_DrawnPosition(state.position)
{
    // Zero counts are raised to 1 so that the modulo and division below never divide by zero.
    const uint64_t width = std::max<uint64_t>(atlas.width, 1);
    // At most width * height cells exist. Example: width 3, height 2, cells 10 gives min(10, 6) =
    // 6, and a draw of cell 4 lands at row 1, column 1.
    const uint64_t cells = std::max<uint64_t>(std::min(atlas.cells, width * std::max<uint64_t>(atlas.height, 1)), 1);
    const uint64_t cell = static_cast<uint64_t>(platform::system::CrtRand()) % cells;
    m_AtlasRow = cell / width;
    m_AtlasColumn = cell % width;
}

void CWaterParticle::Step(float h, const TWaterParticleOptions& options)
{
    m_Age += h;
    // The particle is only marked dead here. Its slot keeps being stepped until the list refills
    // it.
    if (m_Age > m_LifeTime)
        m_bDead = true;
    m_Alpha = particles::FadeAlpha(m_Age, m_LifeTime, m_StartTransparenceTime, m_EndTransparenceTime,
                                   options.maxTransparence);
    m_Velocity.z += options.gravity * h;
    // The drag uses the squared speed after gravity has been applied in this step.
    const float s2 = m_Velocity.x * m_Velocity.x + m_Velocity.y * m_Velocity.y + m_Velocity.z * m_Velocity.z;
    m_Angle += m_AngleSpeed * h;
    m_Size += m_SizeSpeed * h;
    // Clamped at 1, so drag can stop a droplet but never reverses it. Example: airDrag 0.3, speed
    // 2 (s2 = 4), h 0.1 scales the velocity by 1 - 0.12 = 0.88.
    m_Velocity *= 1.0f - std::min(options.airDrag * s2 * h, 1.0f);
    m_Position += m_Velocity * h;
    m_DrawnPosition = m_Position;
}

void CWaterParticleEmitter::AddPathPoints(const D3DXVECTOR3& main, const D3DXVECTOR3& vector1,
                                          const D3DXVECTOR3& vector2)
{
    m_Main.push_back(main);
    m_Vector1.push_back(vector1);
    m_Vector2.push_back(vector2);
}

int CWaterParticleEmitter::GetEmitCount(float h, const TWaterParticleOptions& options)
{
    // A hidden source makes nothing, but the accumulator is not advanced then.
    if (m_Source.present && !m_Source.visible)
        return 0;
    if (!m_Source.present && m_Main.size() < 2) {
        // No segment to pick from: a curtain needs two main points.
        if (!m_bShortPathLogged)
            LogPrintf(g_Log, "Water particles: a main path of %zu point(s) emits nothing\n", m_Main.size());
        m_bShortPathLogged = true;
        return 0;
    }
    // The count is capped at kMaxWaterParticles. The timing state lives in m_Accumulator and
    // m_AppearInterval between calls.
    return particles::CountAppearances(m_Accumulator, m_AppearInterval, h, options.appearTimeFrom, options.appearTimeTo,
                                       static_cast<int>(kMaxWaterParticles));
}

TWaterParticleState CWaterParticleEmitter::MakeParticle(const TWaterParticleOptions& options)
{
    TWaterParticleState s;
    D3DXVECTOR3 direction;
    if (m_Source.present) {
        const D3DXMATRIX& m = m_Source.world;
        // In D3DX's row-vector matrices the fourth row holds the translation.
        s.position = D3DXVECTOR3(m._41, m._42, m._43);
        const D3DXVECTOR3 x(1, 0, 0);
        D3DXVECTOR3 d;
        D3DXVec3TransformNormal(&d, &x, &m);
        d = Normalized(d);
        D3DXVECTOR3 q, dq;
        // Near-vertical directions would make the cross product with z almost zero, so y is used
        // as the helper axis then.
        const D3DXVECTOR3 up = d.z >= 0.99f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1);
        D3DXVec3Cross(&q, &d, &up);
        q = Normalized(q);
        // d, q and dq are orthonormal, so the offset below is measured in the plane perpendicular
        // to d.
        D3DXVec3Cross(&dq, &d, &q);
        const float theta = static_cast<float>(platform::system::CrtRand()) * kRandToAngle;
        const float r = UnitRandom() * m_DispersionRadius;
        // The offset lies within a disc of radius m_DispersionRadius at unit distance along d,
        // which gives a cone of directions.
        direction = Normalized(d + q * (r * std::cos(theta)) + dq * (r * std::sin(theta)));
    } else {
        const size_t segments = m_Main.size() - 1;  // at least 1: GetEmitCount guards it
        const size_t k = static_cast<size_t>(platform::system::CrtRand()) % segments;
        const float e = UnitRandom();
        s.position = PathPoint(m_Main, k, e);
        const auto along = [&](const std::vector<D3DXVECTOR3>& path) {
            // The vector paths are used at the same segment and parameter as the main path. When a
            // path is too short for segment k, its point counts as the origin.
            return path.size() >= 2 && k < path.size() - 1 ? PathPoint(path, k, e) : D3DXVECTOR3(0, 0, 0);
        };
        const D3DXVECTOR3 v1 = along(m_Vector1);
        const D3DXVECTOR3 v2 = along(m_Vector2);
        const float c = UnitRandom();
        // The direction runs from the emission point toward a random point on the line between the
        // two vector-path points.
        direction = Normalized(v2 * c + v1 * (1.0f - c) - s.position);
    }
    s.size = Range(options.startSizeFrom, options.startSizeTo);
    s.sizeSpeed = Range(options.sizeSpeedFrom, options.sizeSpeedTo);
    s.velocity = direction * Range(options.moveSpeedFrom, options.moveSpeedTo);
    s.angle = Range(options.startAngleFrom, options.startAngleTo);
    s.angleSpeed = Range(options.angleSpeedFrom, options.angleSpeedTo);
    return s;
}

void CWaterParticleEmitter::DrawDebug(CDebugInfo& debug) const
{
    if (!m_bDrawDebug)
        return;
    const DebugColor colour{0.3f, 0.6f, 1.0f, 1.0f};
    if (m_Source.present) {
        const D3DXMATRIX& m = m_Source.world;
        const D3DXVECTOR3 p(m._41, m._42, m._43);
        const D3DXVECTOR3 x(1, 0, 0);
        D3DXVECTOR3 d;
        D3DXVec3TransformNormal(&d, &x, &m);
        // Source mode: a marker at the dummy's position and a 3-unit line along its local x axis.
        debug.AddPrimitive(Debug(p), 0.3f, colour);
        debug.AddLine(Debug(p), Debug(p + Normalized(d) * 3.0f), colour);
        return;
    }
    if (m_Main.size() < 2)
        return;
    for (size_t k = 0; k + 1 < m_Main.size(); ++k) {
        D3DXVECTOR3 previous[3];
        // Each segment is sampled at e = 0, 0.2, ..., 1.0, six samples. The triangle between the
        // three paths is drawn at every sample.
        for (int i = 0; i <= 5; ++i) {
            const float e = 0.2f * static_cast<float>(i);
            const D3DXVECTOR3 points[3] = {PathPoint(m_Main, k, e), PathPoint(m_Vector1, k, e),
                                           PathPoint(m_Vector2, k, e)};
            debug.AddLine(Debug(points[0]), Debug(points[1]), colour);
            debug.AddLine(Debug(points[0]), Debug(points[2]), colour);
            debug.AddLine(Debug(points[1]), Debug(points[2]), colour);
            // From the second sample on, each path's previous sample is joined to its current one,
            // which traces the three curves.
            if (i > 0)
                for (int c = 0; c < 3; ++c)
                    debug.AddLine(Debug(previous[c]), Debug(points[c]), colour);
            std::copy(points, points + 3, previous);
        }
    }
}
