// The enclosed surfaces' people script on a small platform: the number of people follows the
// tuning value (oldest removed first), a surface without walkable nodes gets nobody and one log
// line, the helipad's fixed person, and wandering that keeps people on the walkable cells.

#include "ShippedScriptsTestSupport.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

using namespace PeopleScriptsTest;


// 10 x 10 nodes, 1 apart: a wall across row 4 with a gap at columns 6-7.
const WalkTest::GridArt kPlatform{.rows = {
                                      "..........",
                                      "..........",
                                      "..........",
                                      "..........",
                                      "######..##",
                                      "..........",
                                      "..........",
                                      "..........",
                                      "..........",
                                      "..........",
                                  }};

// Every test shares one pack: three walk surfaces with a ground box and a written platform grid,
// two without either, station points of interest and every model, loaded into Units.sss before any
// test starts a surface.
class EnclosedPeople : public ShippedScriptsFixture {
protected:
    EnclosedPeople()
    {
        PackBuilder pack;
        // Walk surfaces with meshes get a grid file; the empty ones have no walkable node at all.
        for (const char* surface : {"Unit_walk_station_01", "Unit_walk_helipad_01", "Unit_walk_park_01"})
            pack.AddGeomObject(Box(At(surface, 4.5f, 4.5f, -0.5f), "Ground", 4.5f));
        for (const char* surface : {"Unit_walk_station_02", "Unit_walk_station_03"})
            pack.AddGeomObject(GeomObjectDesc{.object = At(surface, 4.5f, 4.5f, 0)});
        // Points of interest on both sides of the wall (the fourth is missing, so the fifth is not seen).
        pack.AddGeomObject(GeomObjectDesc{.object = At("Poi_Unit_walk_station_01_01", 1, 1, 0)});
        pack.AddGeomObject(GeomObjectDesc{.object = At("Poi_Unit_walk_station_01_02", 8, 2, 0)});
        pack.AddGeomObject(GeomObjectDesc{.object = At("Poi_Unit_walk_station_01_03", 2, 8, 0)});
        // At (30, 30) this point lies well outside the 0 to 9 platform, so OnWalk in the wandering
        // test would fail if anyone walked to it.
        pack.AddGeomObject(GeomObjectDesc{.object = At("Poi_Unit_walk_station_01_05", 30, 30, 0)});
        // The script's models and the helipad's own one.
        std::vector<Model> models = EnclosedScriptModels();
        // The count is checked before the helipad's model is appended, so it covers the script's
        // own list only.
        EXPECT_EQ(models.size(), 24u);
        // The helipad's model goes in the same pack so the helipad test can find its units by this
        // name.
        models.push_back({"Unit_young_m_summer_02_03", 3});
        // Models stand in a row 2 apart at y = 40, away from the platform: the first at x = 40,
        // the twenty-fifth (i = 24) at x = 88.
        for (size_t i = 0; i < models.size(); ++i)
            AddModel(pack, models[i], 40.0f + 2.0f * float(i), 40.0f);
        pack.AddMaterial({.name = "Ground"});
        pack.AddMaterial({.name = "Skin"});
        Load("Units.sss", pack);
        // Grids are written only after Load and only for the three surfaces that have a ground
        // box.
        for (const char* surface : {"Unit_walk_station_01", "Unit_walk_helipad_01", "Unit_walk_park_01"})
            WriteGrid(surface, kPlatform);
        for (const Model& model : models) {
            // Dropping the last three characters gives the base name: "Unit_young_m_summer_02_03"
            // becomes "Unit_young_m_summer_02", so models differing only in that suffix share one
            // speed key.
            const std::string speeds = model.name.substr(0, model.name.size() - 3);
            // Get with a default sets up each speed key under the base name, at 1.4 and 1.2.
            tuning.Get("Units.People.Speeds." + speeds, 1.4f);
            tuning.Get("Units.People.OrigSpeeds." + speeds, 1.2f);
        }
    }

