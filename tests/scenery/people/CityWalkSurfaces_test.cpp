// The generated city's walk surfaces: each file the build wrote loads with the fingerprint the
// engine computes from the loaded people's pack, equals a generation over the same object node for
// node, and joins walkable points; in the town the crosswalks join the pavements across the roads,
// and the roads, and the railway away from them, are not walked on; the places people walk to lie
// on walkable cells.

#include "Scene/Pack/PackReader.h"
#include "Scene/SceneTestSupport.h"
#include "scenery/people/UnitSurface.h"
#include "tools/walksurfaces/WalkSurfaceList.h"
#include "platform/system/Regex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace {

using namespace SceneTest;

class CityWalkSurfaces : public SceneFixture {
protected:
    CityWalkSurfaces()
    {
        Storage::CMainStorage::Get()->AddStorage(&city, false);
        scene->LoadScenePack("Units.SSS", nullptr);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        for (const WalkSurfaceList::Surface& entry : WalkSurfaceList::kSurfaces)
            if (GeomObject* object = scene->GetGeomObject(entry.name))
                object->UpdateWorldMatrix(&identity);
    }
    ~CityWalkSurfaces() override { Storage::CMainStorage::Get()->RemoveStorage(&city); }

    // The surface from its file, as the unit controller takes it.
    bool LoadSurface(const char* name, UnitSurface& surface)
    {
        GeomObject* object = scene->GetGeomObject(name);
        if (!object || !surface.Load(std::string(name) + ".bin", UnitSurface::ComputeFingerprint(object)))
            return false;
        surface.FinishLoad(object);
        return surface.IsReady();
    }

    // Positions of a generated pack's objects whose names match, by name.
    static std::map<std::string, D3DXVECTOR3> MainPackPositions(const std::string& pattern,
                                                                const std::string& packFile = "vellmoor.sss")
    {
        const ScenePack::Scene pack = ParsedPack(packFile);
        const std::regex only = MakeRegex(pattern);
        std::map<std::string, D3DXVECTOR3> found;
        for (const auto& object : pack.geomobject())
            if (RegexMatch(object.object().name(), only) && object.object().matrixframe_size() > 0) {
                const auto& m = object.object().matrixframe(0).matrix().values();
                found[object.object().name()] = D3DXVECTOR3(m[12], m[13], m[14]);
            }
        return found;
    }

