#pragma once
// Where the buildings of a generated pack stand, read back from the pack itself so the elements
// that must keep clear of them (the walk surface, the camera flights) follow any change of layout.

#include <vector>

#include "Geometry.h"
#include "tools/packwriter/PackWriter.h"

namespace CityGen {

struct Bounds {
    V3 low, high;
    bool Contains(const V3& p) const
    {
        return p[0] >= low[0] && p[0] <= high[0] && p[1] >= low[1] && p[1] <= high[1] && p[2] >= low[2] && p[2] <= high[2];
    }
};

// World bounds of the vertices of the object's first mesh frame at its first key (objects of the
// scene root); false for an object without geometry.
bool WorldBounds(const ScenePack::GeomObject& object, Bounds* bounds);

// The bounds of every building (houses, shops, barbershop, clock tower, station and its platform,
// heliport) in the pack.
std::vector<Bounds> BuildingBounds(const ScenePack::Scene& pack);

}  // namespace CityGen