    UnitController& StartSurface(const std::string& surface, float people, float standMin = 1, float standMax = 2)
    {
        const std::string prefix = "Units.People." + surface + ".";
        // Assigning through the returned reference sets the value even when the key already holds
        // another one.
        tuning.Get(prefix + "NumPeople", people) = people;
        tuning.Get(prefix + "StandTimeMin", standMin) = standMin;
        tuning.Get(prefix + "StandTimeMax", standMax) = standMax;
        // Tuning is written before Start because the helipad test counts people right after this
        // returns, without running a frame.
        UnitController& controller = Start(surface, "EnclosedUnits.lua");
        // On failure the whole log is printed to show why initialisation stopped.
        EXPECT_TRUE(controller.IsInitialised()) << g_Log.GetText();
        return controller;
    }

    // On the platform, and across the wall's row only through the gap (smoothed paths round the
    // wall's ends by about a cell).
    static bool OnWalk(const CUnit& unit)
    {
        const float x = unit.m_vPosition.x, y = unit.m_vPosition.y;
        // Nodes run from 0 to 9, so half a cell of margin gives the -0.5 to 9.5 bounds.
        if (x < -0.5f || y < -0.5f || x > 9.5f || y > 9.5f)
            return false;
        // Inside the wall's row only x from 4.5 to 8.5 passes, the gap at 5.5 to 7.5 widened by
        // about a cell: (5, 4) passes, (3, 4) fails.
        return y <= 3.5f || y >= 4.5f || (x >= 4.5f && x <= 8.5f);
    }
    static size_t Occurrences(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        // The search restarts one character after each match, so overlapping matches are counted
        // too.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }
};

TEST_F(EnclosedPeople, NumPeopleRemovesTheOldestFirstAndAddsNewPeopleOnTheSurface)
{
    const std::string key = "Units.People.Unit_walk_station_01.NumPeople";
    UnitController& platform = StartSurface("Unit_walk_station_01", 10);
    Frames(3);
    const std::vector<std::string> first = UnitNames(platform);
    ASSERT_EQ(first.size(), 10u);

    SetTuning(key, 4.7f);  // the whole part counts
    // UnitNames lists the oldest first, so the four kept are the last four of the first list.
    const std::vector<std::string> kept(first.end() - 4, first.end());
    EXPECT_EQ(UnitNames(platform), kept) << "the six oldest go";
    for (auto it = first.begin(); it != first.end() - 4; ++it)
        EXPECT_FALSE(scene->GetGeomObject(it->substr(1))->IsVisible()) << *it << " is still shown";
    Frames(30);

    SetTuning(key, 10);
    const std::vector<std::string> now = UnitNames(platform);
    ASSERT_EQ(now.size(), 10u);
    // Newcomers are appended after the survivors, which keep the first four places.
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), now.begin())) << "the people who stayed keep their places";
    for (auto it = now.begin() + 4; it != now.end(); ++it)
        EXPECT_EQ(std::count(first.begin(), first.end(), *it), 0) << *it << " is a new person";
    for (const auto& unit : platform.GetManager()->GetUnits()) {
        EXPECT_TRUE(OnWalk(*unit)) << unit->m_Name << " placed off the walk";
        EXPECT_TRUE(scene->GetGeomObject(unit->m_Name.substr(1))->IsVisible()) << unit->m_Name;
    }
    Frames(30);
    EXPECT_EQ(g_Log.GetText().find("LUA:"), std::string::npos) << g_Log.GetText();
}

TEST_F(EnclosedPeople, ASurfaceWithoutWalkableNodesGetsNobodyAndOneLogLine)
{
    UnitController& empty = StartSurface("Unit_walk_station_02", 3);
    UnitController& other = StartSurface("Unit_walk_station_03", 2);
    SetTuning("Units.People.Unit_walk_station_02.NumPeople", 5);
    Frames(3);
    EXPECT_TRUE(empty.GetManager()->GetUnits().empty());
    EXPECT_TRUE(other.GetManager()->GetUnits().empty());
    const std::string log = g_Log.GetText();
    EXPECT_EQ(Occurrences(log, "no free walkable place on \"Unit_walk_station_02\""), 1u) << log;
    EXPECT_EQ(Occurrences(log, "no free walkable place on \"Unit_walk_station_03\""), 1u) << log;
}

