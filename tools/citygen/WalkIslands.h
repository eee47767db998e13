#pragma once
// The town's walk surface: pavements and squares as islands between the roads, joined across the
// roads only by the crosswalks' lanes, with the buildings and the railway cut out.

#include "City.h"
#include "Geometry.h"

#include <memory>

namespace CityGen {

// The town's walkable raster (2 m cells): a cell is walkable when its middle is off the roads and
// the buildings (with a kerb) and off the railway but where a road's pavement crosses it, or on a
// crosswalk. Built from what the main pack holds now.
class TownWalk {
public:
    explicit TownWalk(const City& city);
    bool Walkable(float x, float y) const;
    // Whether every raster cell the square of the given half size about (x, y) meets is walkable:
    // then the people's finer grid has walkable cells all round the point.
    bool Covers(float x, float y, float half) const;
    // Moves `at` (x and y) to the nearest point within `reach` that Covers; false, unmoved, when
    // there is none.
    bool MoveOnto(V3& at, float half, float reach) const;

private:
    struct Parts;
    std::shared_ptr<const Parts> m_Parts;
};

// One mesh of few rectangles just under the town's ground, built from what the main pack holds
// already (roads, crosswalk ends, buildings), so it must come after those elements.
MeshDesc TownWalkMesh(const City& city, const std::string& material);

}  // namespace CityGen
