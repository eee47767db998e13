// What the city's doors need to work in the scene: every panel and the barrier keyed over frames
// 0-39 (moved at frame 19, back at frame 39), the barrier within its check radius (5) of the path
// into the car park, the shops' doors within reach of the people of the town's walk surface and the
// station doors within reach of the people of "Unit_walk_station_01".

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <type_traits>

#include "City.h"
#include "Layout.h"
#include "Roads.h"
#include "WalkIslands.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace CityGen {

namespace {

using ScenePack::ObjectProperties;

struct Point2 {
    float x, y;
};

struct Point3 {
    float x, y, z;
};

Point2 KeyPosition(const ObjectProperties& object, int key)
{
    const auto& values = object.matrixframe(key).matrix().values();
    return values.size() >= 14 ? Point2{values[12], values[13]} : Point2{0, 0};
}

Point3 KeyPosition3(const ObjectProperties& object, int key)
{
    const auto& values = object.matrixframe(key).matrix().values();
    return values.size() >= 15 ? Point3{values[12], values[13], values[14]} : Point3{0, 0, 0};
}

// The middle of a door's closed leaves.
template <typename Position>
Position Middle(const std::vector<Position>& leaves)
{
    Position middle{};
    for (const Position& leaf : leaves) {
        middle.x += leaf.x / float(leaves.size());
        middle.y += leaf.y / float(leaves.size());
        if constexpr (std::is_same_v<Position, Point3>)
            middle.z += leaf.z / float(leaves.size());
    }
    return middle;
}

// Whether a person on the town's walk surface can come within `radius` (in space) of the point:
// some point of a walkable cell nearer than that, with the surface at the town's ground.
bool WithinReachOfTownWalk(const TownWalk& walk, const Point3& at, float radius)
{
    const float height = at.z - kCityLevel;
    if (std::abs(height) >= radius)
        return false;
    const float reach = std::sqrt(radius * radius - height * height);
    constexpr float kSample = 0.25f;
    for (float dy = -reach; dy <= reach; dy += kSample)
        for (float dx = -reach; dx <= reach; dx += kSample)
            if (std::hypot(dx, dy) < reach && walk.Covers(at.x + dx, at.y + dy, 0))
                return true;
    return false;
}

// The key of the object at that time (ms), or -1.
int KeyAt(const ObjectProperties& object, int timeMs)
{
    for (int k = 0; k < object.matrixframe_size(); ++k)
        if (object.matrixframe(k).time() == timeMs)
            return k;
    return -1;
}

bool SameMatrix(const ObjectProperties& object, int a, int b)
{
    const auto& x = object.matrixframe(a).matrix().values();
    const auto& y = object.matrixframe(b).matrix().values();
    if (x.size() != y.size())
        return false;
    for (int i = 0; i < x.size(); ++i)
        if (std::abs(x[i] - y[i]) > 1e-4f)
            return false;
    return true;
}

void CheckDoorKeys(const ObjectProperties& object, std::vector<std::string>& faults)
{
    const std::string what = "door part " + object.name();
    const int closed = KeyAt(object, 0), open = KeyAt(object, 633), closedAgain = KeyAt(object, 1300);
    if (closed < 0 || open < 0 || closedAgain < 0 || object.animtimeend() < 1300) {
        faults.push_back(what + " is not keyed at frames 0, 19 and 39");
        return;
    }
    if (SameMatrix(object, closed, open))
        faults.push_back(what + " does not move by frame 19");
    if (!SameMatrix(object, closed, closedAgain))
        faults.push_back(what + " is not back at frame 39");
}

float DistanceToSegment(Point2 p, Point2 a, Point2 b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length2 = dx * dx + dy * dy;
    const float t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// The ground extent of a flat walk surface (its first mesh, positions in object space).
bool SurfaceBounds(const ScenePack::GeomObject& surface, Point2& low, Point2& high)
{
    if (surface.meshframe_size() == 0 || surface.meshframe(0).mesh_size() == 0)
        return false;
    const ScenePack::Mesh& mesh = surface.meshframe(0).mesh(0);
    const ScenePack::VertexLayout layout = ScenePack::DescribeVertexFormat(uint32_t(mesh.vertexformat()));
    if (!layout.valid || layout.stride < 12)
        return false;
    low = {INFINITY, INFINITY}, high = {-INFINITY, -INFINITY};
    const std::string& bytes = mesh.vertices();
    for (size_t v = 0; v + size_t(layout.stride) <= bytes.size(); v += size_t(layout.stride)) {
        float p[2];
        std::memcpy(p, bytes.data() + v, 8);
        low = {std::min(low.x, p[0]), std::min(low.y, p[1])};
        high = {std::max(high.x, p[0]), std::max(high.y, p[1])};
    }
    return low.x <= high.x;
}

}  // namespace

void AddDoorFaults(const City& city, std::vector<std::string>& faults)
{
    static const std::regex door = MakeRegex("(Store_slide_door_0[12]|Railwaystation_slide_door_0[1-3])_[0-9]+");
    static const std::regex stationDoor = MakeRegex("(Railwaystation_slide_door_0[1-3])_[0-9]+");
    static const std::regex storeDoor = MakeRegex("(Store_slide_door_0[12])_[0-9]+");
    static const std::regex carParkMarker = MakeRegex("Instance([0-9]+)#Car_path_([0-9]+)");
    const ObjectProperties* barrier = nullptr;
    std::map<std::string, std::vector<Point2>> stationDoors;
    std::map<std::string, std::vector<Point3>> storeDoors;
    std::map<int, Point2> pathMarkers;
    std::set<std::string> doorGroups;
    for (const auto& geom : city.main.Pack().geomobject()) {
        const ObjectProperties& object = geom.object();
        std::smatch m;
        if (object.name() == "Lift_Barrier_01")
            barrier = &object;
        if (RegexMatch(object.name(), m, door)) {
            doorGroups.insert(m[1].str());
            CheckDoorKeys(object, faults);
            if (RegexMatch(object.name(), m, stationDoor) && object.matrixframe_size() > 0)
                stationDoors[m[1].str()].push_back(KeyPosition(object, 0));
            if (RegexMatch(object.name(), m, storeDoor) && object.matrixframe_size() > 0)
                storeDoors[m[1].str()].push_back(KeyPosition3(object, 0));
        }
        if (RegexMatch(object.name(), m, carParkMarker) && std::stoi(m[2].str()) == kCarParkPiece &&
            object.matrixframe_size() > 0)
            pathMarkers[std::stoi(m[1].str())] = KeyPosition(object, 0);
    }
    for (const char* group : {"Store_slide_door_01", "Store_slide_door_02", "Railwaystation_slide_door_01",
                              "Railwaystation_slide_door_02", "Railwaystation_slide_door_03"})
        if (!doorGroups.count(group))
            faults.push_back(std::string("no door ") + group);

    if (!barrier) {
        faults.push_back("no \"Lift_Barrier_01\"");
    } else {
        CheckDoorKeys(*barrier, faults);
        // The barrier opens for a car's front axle within 5 of its place: the path must pass nearer.
        float nearest = INFINITY;
        const Point2 at = barrier->matrixframe_size() > 0 ? KeyPosition(*barrier, 0) : Point2{0, 0};
        for (auto it = pathMarkers.begin(); it != pathMarkers.end() && std::next(it) != pathMarkers.end(); ++it)
            nearest = std::min(nearest, DistanceToSegment(at, it->second, std::next(it)->second));
        if (!(nearest < 4.5f))
            faults.push_back("\"Lift_Barrier_01\" is not within reach of the path into the car park");
    }

    // The shops' doors open for the people of the town's walk surface within 2 m of their middle.
    const TownWalk walk(city);
    for (const auto& [name, leaves] : storeDoors)
        if (!WithinReachOfTownWalk(walk, Middle(leaves), 2.0f))
            faults.push_back(name + " is out of reach of the people of \"Unit_walk_01\"");

    // The station's doors open for the people of the first platform part: each door's middle must
    // lie within 1.5 m of that surface (the tightest door radius is 1.8).
    const ScenePack::GeomObject* surface = nullptr;
    for (const auto& geom : city.units.Pack().geomobject())
        if (geom.object().name() == "Unit_walk_station_01")
            surface = &geom;
    Point2 low{}, high{};
    if (!surface || !SurfaceBounds(*surface, low, high)) {
        faults.push_back("no walk surface \"Unit_walk_station_01\" for the station doors");
        return;
    }
    for (const auto& [name, leaves] : stationDoors) {
        const Point2 middle = Middle(leaves);
        const float dx = std::max({low.x - middle.x, 0.0f, middle.x - high.x});
        const float dy = std::max({low.y - middle.y, 0.0f, middle.y - high.y});
        if (std::hypot(dx, dy) > 1.5f)
            faults.push_back(name + " is out of reach of the people of \"Unit_walk_station_01\"");
    }
}

}  // namespace CityGen
