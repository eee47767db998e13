/*
 * Control points build the Bezier chain as they arrive: nothing is built before the fourth point,
 * and each later point halves the newest segment and starts a new one. SmoothPath marks itself
 * stale on every change and lazily resamples the chain into a spline on the next length or
 * position query.
 */
#include "scenery/people/BezierPath.h"

#include <cmath>

#include "scenery/VectorDistances.h"

namespace {

D3DXVECTOR3 Mid(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return (a + b) * 0.5f; }

using Vectors::Length;

SplineVector ToSpline(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

}  // namespace

void BezierPath::AddPoint(const D3DXVECTOR3& point)
{
    m_ControlPoints.push_back(point);
    const std::size_t n = m_ControlPoints.size();
    // One to three points give no segment and a total length of 0.
    if (n < 4)
        return;
    if (n == 4) {
        const float length = SegmentLength(m_ControlPoints[0], m_ControlPoints[1], m_ControlPoints[2], m_ControlPoints[3]);
        m_Segments.push_back({0.0f, length, m_ControlPoints[0], m_ControlPoints[1], m_ControlPoints[2], m_ControlPoints[3]});
        m_TotalLength = length;
        return;
    }
    // Split (A, B, Pa, Pb) at t = 1/2 (de Casteljau); the new segment starts at its middle.
    const BezierSegment& last = m_Segments.back();
    // pa and pb equal last.c and last.d, so the split acts on the whole last segment.
    const D3DXVECTOR3& pa = m_ControlPoints[n - 3];
    const D3DXVECTOR3& pb = m_ControlPoints[n - 2];
    const D3DXVECTOR3& pc = m_ControlPoints[n - 1];
    const D3DXVECTOR3 m1 = Mid(last.a, last.b), m2 = Mid(last.b, pa), q = Mid(pa, pb);
    const D3DXVECTOR3 s = Mid(m1, m2), r = Mid(m2, q), u = Mid(s, r);
    // The new segment starts at the middle of the last one's distance range: a last range of [0,
    // 10] makes the new one start at 5. The old range is not shortened, so the two overlap.
    const float start = (last.start + last.end) / 2.0f;
    const float end = start + SegmentLength(u, r, pb, pc);
    m_Segments.push_back({start, end, u, r, pb, pc});
    m_TotalLength = end;
}

void BezierPath::Clear()
{
    m_ControlPoints.clear();
    m_Segments.clear();
    m_TotalLength = 0.0f;
}

D3DXVECTOR3 BezierPath::Evaluate(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                                 const D3DXVECTOR3& p3, float t)
{
    const double s = t, r = 1.0 - s;
    // These are the Bernstein weights, which always sum to 1; at t = 0.5 they are 0.125, 0.375,
    // 0.375 and 0.125.
    const double w0 = r * r * r, w1 = 3.0 * s * r * r, w2 = 3.0 * s * s * r, w3 = s * s * s;
    auto axis = [&](float a, float b, float c, float d) { return static_cast<float>(a * w0 + b * w1 + c * w2 + d * w3); };
    return D3DXVECTOR3(axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y), axis(p0.z, p1.z, p2.z, p3.z));
}

float BezierPath::SegmentLength(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                                const D3DXVECTOR3& p3)
{
    constexpr int kChords = 20;
    float length = 0.0f;
    D3DXVECTOR3 previous = p0;
    // Nineteen interior samples plus the closing chord to p3 make 20 chords.
    for (int i = 1; i < kChords; ++i) {
        const D3DXVECTOR3 point = Evaluate(p0, p1, p2, p3, static_cast<float>(i) / kChords);
        length += Length(point - previous);
        previous = point;
    }
    return length + Length(p3 - previous);
}

void SmoothPath::AddPoint(const D3DXVECTOR3& point)
{
    // This invalidates the spline; the next query rebuilds it.
    m_bBuilt = false;
    m_Bezier.AddPoint(point);
}

void SmoothPath::Clear()
{
    m_Bezier.Clear();
    m_Spline.m_ControlPoints.clear();
    m_Spline.m_Segments.clear();
    m_bBuilt = false;
}

void SmoothPath::Rebuild()
{
    m_Spline.m_ControlPoints.clear();
    m_Spline.m_Segments.clear();
    const std::vector<BezierSegment>& segments = m_Bezier.m_Segments;
    const float total = m_Bezier.m_TotalLength;
    if (!segments.empty()) {
        // Example: a total of 30 over 2 segments with factor 3 gives step 5 and a bound of 8.
        const float step = total / static_cast<float>(segments.size() * std::size_t(m_ResamplingFactor));
        // The count bound only matters when step is too small to move s (never for sane input).
        const std::size_t most = segments.size() * std::size_t(m_ResamplingFactor) + 2;
        if (total > step && step > 0.0f)
            for (float s = 0.0f; m_Spline.m_ControlPoints.size() < most;) {
                if (m_Bezier.m_ControlPoints.size() >= 4 && s >= 0.0f && s <= total)
                    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
                        if (s < it->start || s > it->end)
                            continue;
                        const float span = it->end - it->start;
                        const float t = span > 0.0f ? (s - it->start) / span : 0.0f;
                        m_Spline.m_ControlPoints.push_back({0.0f, ToSpline(BezierPath::Evaluate(it->a, it->b, it->c, it->d, t))});
                        break;
                    }
                s += step;
                // In the example, samples are taken at 0, 5, 10, 15 and 20; at s = 25, 30 - 25 is
                // not greater than 5, so the loop stops.
                if (!(total - s > step))
                    break;
            }
    }
    // The last control point closes the spline, and it is its only point when there are fewer than
    // four control points.
    if (!m_Bezier.m_ControlPoints.empty())
        m_Spline.m_ControlPoints.push_back({0.0f, ToSpline(m_Bezier.m_ControlPoints.back())});
    m_Spline.m_bRebuild = true;
    m_bBuilt = true;
}

bool SmoothPath::GetPositionAt(float distance, D3DXVECTOR3& position)
{
    if (!m_bBuilt)
        Rebuild();
    // On failure, position is left as passed in and m_Direction is not updated.
    SplineVector point{position.x, position.y, position.z};
    if (!m_Spline.GetPoint(distance, point))
        return false;
    position = D3DXVECTOR3(point.x, point.y, point.z);
    m_Direction = D3DXVECTOR3(m_Spline.m_Tangent.x, m_Spline.m_Tangent.y, m_Spline.m_Tangent.z);
    return true;
}

float SmoothPath::GetLength()
{
    if (!m_bBuilt)
        Rebuild();
    if (m_Spline.m_bRebuild)
        m_Spline.Build();
    return m_Spline.GetLength();
}
