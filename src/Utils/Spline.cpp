/*
 * Builds one Catmull-Rom segment per pair of neighbouring control points, repeating the end points
 * as outer neighbours, and gives each an arc-length table so points can be found by distance.
 * GetPoint rebuilds when flagged, finds the segment by binary search over cumulative distances,
 * and maps distance to the curve parameter through that table. Build also writes each control
 * point's distance, which GetLength reads.
 */
#include "Utils/Spline.h"

#include <algorithm>
#include <cmath>

#include "Foundation/Log.h"

namespace {

SplineVector Sub(const SplineVector& a, const SplineVector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Length(const SplineVector& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Leaves the tangent as it was for a zero difference, where there is no direction to take.
void SetDirection(SplineVector& tangent, const SplineVector& difference)
{
    const float length = Length(difference);
    if (length > 0.0f)
        tangent = {difference.x / length, difference.y / length, difference.z / length};
}

}  // namespace

SplineVector CatmullRom(const SplineVector& v0, const SplineVector& v1, const SplineVector& v2,
                        const SplineVector& v3, float s)
{
    // At s = 1 the terms sum to 2b + (c - a) + (2a - 5b + 4c - d) + (3b - a - 3c + d) = 2c, so the
    // curve ends exactly at c.
    const float s2 = s * s, s3 = s2 * s;
    auto axis = [&](float a, float b, float c, float d) {
        return 0.5f * (2.0f * b + (c - a) * s + (2.0f * a - 5.0f * b + 4.0f * c - d) * s2 +
                       (3.0f * b - a - 3.0f * c + d) * s3);
    };
    return {axis(v0.x, v1.x, v2.x, v3.x), axis(v0.y, v1.y, v2.y, v3.y), axis(v0.z, v1.z, v2.z, v3.z)};
}

SplineVector CSpline::TSplineSegment::GetPoint(float u)
{
    // The first entry i not below u brackets it with entry i - 1, and t is interpolated linearly
    // between them. With 10 samples, table[3] = 0.28, table[4] = 0.4 and u = 0.34 give within =
    // 0.5 and t = 0.35.
    for (int i = 1; i <= sampleCount; ++i) {
        if (u > lengthTable[static_cast<std::size_t>(i)])
            continue;
        const float low = lengthTable[static_cast<std::size_t>(i - 1)];
        const float high = lengthTable[static_cast<std::size_t>(i)];
        const float within = high > low ? (u - low) / (high - low) : 0.0f;
        const float t = (within + static_cast<float>(i - 1)) / static_cast<float>(sampleCount);
        const SplineVector position = CatmullRom(p0, p1, p2, p3, t);
        // The tangent is the normalised backward difference from the point at t - 0.01 to the
        // point at t.
        SetDirection(tangent, Sub(position, CatmullRom(p0, p1, p2, p3, t - 0.01f)));
        return position;
    }
    LogPrintf(g_Log, "Error! %f\n", static_cast<double>(u));
    return p2;
}

void CSpline::Build()
{
    m_Segments.clear();
    const std::size_t count = m_ControlPoints.size();
    if (count < 2) {
        LogPrintf(g_Log, "Error: spline must have more than one point!");
        return;
    }
    m_Segments.reserve(count - 1);
    // With fewer than two points the flag stays set, so each GetPoint retries Build and finds no
    // segment.
    m_bRebuild = false;
    for (std::size_t k = 0; k + 1 < count; ++k) {
        // Indices clamp at both ends. With three points the segments use points (0, 0, 1, 2) and
        // (0, 1, 2, 2).
        const ControlPoint& a = m_ControlPoints[k == 0 ? 0 : k - 1];
        const ControlPoint& d = m_ControlPoints[k + 2 < count ? k + 2 : count - 1];
        AddSegment(a, m_ControlPoints[k], m_ControlPoints[k + 1], d);
    }
}

void CSpline::AddSegment(const ControlPoint& a, const ControlPoint& b, ControlPoint& c, const ControlPoint& d)
{
    auto segment = std::make_shared<TSplineSegment>();
    segment->startDistance = m_Segments.empty() ? 0.0f : m_Segments.back()->endDistance;
    segment->p0 = a.position;
    segment->p1 = b.position;
    segment->p2 = c.position;
    segment->p3 = d.position;
    auto at = [&](float t) { return CatmullRom(segment->p0, segment->p1, segment->p2, segment->p3, t); };

    // Coarse length by chords: t = 0, 0.1, then steps of 0.05 while below 1.000001 (19 chords).
    float length = 0.0f;
    SplineVector previous = segment->p1;
    for (float t = 0.1f; t < 1.000001f; t += 0.05f) {
        const SplineVector position = at(t);
        length += Length(Sub(position, previous));
        previous = position;
    }
    segment->length = length;

    // Entry i is the chord sum from p1 to t = i / sampleCount over the coarse length; the last is
    // forced to 1 because the two sums differ.
    segment->lengthTable.resize(static_cast<std::size_t>(segment->sampleCount) + 1);
    float sum = 0.0f;
    previous = segment->p1;
    for (int i = 0; i <= segment->sampleCount; ++i) {
        const SplineVector position = at(static_cast<float>(i) / static_cast<float>(segment->sampleCount));
        sum += Length(Sub(position, previous));
        previous = position;
        // A segment of length 0 (equal neighbouring points) gets an even table instead of 0 / 0.
        float entry = length > 0.0f ? sum / length : static_cast<float>(i) / segment->sampleCount;
        if (i == segment->sampleCount)
            entry = 1.0f;
        segment->lengthTable[static_cast<std::size_t>(i)] = entry;
    }
    segment->endDistance = segment->startDistance + length;
    // c is the segment's end point, so after Build every control point from the second on holds
    // its distance from the start.
    c.distance = segment->endDistance;
    m_Segments.push_back(std::move(segment));
}

bool CSpline::GetPoint(float distance, SplineVector& out)
{
    if (m_bRebuild)
        Build();
    // Segments follow one another (each starts where the previous ends): the first whose end is
    // not below the distance is the first that holds it, found by halving.
    auto it = std::lower_bound(m_Segments.begin(), m_Segments.end(), distance,
                               [](const std::shared_ptr<TSplineSegment>& segment, float d) {
                                   return segment->endDistance < d;
                               });
    if (it == m_Segments.end() || distance < (*it)->startDistance)
        return false;
    const auto& segment = *it;
    const float span = segment->endDistance - segment->startDistance;
    // The distance is normalised by the segment's span so the table lookup gets 0..1.
    out = segment->GetPoint(span > 0.0f ? (distance - segment->startDistance) / span : 0.0f);
    m_Tangent = segment->tangent;
    return true;
}

void CSpline::DrawDebug(const DebugColor& color)
{
    if (m_ControlPoints.empty())
        return;
    CDebugInfo* overlay = CDebugInfo::Instance();
    SplineVector previous = m_ControlPoints.front().position;
    // Steps a thousandth of the length at a time; a failed lookup leaves position at previous and
    // draws a line of zero length.
    for (int i = 0; i < 1000; ++i) {
        SplineVector position = previous;
        GetPoint(static_cast<float>(i) * 0.001f * GetLength(), position);
        overlay->AddLine(previous, position, color);
        previous = position;
    }
    for (const ControlPoint& point : m_ControlPoints)
        overlay->AddWireBox(point.position, 5.0f, color);
}
