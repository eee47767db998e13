// The doors people go in and out of: "Door_NN" on the town's houses, keyed to slide open over
// frames 0-19 and shut over 19-39, with "In_DummyNN" inside and "Out_DummyNN" on the pavement in
// front. Each zone's doors sit on the houses nearest the zone, on the wall nearest it whose
// outside lies on the town's walk surface.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "Layout.h"
#include "Shapes.h"
#include "WalkIslands.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace CityGen {

namespace {

struct HouseSpot {
    std::string name;
    V3 centre;
    float yaw = 0, halfX = 0, halfY = 0;
};

// The houses of the main pack with their places and wall sizes (from the first mesh, the walls).
std::vector<HouseSpot> Houses(const City& city)
{
    static const std::regex house = MakeRegex("House_[0-9]+");
    std::vector<HouseSpot> houses;
    for (const auto& object : city.main.Pack().geomobject()) {
        if (!RegexMatch(object.object().name(), house) || object.meshframe_size() == 0)
            continue;
        const auto& m = object.object().matrixframe(0).matrix().values();
        HouseSpot spot{object.object().name(), {m[12], m[13], m[14]}, std::atan2(m[1], m[0])};
        const std::string& bytes = object.meshframe(0).mesh(0).vertices();
        for (size_t v = 0; v + 32 <= bytes.size(); v += 32) {
            float p[3];
            std::memcpy(p, bytes.data() + v, 12);
            spot.halfX = std::max(spot.halfX, std::abs(p[0]));
            spot.halfY = std::max(spot.halfY, std::abs(p[1]));
        }
        houses.push_back(spot);
    }
    return houses;
}

struct Zone {
    V3 centre;
    std::vector<int> doors;
};

// People leave a door over its outside dummy: it must lie on the town's walk surface with walkable
// ground all round (this half size), or they would stand stuck or walk through the wall.
constexpr float kOutsideClearance = 1.0f;

// A door on the wall nearest the zone whose outside dummy, 2 to 4 m out, lies on the walk surface;
// false when no wall of the house has one.
bool AddDoor(City& city, const TownWalk& walk, int number, const HouseSpot& house, const V3& towards)
{
    const float c = std::cos(house.yaw), s = std::sin(house.yaw);
    const V3 normals[4] = {{c, s, 0}, {-c, -s, 0}, {-s, c, 0}, {s, -c, 0}};
    const float depths[4] = {house.halfX, house.halfX, house.halfY, house.halfY};
    int walls[4] = {0, 1, 2, 3};
    auto distance = [&](int wall) {
        const V3 middle = Add(house.centre, Mul(normals[wall], depths[wall]));
        return Length(Sub(middle, {towards[0], towards[1], middle[2]}));
    };
    std::stable_sort(std::begin(walls), std::end(walls), [&](int a, int b) { return distance(a) < distance(b); });
    int best = -1;
    float outside = 0;
    for (int i = 0; i < 4 && best < 0; ++i)
        for (float out = 2.0f; out <= 4.0f && best < 0; out += 0.5f) {
            const V3 at = Add(house.centre, Mul(normals[walls[i]], depths[walls[i]] + 0.05f + out));
            if (walk.Covers(at[0], at[1], kOutsideClearance))
                best = walls[i], outside = out;
        }
    if (best < 0)
        return false;
    const V3 n = normals[best];
    const V3 wall = Add(house.centre, Mul(n, depths[best] + 0.05f));
    const float yaw = std::atan2(n[1], n[0]) + kPi / 2;  // the leaf's local x runs along the wall
    const Matrix4 closed = Place(Add(wall, {0, 0, 1.1f}), yaw);
    char name[32];
    std::snprintf(name, sizeof name, "Door_%02d", number);
    GeomObjectDesc door = Geom(name, "", closed, {Box("Wood", {0, 0, 0}, {0.5f, 0.05f, 1.1f})});
    door.object.keys = DoorKeys(closed, {0.95f * std::cos(yaw), 0.95f * std::sin(yaw), 0});  // slides along the wall
    door.object.animTimeEnd = 1300;
    city.main.AddGeomObject(door);
    std::snprintf(name, sizeof name, "In_Dummy%02d", number);
    AddDummy(city.main, name, Sub(wall, Mul(n, 1.5f)));
    std::snprintf(name, sizeof name, "Out_Dummy%02d", number);
    AddDummy(city.main, name, Add(wall, Mul(n, outside)));
    return true;
}

}  // namespace

void AddDoors(City& city)
{
    // The doors of each zone as the people's scripts list them ("Door_01" is the first shop's).
    const Zone zones[] = {
        {{-40, 190, kCityLevel}, {4, 6, 8, 9, 20, 21, 22, 23, 27, 28, 37, 38, 41, 42}},
        {{-60, 80, kCityLevel}, {2, 3, 5, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 24, 29, 30, 31, 32, 35, 36, 39, 40}},
        {{-40, -10, kCityLevel}, {25, 26}},
    };
    std::vector<HouseSpot> houses = Houses(city);
    const TownWalk walk(city);
    std::set<std::string> used;
    for (const Zone& zone : zones) {
        auto distance = [&](const HouseSpot& h) { return std::hypot(h.centre[0] - zone.centre[0], h.centre[1] - zone.centre[1]); };
        std::stable_sort(houses.begin(), houses.end(), [&](const HouseSpot& a, const HouseSpot& b) { return distance(a) < distance(b); });
        auto next = houses.begin();
        for (const int number : zone.doors) {
            // The nearest free house with a wall whose outside lies on the walk surface.
            for (;; ++next) {
                if (next == houses.end())
                    throw std::runtime_error("too few houses for the doors");
                if (!used.count(next->name) && AddDoor(city, walk, number, *next, zone.centre))
                    break;
            }
            used.insert(next->name);
        }
    }
}

}  // namespace CityGen
