// The road network: which pieces follow which, where traffic enters and leaves the city, which
// pieces cross at intersections; and the routes built from them.

#include "scenery/vehicles/CarSystem.h"

#include "Scene/Scene.h"

#include <cstdio>

// Each piece lists its name and successor pieces, then the entry, exit and open-end flags in the
// order BuildPaths reads them, then the vehicle kinds it admits. Every exit piece lists no
// successors, and every piece without successors is an exit. The table is built once, on first
// call.
const std::vector<CarPathPiece>& CarSystem::JunctionTable()
{
    static const std::vector<CarPathPiece> table = {
        {"Car_path_01", {"Car_path_10", "Car_path_43"}, true, false, true, {}},
        {"Car_path_02", {"Car_path_03"}, false, false, false, {}},
        {"Car_path_03", {"Car_path_04", "Car_path_28"}, false, false, false, {}},
        {"Car_path_04", {"Car_path_23"}, false, false, false, {}},
        {"Car_path_05", {"Car_path_39"}, false, false, false, {}},
        {"Car_path_06", {"Car_path_27", "Car_path_29"}, true, false, true, {}},
        {"Car_path_07", {"Car_path_08", "Car_path_35"}, true, false, false, {}},
        {"Car_path_08", {"Car_path_03"}, false, false, false, {}},
        {"Car_path_09", {"Car_path_05", "Car_path_02"}, false, false, false, {}},
        {"Car_path_10", {"Car_path_37"}, false, false, false, {}},
        {"Car_path_11", {"Car_path_12", "Car_path_20"}, false, false, false, {}},
        {"Car_path_12", {"Car_path_17"}, false, false, false, {}},
        {"Car_path_13", {"Car_path_19", "Car_path_21"}, true, false, true, {}},
        {"Car_path_14", {}, false, true, true, {}},
        {"Car_path_15", {"Car_path_18", "Car_path_16"}, false, false, true, {}},
        {"Car_path_16", {"Car_path_22"}, false, false, false, {}},
        {"Car_path_17", {}, false, true, true, {}},
        {"Car_path_18", {"Car_path_17"}, false, false, false, {}},
        {"Car_path_19", {"Car_path_45"}, false, false, false, {}},
        {"Car_path_20", {"Car_path_45"}, false, false, false, {}},
        {"Car_path_21", {"Car_path_22"}, false, false, false, {}},
        {"Car_path_22", {"Car_path_24", "Car_path_25"}, false, false, false, {}},
        {"Car_path_23", {}, false, true, true, {}},
        {"Car_path_24", {"Car_path_23"}, false, false, false, {}},
        {"Car_path_25", {"Car_path_26"}, false, false, false, {}},
        {"Car_path_26", {"Car_path_30", "Car_path_31"}, false, false, false, {}},
        {"Car_path_27", {"Car_path_11"}, false, false, false, {}},
        {"Car_path_28", {"Car_path_11"}, false, false, false, {}},
        {"Car_path_29", {"Car_path_26"}, false, false, false, {}},
        {"Car_path_30", {"Car_path_33", "Car_path_32"}, false, false, false, {}},
        {"Car_path_31", {}, false, true, false, {}},
        {"Car_path_32", {"Car_path_34"}, false, false, false, {}},
        {"Car_path_33", {"Car_path_39"}, false, false, false, {}},
        {"Car_path_34", {"Car_path_36", "Car_path_38"}, false, false, false, {}},
        {"Car_path_35", {"Car_path_34"}, false, false, false, {}},
        {"Car_path_36", {"Car_path_41"}, false, false, false, {}},
        {"Car_path_37", {}, false, true, false, {}},
        {"Car_path_38", {"Car_path_37"}, false, false, false, {}},
        {"Car_path_39", {}, false, true, false, {}},
        {"Car_path_40", {"Car_path_42", "Car_path_44"}, true, false, false, {}},
        {"Car_path_41", {}, false, true, true, {}},
        {"Car_path_42", {"Car_path_41"}, false, false, false, {}},
        {"Car_path_43", {"Car_path_09"}, false, false, false, {}},
        {"Car_path_44", {"Car_path_09"}, false, false, false, {}},
        {"Car_path_45", {"Car_path_14", "Car_path_46"}, false, false, false, {}},
        {"Car_path_46", {}, false, true, false, {"Bus"}},
        {"Car_path_47", {"Car_path_15", "Car_path_48"}, true, false, true, {}},
        {"Car_path_48", {}, false, true, false, {"Firetruck"}},
    };
    return table;
}