    static ScenePack::Scene ParsedPack(const std::string& packFile)
    {
        std::ifstream file(std::string(VELLMOOR_CITY_DIR) + "/" + packFile, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ScenePack::Scene pack;
        EXPECT_TRUE(ScenePack::ParsePack(bytes.data(), int(bytes.size()), &pack));
        return pack;
    }

    // The vertex positions of a main-pack object's first mesh as stored (the object sits at the origin).
    static std::vector<D3DXVECTOR3> MainPackVertices(const std::string& name)
    {
        const ScenePack::Scene pack = ParsedPack("vellmoor.sss");
        for (const auto& object : pack.geomobject()) {
            if (object.object().name() != name || object.meshframe_size() == 0 || object.meshframe(0).mesh_size() == 0)
                continue;
            const auto& mesh = object.meshframe(0).mesh(0);
            const size_t count = size_t(mesh.numvertices());
            if (count == 0 || mesh.vertices().size() % count != 0 || mesh.vertices().size() / count < sizeof(D3DXVECTOR3))
                return {};
            const size_t stride = mesh.vertices().size() / count;
            std::vector<D3DXVECTOR3> positions(count);
            for (size_t i = 0; i < count; ++i)
                std::memcpy(&positions[i], mesh.vertices().data() + i * stride, sizeof(D3DXVECTOR3));
            return positions;
        }
        return {};
    }

    Storage::CDiskStorage city{VELLMOOR_CITY_DIR};
};

TEST_F(CityWalkSurfaces, EachFileLoadsWithTheEnginesFingerprintAndEqualsAGeneration)
{
    for (const WalkSurfaceList::Surface& entry : WalkSurfaceList::kSurfaces) {
        SCOPED_TRACE(entry.name);
        UnitSurface loaded, generated;
        ASSERT_TRUE(LoadSurface(entry.name, loaded));
        ASSERT_TRUE(generated.Generate(scene->GetGeomObject(entry.name), entry.cells, entry.cells));
        ASSERT_EQ(loaded.GetCellsX(), entry.cells);
        ASSERT_EQ(loaded.GetCellsY(), entry.cells);
        EXPECT_EQ(loaded.GetNodeList().size(), generated.GetNodeList().size());
        EXPECT_GT(loaded.GetNodeList().size(), 100u);
        int differences = 0;
        for (int row = 0; row <= entry.cells; ++row)
            for (int column = 0; column <= entry.cells; ++column) {
                const WalkNode* a = loaded.NodeAt(row, column);
                const WalkNode* b = generated.NodeAt(row, column);
                const bool same = (a == nullptr) == (b == nullptr) &&
                                  (!a || (a->x == b->x && a->y == b->y && std::abs(a->height - b->height) <= 1e-4f &&
                                          a->Links().size() == b->Links().size()));
                differences += same ? 0 : 1;
            }
        EXPECT_EQ(differences, 0);
    }
}

TEST_F(CityWalkSurfaces, TheTownsNodesLieWhereTheObjectsOwnRayCastHits)
{
    // Generation buckets the triangles; on a sample of the town's grid points (every 7th row and
    // column, so edges of many rectangles come in) the object's own cast agrees.
    UnitSurface town;
    ASSERT_TRUE(LoadSurface("Unit_walk_01", town));
    GeomObject* object = scene->GetGeomObject("Unit_walk_01");
    const float top = object->GetWorldBoundsMax(false).z + 1.0f;
    int nodes = 0;
    for (int row = 0; row <= town.GetCellsY(); row += 7)
        for (int column = 0; column <= town.GetCellsX(); column += 7) {
            const D3DXVECTOR3 origin(float(column) * town.GetCellWidth() + town.GetOriginX(),
                                     float(row) * town.GetCellHeight() + town.GetOriginY(), top);
            D3DXVECTOR3 hit;
            const bool walkable = object->IntersectRay(&hit, origin, D3DXVECTOR3(0.0f, 0.0f, -1.0f));
            const WalkNode* node = town.NodeAt(row, column);
            ASSERT_EQ(node != nullptr, walkable) << row << "," << column;
            if (node) {
                ++nodes;
                EXPECT_NEAR(node->height, hit.z, 1e-4f) << row << "," << column;
            }
        }
    EXPECT_GT(nodes, 1000);
}

TEST_F(CityWalkSurfaces, PathsJoinTheFarEndsOfEverySmallSurface)
{
    for (const WalkSurfaceList::Surface& entry : WalkSurfaceList::kSurfaces) {
        if (entry.cells == 500)
            continue;
        SCOPED_TRACE(entry.name);
        UnitSurface surface;
        ASSERT_TRUE(LoadSurface(entry.name, surface));
        const std::vector<WalkNode*>& nodes = surface.GetNodeList();
        ASSERT_FALSE(nodes.empty());
        std::vector<WalkNode*> path;
        EXPECT_TRUE(surface.FindPath(nodes.front(), nodes.back(), path, true));
        ASSERT_GE(path.size(), 2u);
        EXPECT_EQ(path.front(), nodes.front());
        EXPECT_EQ(path.back(), nodes.back());
    }
}

TEST_F(CityWalkSurfaces, TheTownsCrosswalksJoinTheirEndsAndTheRoadsAreNotWalked)
{
    UnitSurface town;
    ASSERT_TRUE(LoadSurface("Unit_walk_01", town));
    const auto ends = MainPackPositions("Crosswalk_[0-9]+_[0-9]+_(in|out)");
    ASSERT_GE(ends.size(), 8u);
    for (const auto& [name, at] : ends) {
        if (name.find("_in") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        const D3DXVECTOR3 out = ends.at(name.substr(0, name.size() - 3) + "_out");
        D3DXVECTOR3 ground;
        ASSERT_TRUE(town.IsValidPosition(ground, at.x, at.y));
        ASSERT_TRUE(town.IsValidPosition(ground, out.x, out.y));
        std::vector<WalkNode*> path;
        ASSERT_TRUE(town.FindPath(town.FindNearestNode(at), town.FindNearestNode(out), path, true));
        // Straight over the road: no detour round a block.
        float length = 0;
        for (size_t i = 1; i < path.size(); ++i)
            length += std::hypot(path[i]->x - path[i - 1]->x, path[i]->y - path[i - 1]->y);
        EXPECT_LT(length, 2 * std::hypot(out.x - at.x, out.y - at.y));
    }
    // The road's middle under every car-path marker, away from the crosswalks.
    const auto crosswalks = MainPackPositions("Crosswalk_[0-9]+");
    int markers = 0;
    for (const auto& [name, at] : MainPackPositions("Instance[0-9]+#Car_path_[0-9]+")) {
        bool nearCrosswalk = false;
        for (const auto& [crosswalk, middle] : crosswalks)
            nearCrosswalk = nearCrosswalk || std::hypot(at.x - middle.x, at.y - middle.y) < 6;
        if (nearCrosswalk)
            continue;
        ++markers;
        EXPECT_FALSE(town.IsCellWalkable(at.x, at.y)) << name;
    }
    EXPECT_GT(markers, 48);
}

// People cross the railway only beside a road, on the pavement that runs on over the track: every
// point of the rails in the town away from the roads is off the walk surface.
TEST_F(CityWalkSurfaces, TheRailwayIsCrossedOnlyBesideTheRoads)
{
    UnitSurface town;
    ASSERT_TRUE(LoadSurface("Unit_walk_01", town));
    // The roads as the lines between each piece's consecutive car-path markers.
    std::map<int, std::map<int, D3DXVECTOR3>> pieces;
    const std::regex marker = MakeRegex("Instance([0-9]+)#Car_path_([0-9]+)");
    for (const auto& [name, at] : MainPackPositions("Instance[0-9]+#Car_path_[0-9]+")) {
        std::smatch match;
        RegexMatch(name, match, marker);
        pieces[std::stoi(match[2].str())][std::stoi(match[1].str())] = at;
    }
    auto distanceToRoad = [&](const D3DXVECTOR3& p) {
        float nearest = 1e30f;
        for (const auto& [piece, markers] : pieces)
            for (auto a = markers.begin(), b = std::next(a); b != markers.end(); ++a, ++b) {
                const D3DXVECTOR3 d = b->second - a->second;
                const float t = std::clamp(((p.x - a->second.x) * d.x + (p.y - a->second.y) * d.y) / (d.x * d.x + d.y * d.y), 0.0f, 1.0f);
                nearest = std::min(nearest, std::hypot(p.x - a->second.x - t * d.x, p.y - a->second.y - t * d.y));
            }
        return nearest;
    };
    const std::vector<D3DXVECTOR3> rails = MainPackVertices("Railway_01");
    ASSERT_GT(rails.size(), 100u);
    // A point of the town's grid away from every road: markers stop 6 m short of the junctions,
    // and the pavement beside a road is a few metres wide.
    constexpr float kAwayFromRoads = 16;
    int checked = 0;
    for (const D3DXVECTOR3& rail : rails) {
        const float x = rail.x, y = rail.y;
        if (x < town.GetOriginX() || y < town.GetOriginY() || x > town.GetOriginX() + town.GetExtentX() ||
            y > town.GetOriginY() + town.GetExtentY() || distanceToRoad(rail) < kAwayFromRoads)
            continue;
        ++checked;
        EXPECT_FALSE(town.IsCellWalkable(x, y)) << "the track is walkable at " << x << ", " << y;
    }
    EXPECT_GT(checked, 20) << "hardly any of the track lies in the town";
}

// Where the people's scripts send walkers: the doors' outside dummies, the zones' and enclosed
// surfaces' points of interest and the crosswalks' ends lie on walkable cells of the surface they
// are reached over (a point off the grid leaves its walker stuck or walking through a wall), and
// every enclosed surface has points of interest.
TEST_F(CityWalkSurfaces, ThePlacesPeopleWalkToLieOnWalkableCells)
{
    std::map<std::string, UnitSurface> surfaces;
    for (const WalkSurfaceList::Surface& entry : WalkSurfaceList::kSurfaces)
        ASSERT_TRUE(LoadSurface(entry.name, surfaces[entry.name])) << entry.name;
    const struct {
        const char* pack;
        const char* pattern;
        const char* surface;  // empty: the surface named in the object's name
        size_t atLeast;
    } places[] = {
        {"vellmoor.sss", "Out_Dummy[0-9]+", "Unit_walk_01", 30},
        {"vellmoor.sss", "Crosswalk_[0-9]+_[0-9]+_(in|out)", "Unit_walk_01", 8},
        {"Units.SSS", "Poi_(north|center|south)_[0-9]+", "Unit_walk_01", 3},
        {"Units.SSS", "Poi_(Unit_walk_[a-z]+_[0-9]+)_[0-9]+", "", 8},
    };
    std::map<std::string, int> pointsOfInterest;
    for (const auto& place : places) {
        const auto found = MainPackPositions(place.pattern, place.pack);
        EXPECT_GE(found.size(), place.atLeast) << place.pattern;
        const std::regex pattern = MakeRegex(place.pattern);
        for (const auto& [name, at] : found) {
            std::smatch match;
            RegexMatch(name, match, pattern);
            const std::string surface = *place.surface ? place.surface : match[1].str();
            ++pointsOfInterest[surface];
            ASSERT_TRUE(surfaces.count(surface)) << name << " names no walk surface";
            EXPECT_TRUE(surfaces.at(surface).IsCellWalkable(at.x, at.y)) << name << " at " << at.x << ", " << at.y << " off " << surface;
        }
    }
    for (const WalkSurfaceList::Surface& entry : WalkSurfaceList::kSurfaces)
        EXPECT_GT(pointsOfInterest[entry.name], 0) << entry.name << " has no points of interest";
}

}  // namespace
