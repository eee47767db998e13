/*
 * Implements the two route kinds. Arcs take their angles, radius and displacement from tuning
 * links and are placed about a centre object. Splines are built once from marker positions. Each
 * GetPoint turns a travelled distance into a position, a heading and a finished flag, honouring
 * m_bReversed, which PickDirection sets from a coin toss.
 */
#include "scenery/vehicles/VehiclePaths.h"

#include "Scene/GeomObject.h"
#include "Scene/ObjectPattern.h"
#include "Scene/Scene.h"
#include "platform/system/CrtRand.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Tuning shows arc angles in degrees while the arc keeps radians; these convert each way.
constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;
constexpr float kDegreesPerRadian = 180.0f / 3.14159265358979f;

SplineVector ToSpline(const D3DXVECTOR3& v)
{
    return SplineVector{v.x, v.y, v.z};
}

D3DXVECTOR3 FromSpline(const SplineVector& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}

}  // namespace

void CVehiclePath::PickDirection()
{
    // Only the lowest bit of the C runtime's rand() decides the direction.
    m_bReversed = (platform::system::CrtRand() & 1) != 0;
}

// ---- Arcs ----------------------------------------------------------------------------------------

CArcVehiclePath::CArcVehiclePath(std::string name, Object* centre, uint64_t index)
    : CVehiclePath(std::move(name), false), m_pCentre(centre), m_Index(index)
{
}

void CArcVehiclePath::RegisterTuning(TuningControl* tuning, const std::string& prefix)
{
    if (!tuning)
        return;
    const std::string base = prefix + "." + m_Name;
    // The keys are seeded with the current angles converted to degrees; the link below converts
    // them back to radians.
    tuning->Get(base + ".StartAngle", m_StartAngle * kDegreesPerRadian);
    tuning->Get(base + ".EndAngle", m_EndAngle * kDegreesPerRadian);
    m_Links.emplace_back(tuning->AddParameterLink2(base + ".StartAngle", base + ".EndAngle", [this](float s, float e) {
        m_StartAngle = s * kRadiansPerDegree;
        m_EndAngle = e * kRadiansPerDegree;
    }));
    tuning->Get(base + ".MinRadius", m_MinRadius);
    tuning->Get(base + ".RadiusStep", m_RadiusStep);
    m_Links.emplace_back(tuning->AddParameterLink2(base + ".MinRadius", base + ".RadiusStep", [this](float r, float s) {
        m_MinRadius = r;
        m_RadiusStep = s;
    }));
    // The displacement keys are only linked here, not seeded; BuildVehicleGroups seeds x and y for
    // the liner and yachts.
    m_Links.emplace_back(tuning->AddParameterLink3(base + ".Displacement.x", base + ".Displacement.y",
                                                   base + ".Displacement.z", [this](float x, float y, float z) {
                                                       m_Displacement = D3DXVECTOR3(x, y, z);
                                                   }));
}

float CArcVehiclePath::GetLength()
{
    // Length is the swept angle times the radius; for example, a full turn of 2π at radius 426
    // gives about 2677.
    return std::fabs(m_EndAngle - m_StartAngle) * GetRadius();
}

VehiclePathPoint CArcVehiclePath::GetPoint(float distance)
{
    VehiclePathPoint point;
    const float length = GetLength();
    // With a zero length, distance 0 gives NaN (0/0), which is not finished and falls back to the
    // start. A positive distance gives infinity, which counts as finished and clamps to the end.
    float t = distance / length;
    point.finished = t >= 1.0f;
    if (std::isnan(t))
        t = 0.0f;
    // a is the angle swept so far, clamped so that a finished run rests at the arc's end.
    const float a = std::clamp(t, 0.0f, 1.0f) * std::fabs(m_EndAngle - m_StartAngle);
    // A reversed run goes from the end angle back toward the start angle.
    const float angle = m_bReversed ? m_EndAngle - a : m_StartAngle + a;
    D3DXVECTOR3 centre = m_Displacement;
    if (m_pCentre)
        centre += *m_pCentre->GetPosition();
    const float radius = GetRadius();
    // Z is the centre's, so every arc lies in a plane of constant height.
    point.position = D3DXVECTOR3(centre.x + std::cos(angle) * radius, centre.y + std::sin(angle) * radius, centre.z);
    // up x r turns counter-clockwise seen from above; r x up for the reversed run.
    const D3DXVECTOR3 r = point.position - centre;
    // The heading is perpendicular to the radius in the XY plane, and its length equals the radius
    // rather than 1.
    point.direction = m_bReversed ? D3DXVECTOR3(r.y, -r.x, 0.0f) : D3DXVECTOR3(-r.y, r.x, 0.0f);
    return point;
}

