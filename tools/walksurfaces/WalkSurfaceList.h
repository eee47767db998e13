#pragma once
// The walk-surface objects of "Units.SSS" and their grids: the town's pavements and squares on a
// fine grid, the small park, helipad and platform pieces on a coarser one.

namespace WalkSurfaceList {

struct Surface {
    const char* name;
    int cells;  // per axis
};

inline constexpr Surface kSurfaces[] = {
    {"Unit_walk_01", 500},         {"Unit_walk_park_01", 100},    {"Unit_walk_helipad_01", 100},
    {"Unit_walk_station_01", 100}, {"Unit_walk_station_02", 100}, {"Unit_walk_station_03", 100},
    {"Unit_walk_station_04", 100}, {"Unit_walk_station_05", 100}, {"Unit_walk_station_06", 100},
};

}  // namespace WalkSurfaceList
