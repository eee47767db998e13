#pragma once
// The town's walk surface: pavements and squares as islands between the roads, joined across the
// roads only by the crosswalks' lanes, with the buildings cut out.

#include "City.h"
#include "Geometry.h"

namespace CityGen {

// One mesh of few rectangles just under the town's ground, built from what the main pack holds
// already (roads, crosswalk ends, buildings), so it must come after those elements.
MeshDesc TownWalkMesh(const City& city, const std::string& material);

}  // namespace CityGen