// Pieces whose markers are absent from the scene are left out. Routes are then enumerated from
// each entry piece, and each route becomes one path.
void CarSystem::BuildPaths(Scene* scene)
{
    if (!scene)
        return;
    for (const CarPathPiece& piece : JunctionTable()) {
        char pattern[96];
        // Matches marker objects named with an instance number, then '#', then the piece name.
        std::snprintf(pattern, sizeof pattern, "Instance[0-9]+#%s", piece.name);
        CarPathSegment segment(*scene, pattern);
        if (segment.m_Points.empty())
            continue;
        segment.m_Name = piece.name;
        segment.m_bEntry = piece.entry;
        segment.m_bExit = piece.exit;
        segment.m_bOpenEnd = piece.openEnd;
        segment.m_Successors = piece.successors;
        segment.m_Kinds.insert(piece.kinds.begin(), piece.kinds.end());
        // Every piece starts free; AddCar marks closed exit pieces as taken.
        segment.m_bFree = true;
        m_Segments[piece.name] = std::move(segment);
    }
    for (auto& [name, segment] : m_Segments) {
        if (!segment.m_bEntry)
            continue;
        for (const std::vector<std::string>& route : EnumerateRoutes(name)) {
            std::vector<CarPathSegment*> segments;
            for (const std::string& piece : route)
                segments.push_back(&m_Segments.at(piece));
            auto path = std::make_shared<CarPath>();
            // Build records where each piece starts and fits the spline through all the markers.
            path->Build(segments);
            m_Paths.push_back(std::move(path));
        }
    }
}

// Depth-first search for every route from this piece to an exit, as piece names. An exit piece
// ends one route by itself, and each present successor's routes get this name prepended. From 47,
// the exit 48 gives 47 48, and 15 leads through 18 to the exit 17, giving 47 15 18 17 among
// others.
std::vector<std::vector<std::string>> CarSystem::EnumerateRoutes(const std::string& name) const
{
    std::vector<std::vector<std::string>> routes;
    auto it = m_Segments.find(name);
    // An unknown name yields no routes, and so does a piece from which no exit is reachable.
    if (it == m_Segments.end())
        return routes;
    if (it->second.m_bExit)
        routes.push_back({name});
    for (const std::string& successor : it->second.m_Successors) {
        if (!m_Segments.count(successor))
            continue;
        for (std::vector<std::string>& tail : EnumerateRoutes(successor)) {
            tail.insert(tail.begin(), name);
            routes.push_back(std::move(tail));
        }
    }
    return routes;
}

// Links both ways. A spawn needs every linked piece of a path's first and last pieces to be free;
// unknown names are ignored.
void CarSystem::LinkPaths(const std::string& a, const std::string& b)
{
    auto first = m_Segments.find(a);
    auto second = m_Segments.find(b);
    if (first == m_Segments.end() || second == m_Segments.end())
        return;
    first->second.m_Linked.push_back(&second->second);
    second->second.m_Linked.push_back(&first->second);
}

// One-directional: only a lists b, which Create reads as a yielding to b. Unknown names are
// ignored.
void CarSystem::AddConflict(const std::string& a, const std::string& b)
{
    auto first = m_Segments.find(a);
    auto second = m_Segments.find(b);
    if (first == m_Segments.end() || second == m_Segments.end())
        return;
    first->second.m_Conflicts.push_back(&second->second);
}

void CarSystem::RegisterIntersectionConflicts()
{
    // Each pair holds two piece suffixes, and the first piece lists the second as crossing it: 10
    // and 36 make Car_path_10 list Car_path_36.
    static const char* const kConflicts[][2] = {
        {"10", "36"}, {"42", "36"}, {"44", "36"}, {"44", "43"}, {"08", "02"}, {"33", "02"}, {"35", "02"},
        {"35", "32"}, {"28", "29"}, {"28", "27"}, {"29", "24"}, {"29", "25"}, {"24", "28"}, {"24", "04"},
        {"20", "19"}, {"20", "21"}, {"21", "16"}, {"21", "18"}, {"18", "12"}, {"18", "20"},
    };
    for (const auto& pair : kConflicts)
        AddConflict(std::string("Car_path_") + pair[0], std::string("Car_path_") + pair[1]);
}
