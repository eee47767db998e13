/*
 * Builds the curve a unit walks and answers position and direction by distance along it. Each
 * Build or Set call picks m_Kind, and GetPoint and GetLength switch on it to the matching data:
 * the spline in m_SmoothPath, cumulative distances in m_Records, the two line ends, or the arc
 * fields. GetPoint also stores its result in m_CurrentPosition and m_CurrentDirection. BuildPath
 * searches the walk surface for nodes; line and arc points are checked against that surface when
 * m_bSnap is set.
 */
#include "scenery/people/Path.h"

#include <cmath>

#include "Foundation/Log.h"
#include "scenery/VectorDistances.h"
#include "scenery/people/UnitSurface.h"

namespace {

using Vectors::Length;

// The unit vector along v, or false for a zero vector (no direction to take).
bool Direction(const D3DXVECTOR3& v, D3DXVECTOR3& out)
{
    const float length = Length(v);
    // The test is negated so that a NaN length also reports no direction; out is then left
    // untouched.
    if (!(length > 0.0f))
        return false;
    out = v / length;
    return true;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void CPath::Clear()
{
    m_Kind = kPathNone;
    m_NodePath.clear();
    m_Records.clear();
    m_SmoothPath.Clear();
}

bool CPath::BuildCustomPath(const std::vector<D3DXVECTOR3>& points)
{
    // A custom path never loops, whatever the previous path did.
    m_bLoop = false;
    Clear();
    if (points.size() < 2) {
        LogPrintf(g_Log, "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n");
        return false;
    }
    // Four or more points make a spline through them; two or three stay a polyline.
    if (points.size() > 3) {
        m_Kind = kPathSpline;
        for (const D3DXVECTOR3& point : points)
            m_SmoothPath.AddPoint(point);
        return true;
    }
    m_Kind = kPathPolyline;
    // Each record holds the distance so far: points (0,0,0), (3,4,0) and (3,4,12) give 0, 5 and
    // 18.
    m_Records.push_back({0.0f, points[0]});
    for (std::size_t k = 1; k < points.size(); ++k)
        m_Records.push_back({m_Records.back().distance + Length(points[k] - points[k - 1]), points[k]});
    return true;
}

bool CPath::BuildPath(const D3DXVECTOR3& start, const D3DXVECTOR3& target)
{
    m_bLoop = false;
    // Without a surface or a node near the target, the previous path stays as it was; past this
    // point, a failed search leaves the kind as none.
    WalkNode* goal = m_pSurface ? m_pSurface->GetNodeNear(target.x, target.y) : nullptr;
    if (!goal)
        return false;
    m_Kind = kPathNone;
    if (!m_pSurface->IsReady())
        return false;
    m_NodePath.clear();
    if (!m_pSurface->FindPathFromPosition(start, goal, m_NodePath, m_bSmooth) || m_NodePath.empty())
        return false;
    // The end takes the target's x and y and the goal node's height.
    const D3DXVECTOR3 end(target.x, target.y, goal->height);
    // A search of fewer than 6 nodes becomes a polyline from start through every node. The end
    // point is added only when the target lies horizontally off the goal node.
    if (m_NodePath.size() < 6) {
        m_Kind = kPathPolyline;
        m_Records.clear();
        m_Records.push_back({0.0f, start});
        for (const WalkNode* node : m_NodePath)
            m_Records.push_back({m_Records.back().distance + Length(node->Position() - m_Records.back().point),
                                 node->Position()});
        const float dx = goal->x - target.x, dy = goal->y - target.y;
        const float horizontal = std::sqrt(dx * dx + dy * dy);
        if (horizontal > 0.0f)
            m_Records.push_back({m_Records.back().distance + horizontal, end});
        return true;
    }
    m_Kind = kPathSpline;
    m_SmoothPath.Clear();
    m_SmoothPath.AddPoint(start);
    // The spline skips the first and last nodes and uses start and end in their place.
    for (std::size_t k = 1; k + 1 < m_NodePath.size(); ++k)
        m_SmoothPath.AddPoint(m_NodePath[k]->Position());
    m_SmoothPath.AddPoint(end);
    return true;
}

bool CPath::SetLine(const D3DXVECTOR3& start, const D3DXVECTOR3& end)
{
    m_bLoop = false;
    m_LineStart = start;
    m_LineEnd = end;
    m_Kind = kPathLine;
    // A zero-length line keeps the previous direction.
    Direction(end - start, m_CurrentDirection);
    return true;
}

bool CPath::BuildCornerArc(const D3DXVECTOR3& from, const D3DXVECTOR3& centre, const D3DXVECTOR3& to)
{
    m_bLoop = false;
    const D3DXVECTOR3 u = from - centre, v = to - centre;
    D3DXVECTOR3 uHat, vHat;
    // An end on the centre has no direction to sweep from or to.
    if (!Direction(u, uHat) || !Direction(v, vHat)) {
        Clear();
        return false;
    }
    Clear();
    m_Kind = kPathSpline;
    const float lu = Length(u), lv = Length(v);
    // The swept angle between the ends, 0 to pi, from atan2 of its sine and cosine.
    const float swept = std::atan2(Length(Cross(uHat, vHat)), Dot(uHat, vHat));
    // w is vHat turned a quarter turn in the xy plane; whether uHat lies within 90 degrees of w
    // sets which way the sweep turns about z.
    const D3DXVECTOR3 w(vHat.y, -vHat.x, 0.0f);
    const float beta = std::atan2(Length(Cross(w, uHat)), Dot(w, uHat));
    const float sign = beta < 1.5707964f ? 1.0f : -1.0f;
    m_SmoothPath.AddPoint(from);
    for (int i = 1; i <= 9; ++i) {
        const float tenth = 0.1f * static_cast<float>(i);
        const float g = sign * static_cast<float>(i) * 0.1f * swept;
        const D3DXVECTOR3 direction(uHat.x * std::cos(g) - uHat.y * std::sin(g), uHat.x * std::sin(g) + uHat.y * std::cos(g),
                                    uHat.z);
        // At i 5, with from at distance 2 and to at distance 4, the point is half the swept angle
        // round at radius 3. Only x and y rotate; uHat.z is kept.
        const float radius = (1.0f - tenth) * lu + tenth * lv;
        m_SmoothPath.AddPoint(centre + direction * radius);
    }
    m_SmoothPath.AddPoint(to);
    return true;
}

float CPath::GetLength()
{
    switch (m_Kind) {
    case kPathSpline:
        return m_SmoothPath.GetLength();
    case kPathPolyline:
        return m_Records.empty() ? 0.0f : m_Records.back().distance;
    case kPathLine:
        return Length(m_LineEnd - m_LineStart);
    case kPathArc:
        // The arc's length is its span in radians times its radius.
        return m_ArcSpan * m_ArcRadius;
    default:
        return 0.0f;
    }
}

bool CPath::GetPoint(float& distance, D3DXVECTOR3& position)
{
    if (m_Kind != kPathNone && m_bLoop) {
        // A path of length 0 has nothing to wrap around.
        const float length = GetLength();
        // Looping wraps with fmod: 25 on a path of 10 becomes 5, and is written back through the
        // reference.
        if (distance > length && length > 0.0f)
            distance = std::fmod(distance, length);
    }
    switch (m_Kind) {
    case kPathSpline: {
        float d = distance;
        const float length = m_SmoothPath.GetLength();
        // Negated so that a NaN distance counts as inside; past the end, the spline clamps to its
        // last point and reports false.
        const bool inside = !(d > length);
        if (!inside)
            d = length;
        m_SmoothPath.GetPositionAt(d, m_CurrentPosition);
        m_CurrentDirection = m_SmoothPath.m_Direction;
        position = m_CurrentPosition;
        return inside;
    }
    case kPathPolyline:
        return GetPolylinePoint(distance, position);
    case kPathLine: {
        D3DXVECTOR3 along;
        if (!Direction(m_LineEnd - m_LineStart, along)) {
            position = m_LineStart;
            return false;
        }
        const float length = Length(m_LineEnd - m_LineStart);
        // At exactly the length this reports false and gives the end point.
        const bool inside = distance < length;
        position = inside ? m_LineStart + along * distance : m_LineEnd;
        if (m_bSnap && m_pSurface)
            m_pSurface->IsValidPosition(position, position.x, position.y);
        return inside;
    }
    case kPathArc:
        return GetArcPoint(distance, position);
    default:
        return false;
    }
}

bool CPath::GetPolylinePoint(float distance, D3DXVECTOR3& position)
{
    if (m_Records.empty())
        return false;
    const std::size_t last = m_Records.size() - 1;
    // Past the last record, the position stays at the last point and the call reports false.
    if (distance > m_Records[last].distance) {
        m_CurrentPosition = position = m_Records[last].point;
        // The direction of the last piece that has a length (a doubled end node makes a piece of 0).
        for (std::size_t k = last; k > 0; --k)
            if (Direction(m_Records[k].point - m_Records[k - 1].point, m_CurrentDirection))
                break;
        return false;
    }
    // The first record past the distance whose piece has a length: zero-length pieces are never
    // used for interpolation (they can only come first here for a negative distance).
    for (std::size_t k = 1; k <= last; ++k) {
        const PathRecord& from = m_Records[k - 1];
        const PathRecord& to = m_Records[k];
        if (!(to.distance > distance) || !(to.distance > from.distance))
            continue;
        // Linear within the piece: distance 7 between records at 5 and 18 gives t 2/13.
        const float t = (distance - from.distance) / (to.distance - from.distance);
        m_CurrentPosition = position = from.point + (to.point - from.point) * t;
        Direction(to.point - from.point, m_CurrentDirection);
        return true;
    }
    return false;
}

bool CPath::GetArcPoint(float distance, D3DXVECTOR3& position)
{
    if (!(m_ArcRadius > 0.0f))
        return false;
    // t is the angle walked, in radians; at or past m_ArcSpan the arc is done and position is left
    // unchanged.
    const float t = distance / m_ArcRadius;
    if (t >= m_ArcSpan)
        return false;
    const bool increasing = m_ArcDirection == 2;
    const float angle = increasing ? m_ArcStartAngle + t : m_ArcStartAngle - t;
    // z comes from the caller's position, so the caller must set position.z first.
    D3DXVECTOR3 point(m_ArcCentre.x + m_ArcRadius * std::cos(angle), m_ArcCentre.y + m_ArcRadius * std::sin(angle),
                      position.z);
    // A snap refusal returns false before position or any state changes.
    if (m_bSnap && m_pSurface && !m_pSurface->IsValidPosition(point, point.x, point.y))
        return false;
    m_CurrentPosition = position = point;
    const D3DXVECTOR3 r = point - m_ArcCentre;
    // The tangent is r turned a quarter turn left for an increasing angle, and right for a
    // decreasing one.
    Direction(increasing ? D3DXVECTOR3(-r.y, r.x, 0.0f) : D3DXVECTOR3(r.y, -r.x, 0.0f), m_CurrentDirection);
    return true;
}