TEST_F(EnclosedPeople, TheHelipadAlwaysHasTheSameModelAndMaterial)
{
    UnitController& helipad = StartSurface("Unit_walk_helipad_01", 3);
    ASSERT_EQ(helipad.GetManager()->GetUnits().size(), 3u);
    for (const auto& unit : helipad.GetManager()->GetUnits()) {
        // rfind at position 0 is a starts-with test on the leading "_" plus the model name.
        EXPECT_EQ(unit->m_Name.rfind("_Unit_young_m_summer_02_03", 0), 0u) << unit->m_Name;
        EXPECT_EQ(unit->m_pGeomObject->GetMesh(0)->GetMaterial()->GetName(), "Unit_young_m_summer_02_03_02");
    }
}

TEST_F(EnclosedPeople, WanderingKeepsPeopleOnTheWalkableCellsAndCrossesThroughTheGap)
{
    UnitController& platform = StartSurface("Unit_walk_station_01", 4);
    ASSERT_EQ(platform.GetManager()->GetUnits().size(), 4u);
    bool crossed = false;
    std::string offWalk;
    std::vector<bool> below;
    for (const auto& unit : platform.GetManager()->GetUnits())
        below.push_back(unit->m_vPosition.y < 4);
    Frames(40 * 30, [&] {
        size_t i = 0;
        // Index i pairs units with below, which holds only while the four units keep their order
        // and count.
        for (const auto& unit : platform.GetManager()->GetUnits()) {
            if (offWalk.empty() && !OnWalk(*unit))
                offWalk = unit->m_Name + " at " + std::to_string(unit->m_vPosition.x) + ", " +
                          std::to_string(unit->m_vPosition.y);
            // A crossing is any person whose side differs from where they started.
            crossed = crossed || (unit->m_vPosition.y < 4) != below[i];
            ++i;
        }
    });
    EXPECT_EQ(offWalk, "") << "first person seen off the walkable cells";
    EXPECT_TRUE(crossed) << "within 40 s someone went through the gap to the other side";
    EXPECT_EQ(g_Log.GetText().find("LUA:"), std::string::npos) << g_Log.GetText();
}

// A stand time below 0.1 s means no standing (the park's people walk on and on); otherwise people
// stand at least the minimum. The park has no points of interest: its people walk to random places.
TEST_F(EnclosedPeople, StandTimesDecideHowLongPeopleStandStill)
{
    struct Case {
        const char* surface;
        float standMin, standMax;
        bool standsASecond;
    };
    for (const Case& c : {Case{"Unit_walk_park_01", 0, 0, false}, Case{"Unit_walk_station_01", 1, 2, true}}) {
        SCOPED_TRACE(c.surface);
        UnitController& surface = StartSurface(c.surface, 3, c.standMin, c.standMax);
        ASSERT_EQ(surface.GetManager()->GetUnits().size(), 3u);
        // The map is keyed by unit name; frames counts consecutive frames at the same place.
        std::map<std::string, std::pair<D3DXVECTOR3, int>> still;  // last place, frames there
        int longest = 0;
        Frames(20 * 30, [&] {
            for (const auto& unit : surface.GetManager()->GetUnits()) {
                auto& [place, frames] = still[unit->m_Name];
                const D3DXVECTOR3 d = unit->m_vPosition - place;
                // A move under 1e-4 in x and y counts as standing; any larger move resets the
                // count to 0.
                frames = std::hypot(d.x, d.y) < 1e-4f ? frames + 1 : 0;
                place = unit->m_vPosition;
                longest = std::max(longest, frames);
            }
        });
        // A stand of 1 s fills 30 frames at one place, and the first of them counts 0, hence 29.
        if (c.standsASecond)
            EXPECT_GE(longest, 29) << "people stand at least StandTimeMin";
        else
            EXPECT_LT(longest, 20) << "nobody stands still for long";
        // The first case's controller is dropped before the next surface starts, so the second
        // case counts only its own people.
        controllers.clear();
    }
}

}  // namespace
