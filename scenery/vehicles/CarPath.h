#pragma once
// The road network: a segment is one road piece (a row of marker objects), a path one whole route
// from an entry piece to an exit piece. Routes that share a piece share its segment object, which
// is how cars on different routes see each other.

#include "Utils/Spline.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Car;
class Crosswalk;
class GeomObject;
class Scene;

struct CarPathSegment {
    CarPathSegment() = default;
    // The scene's geometry objects whose whole names match the pattern, in byte-wise name order.
    CarPathSegment(const Scene& scene, const std::string& pattern);

    std::vector<GeomObject*> m_Points;
    std::string m_Name;
    bool m_bEntry = false;
    bool m_bExit = false;
    bool m_bOpenEnd = false;  // at the city's edge: cars come and go unseen
    bool m_bFree = true;      // exit pieces: no car is bound for it
    std::set<std::string> m_Kinds;  // empty: any kind
    std::vector<std::string> m_Successors;
    std::vector<CarPathSegment*> m_Linked;
    std::vector<CarPathSegment*> m_Conflicts;
};

struct CrosswalkCrossing {
    std::shared_ptr<Crosswalk> crosswalk;
    float distance = 0.0f;
};

struct CarPathPoint {
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 tangent{0, 0, 0};
};

// Orders cars by address and finds them by plain pointer too.
struct CarAddressLess {
    using is_transparent = void;
    bool operator()(const std::shared_ptr<Car>& a, const std::shared_ptr<Car>& b) const { return a.get() < b.get(); }
    bool operator()(const Car* a, const std::shared_ptr<Car>& b) const { return a < b.get(); }
    bool operator()(const std::shared_ptr<Car>& a, const Car* b) const { return a.get() < b; }
};

class CarPath {
public:
    CarPath();
    CarPath(const CarPath&) = delete;
    CarPath& operator=(const CarPath&) = delete;

    void Build(const std::vector<CarPathSegment*>& segments);
    float GetLength();
    // Distance clamped to [0, length]; zeros when the spline has no point there.
    CarPathPoint GetPoint(float distance);
    // The last segment starting at or before the distance; the first below every start.
    CarPathSegment* SegmentAt(float distance) const;
    // Where the segment starts on this path; 0 when the path does not pass it.
    float SegmentStart(const CarPathSegment* segment) const;
    void AddCar(const std::shared_ptr<Car>& car);
    void RemoveCar(const Car* car);
    // Where the path, as a polyline through its control points, first crosses each crosswalk.
    void AddCrosswalkCrossings(const std::vector<std::shared_ptr<Crosswalk>>& crosswalks);

    uint64_t m_nId = 0;
    CSpline m_Spline;
    D3DXVECTOR3 m_vStartPoint{0, 0, 0};
    std::set<std::string> m_Kinds;
    std::vector<CarPathSegment*> m_Segments;
    std::vector<float> m_SegmentStarts;
    std::set<std::shared_ptr<Car>, CarAddressLess> m_Cars;
    std::vector<CrosswalkCrossing> m_Crossings;
};