// ---- Splines -------------------------------------------------------------------------------------

CSplineVehiclePath::CSplineVehiclePath(std::string name, const Scene& scene, const std::string& pattern, bool looped)
    : CVehiclePath(std::move(name), looped)
{
    std::vector<std::pair<std::string, D3DXVECTOR3>> markers;
    scene.MatchGeomObjects(pattern,
                              [&](GeomObject* object) { markers.emplace_back(object->GetName(), *object->GetPosition()); });
    // Sorting by name makes the marker order independent of the scene's match order; byte-wise,
    // Instance10 sorts before Instance2.
    std::sort(markers.begin(), markers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<D3DXVECTOR3> points;
    points.reserve(markers.size());
    for (const auto& marker : markers)
        points.push_back(marker.second);
    Build(points);
}

CSplineVehiclePath::CSplineVehiclePath(std::string name, const std::vector<D3DXVECTOR3>& points, bool looped)
    : CVehiclePath(std::move(name), looped)
{
    Build(points);
}

void CSplineVehiclePath::Build(const std::vector<D3DXVECTOR3>& points)
{
    // The first marker is kept as the fallback position for a path without a segment and as the
    // seed for spline queries.
    if (!points.empty())
        m_FirstPoint = points.front();
    for (const D3DXVECTOR3& point : points)
        m_Spline.m_ControlPoints.push_back({0.0f, ToSpline(point)});
    // A loop needs at least three markers; with fewer, it is built as an open spline.
    if (m_bLooped && points.size() >= 3) {
        // Appending the first marker again makes the last segment return to the start.
        m_Spline.m_ControlPoints.push_back({0.0f, ToSpline(points[0])});
        m_Spline.Build();
        m_Length = m_Spline.GetLength();
        // The closing segment takes its outer control point from the second marker; the length
        // stays that of the closed loop.
        m_Spline.m_ControlPoints.push_back({0.0f, ToSpline(points[1])});
        // The extra control point invalidates the built segments, so the spline is marked to
        // rebuild.
        m_Spline.m_bRebuild = true;
        return;
    }
    if (!points.empty()) {
        m_Spline.Build();
        // A single marker builds no segment, so the length stays 0 and GetPoint takes its
        // fallback.
        m_Length = m_Spline.m_Segments.empty() ? 0.0f : m_Spline.GetLength();
    }
}

VehiclePathPoint CSplineVehiclePath::GetPoint(float distance)
{
    VehiclePathPoint point;
    // On a loop this is also true once past one lap, while the wrapped distance below keeps the
    // position circling.
    point.finished = distance > m_Length;
    // The negated test also catches a NaN length.
    if (!(m_Length > 0.0f) || m_Spline.m_ControlPoints.size() < 2) {
        point.finished = distance > 0.0f;
        point.position = m_FirstPoint;
        point.direction = D3DXVECTOR3(1, 0, 0);
        return point;
    }
    float d = distance;
    // For example, length 1000 and distance 2350 give d = 350.
    if (m_bLooped)
        d = std::fmod(d, m_Length);
    // A reversed run measures from the far end: d = 350 on length 1000 becomes 650.
    if (m_bReversed)
        d = m_Length - d;
    SplineVector position = ToSpline(m_FirstPoint);
    // If the query fails, the point keeps its defaults, the origin heading +X, not the first
    // marker.
    if (m_Spline.GetPoint(d, position)) {
        point.position = FromSpline(position);
        point.direction = FromSpline(m_Spline.m_Tangent);
        // The tangent points toward increasing distance, so a reversed run flips it.
        if (m_bReversed)
            point.direction = -point.direction;
    }
    return point;
}
