/*
 * Builds each route's spline from its pieces' marker objects and says where along it a distance
 * falls: position, tangent and piece. Paths share segment objects, so AddCar and RemoveCar, by
 * marking a closed exit piece taken or free, steer spawning on every path that ends there.
 * Crosswalk crossing distances are found once, on the polyline of control points.
 */
#include "scenery/vehicles/CarPath.h"

#include "Scene/GeomObject.h"
#include "Scene/ObjectPattern.h"
#include "scenery/vehicles/Crosswalk.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Each CarPath takes the next id, counting up from 1.
std::atomic<uint64_t> g_NextCarPathId{1};

D3DXVECTOR3 WorldPosition(const Object* object)
{
    // Reads the translation row of the world matrix.
    return {object->m_WorldMatrix._41, object->m_WorldMatrix._42, object->m_WorldMatrix._43};
}

float Cross2(float ux, float uy, float vx, float vy) { return ux * vy - uy * vx; }

}  // namespace

CarPathSegment::CarPathSegment(const Scene& scene, const std::string& pattern)
{
    // Name order becomes the order in which the spline runs through the markers.
    scene.MatchGeomObjects(pattern, [this](GeomObject* object) { m_Points.push_back(object); });
    std::sort(m_Points.begin(), m_Points.end(),
              [](const GeomObject* a, const GeomObject* b) { return a->GetName() < b->GetName(); });
}

CarPath::CarPath() : m_nId(g_NextCarPathId++) {}

void CarPath::Build(const std::vector<CarPathSegment*>& segments)
{
    m_Segments = segments;
    m_SegmentStarts.clear();
    m_Kinds.clear();
    // The path admits the kinds both end pieces share, or the non-empty end's kinds when one end
    // admits any. First {Bus} with last {} gives {Bus}; two empty ends give empty, which admits
    // any kind.
    if (!segments.empty()) {
        const auto& first = segments.front()->m_Kinds;
        const auto& last = segments.back()->m_Kinds;
        if (!first.empty() && !last.empty()) {
            for (const std::string& kind : first)
                if (last.count(kind))
                    m_Kinds.insert(kind);
        } else {
            m_Kinds = first.empty() ? last : first;
        }
    }
    m_Spline.m_ControlPoints.clear();
    m_Spline.m_Segments.clear();
    for (CarPathSegment* segment : segments) {
        float length = 0.0f;
        // A segment's start is the spline length through all earlier segments' markers, 0 for the
        // first, so the span joining two pieces counts toward the later one.
        if (m_Spline.m_ControlPoints.size() >= 2) {
            m_Spline.Build();
            length = m_Spline.GetLength();
        }
        m_SegmentStarts.push_back(length);
        for (GeomObject* point : segment->m_Points) {
            const D3DXVECTOR3 p = WorldPosition(point);
            CSpline::ControlPoint control;
            control.position = SplineVector{p.x, p.y, p.z};
            m_Spline.m_ControlPoints.push_back(control);
        }
        m_Spline.m_bRebuild = true;
    }
    if (m_Spline.m_ControlPoints.size() >= 2)
        m_Spline.Build();
    m_Spline.m_bRebuild = false;
    // Spawning tests this start point for visibility.
    m_vStartPoint = GetPoint(0.0f).position;
}

float CarPath::GetLength()
{
    // Rebuilds lazily when the spline is marked.
    if (m_Spline.m_bRebuild && m_Spline.m_ControlPoints.size() >= 2)
        m_Spline.Build();
    return m_Spline.GetLength();
}

CarPathPoint CarPath::GetPoint(float distance)
{
    const float length = GetLength();
    distance = std::clamp(distance, 0.0f, length);
    SplineVector position;
    CarPathPoint point;
    if (!m_Spline.GetPoint(distance, position))
        return point;
    point.position = {position.x, position.y, position.z};
    point.tangent = {m_Spline.m_Tangent.x, m_Spline.m_Tangent.y, m_Spline.m_Tangent.z};
    return point;
}

CarPathSegment* CarPath::SegmentAt(float distance) const
{
    if (m_Segments.empty())
        return nullptr;
    std::size_t found = 0;
    for (std::size_t i = 0; i < m_SegmentStarts.size() && i < m_Segments.size(); ++i)
        if (m_SegmentStarts[i] <= distance)
            found = i;
    return m_Segments[found];
}

float CarPath::SegmentStart(const CarPathSegment* segment) const
{
    for (std::size_t i = 0; i < m_Segments.size() && i < m_SegmentStarts.size(); ++i)
        if (m_Segments[i] == segment)
            return m_SegmentStarts[i];
    return 0.0f;
}

void CarPath::AddCar(const std::shared_ptr<Car>& car)
{
    m_Cars.insert(car);
    // Open exits are never reserved; a closed exit piece stays taken while any car is bound for
    // it.
    if (!m_Segments.empty() && !m_Segments.back()->m_bOpenEnd)
        m_Segments.back()->m_bFree = false;
}

void CarPath::RemoveCar(const Car* car)
{
    auto it = m_Cars.find(car);
    if (it != m_Cars.end())
        m_Cars.erase(it);
    // The exit piece is freed only when the last car leaves this path.
    if (m_Cars.empty() && !m_Segments.empty())
        m_Segments.back()->m_bFree = true;
}

void CarPath::AddCrosswalkCrossings(const std::vector<std::shared_ptr<Crosswalk>>& crosswalks)
{
    const auto& points = m_Spline.m_ControlPoints;
    // Intersects, in x and y only, each span between neighbouring control points with each
    // crosswalk lane running from pIn to pOut.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const SplineVector& p0 = points[i - 1].position;
        const SplineVector& p1 = points[i].position;
        const float dPx = p1.x - p0.x, dPy = p1.y - p0.y;
        for (const std::shared_ptr<Crosswalk>& crosswalk : crosswalks) {
            if (!crosswalk)
                continue;
            bool crossed = false;
            float tMin = 0.0f;
            for (const CrosswalkLane& lane : crosswalk->m_Lanes) {
                const D3DXVECTOR3 a = WorldPosition(lane.pIn);
                const D3DXVECTOR3 b = WorldPosition(lane.pOut);
                const float dLx = b.x - a.x, dLy = b.y - a.y;
                const float Dx = a.x - p0.x, Dy = a.y - p0.y;
                const float det = Cross2(dLx, dLy, dPx, dPy);
                // A near-parallel span and lane have no single crossing point.
                if (std::fabs(det) <= 1.1920929e-7f)
                    continue;
                // t is the fraction along the span and u the fraction along the lane. Both must
                // lie in [0, 1], with a little slack at 1.
                const float t = Cross2(dLx, dLy, Dx, Dy) / det;
                const float u = Cross2(dPx, dPy, Dx, Dy) / det;
                if (t < 0.0f || t > 1.0000001f || u < 0.0f || u > 1.0000001f)
                    continue;
                if (!crossed || t < tMin)
                    tMin = t;
                crossed = true;
            }
            if (!crossed)
                continue;
            // Interpolates between the two control points' spline distances: distances 10 and 20
            // with t 0.3 give 13.
            const float distance = points[i - 1].distance + (points[i].distance - points[i - 1].distance) * tMin;
            const bool known = std::any_of(m_Crossings.begin(), m_Crossings.end(),
                                           [&](const CrosswalkCrossing& c) { return c.crosswalk == crosswalk; });
            // Spans run in order, so each crosswalk keeps only its first crossing.
            if (!known)
                m_Crossings.push_back({crosswalk, distance});
            // Once a crosswalk is crossed on this span, the remaining crosswalks are not tested on
            // it.
            break;
        }
    }
}
