// The city script's static people on a small pack: the women, the police officers and the boys of
// the city's people groups, a few of each kind of position (two named ones missing), and camera
// switches re-placing them below those positions.

#include "ShippedScriptsTestSupport.h"

#include "Scene/GeomObject.h"

#include <lua.hpp>

#include <map>
#include <set>
#include <sstream>

namespace {

using namespace PeopleScriptsTest;

const std::vector<Model> kModels = {
    {"Unit_adult_f_summer_01_01", 3}, {"Unit_adult_f_summer_02_01", 2}, {"Unit_adult_f_summer_02_02", 2},
    {"Unit_young_m_police_01_01", 1}, {"Unit_young_m_police_01_02", 1}, {"Unit_young_m_police_01_03", 1},
    {"Unit_child_m_summer_01_01", 3}, {"Unit_child_m_summer_01_02", 3},
};

const WalkTest::GridArt kTown{.rows = {"....", "....", "....", "...."}};

constexpr int kSitPositions = 20;
constexpr int kPickupSeats = 9;

class StaticPeople : public ShippedScriptsFixture {
protected:
    StaticPeople()
    {
        PackBuilder pack;
        pack.AddGeomObject(Box(At("Unit_walk_01", 1.5f, 1.5f, -0.5f), "Ground", 1.5f));
        for (size_t i = 0; i < kModels.size(); ++i)
            AddModel(pack, kModels[i], 40.0f + 2.0f * float(i), 40.0f);
        for (const char* name :
             {"Unit_permanent_position_1", "Unit_permanent_position_2", "Unit_static_position_1",
              "Unit_static_position_2", "Unit_phone_position_1", "Unit_static_position_x",
              "Policeman_static_position_1", "Unit_ticketbooth_position_01", "Unit_tacotruck_position_01",
              "Police_01_01_driver_01_01_position_CarClone_1", "Police_01_01_driver_01_02_position_CarClone_1",
              "Police_01_01_driver_01_03_position_CarClone_1"})
            AddPosition(pack, name);
        for (int i = 1; i <= kSitPositions; ++i)
            AddPosition(pack, "Unit_sit_position_" + std::to_string(i));
        for (int i = 1; i <= kPickupSeats; ++i)
            AddPosition(pack, "Pickup_0" + std::to_string(i % 3) + "_driver_position_CarClone_" + std::to_string(i));
        pack.AddMaterial({.name = "Ground"});
        pack.AddMaterial({.name = "Skin"});
        Load("Units.sss", pack);
        WriteGrid("Unit_walk_01", kTown);
    }

    void AddPosition(PackBuilder& pack, const std::string& name)
    {
        pack.AddGeomObject(GeomObjectDesc{.object = At(name, float(positions++), 20, 0)});
    }

    // The root dummies of each static group's units, read from the script.
    std::map<int, std::vector<std::string>> GroupDummies(lua_State* L)
    {
        const char* chunk = R"(local out = {}
for number, group in pairs(StaticGroups) do
    for _, unit in ipairs(group.units) do
        table.insert(out, number .. " " .. unit:GetRootDummyName())
    end
end
return table.concat(out, "\n"))";
        EXPECT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
        std::map<int, std::vector<std::string>> groups;
        std::istringstream lines(lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        lua_pop(L, 1);
        int number = 0;
        std::string dummy;
        while (lines >> number >> dummy)
            groups[number].push_back(dummy);
        return groups;
    }

    // The position a unit's dummy hangs on, or "" when it hangs on the scene root.
    std::string PositionOf(const std::string& dummy) const
    {
        const Object* parent = scene->GetGeomObject(dummy)->GetParent();
        return parent && parent != scene->m_pRoot ? parent->GetName() : "";
    }

    int positions = 0;
};

TEST_F(StaticPeople, SwitchesFillRequiredPositionsFirstAndNeverPlaceThePolicesSittingCopies)
{
    UnitController& town = Start("Unit_walk_01", "Units.lua");
    ASSERT_TRUE(town.IsInitialised()) << g_Log.GetText();
    const auto groups = GroupDummies(town.GetLuaState());
    // Group sizes: the women's people group lends 5 persons (one standing, two sitting copies each),
    // the police 2, and the boys come in with their own groups.
    const std::map<int, size_t> expectedSizes = {{2, 5}, {3, 2}, {4, 7}, {5, 6}, {6, 16}, {7, 4}, {8, 7}, {13, 1}};
    for (const auto& [group, size] : expectedSizes)
        EXPECT_EQ(groups.count(group) ? groups.at(group).size() : 0u, size) << "group " << group;

    const std::map<int, std::set<std::string>> required = {
        {2, {"Unit_permanent_position_1", "Unit_permanent_position_2"}},
        {4, {"Unit_ticketbooth_position_01", "Unit_tacotruck_position_01"}},
    };
    int sitPlaced = 0, policePlaced = 0;
    constexpr int kSwitches = 30;
    for (int round = 0; round < kSwitches; ++round) {
        town.OnCameraChanged();
        Frames(2);
        std::map<int, std::set<std::string>> used;
        for (const auto& [group, dummies] : groups)
            for (const std::string& dummy : dummies) {
                const std::string position = PositionOf(dummy);
                if (position.empty())
                    continue;
                EXPECT_EQ(used[group].count(position), 0u) << position << " holds two people";
                used[group].insert(position);
            }
        for (const auto& [group, positions] : required)
            for (const std::string& position : positions)
                EXPECT_EQ(used[group].count(position), 1u) << "required " << position << " empty in round " << round;
        EXPECT_TRUE(used[7].empty()) << "the police's sitting copies have no place";
        policePlaced += static_cast<int>(used[3].size());
        EXPECT_EQ(used[8].size(), 7u) << "seven drivers for nine pickup seats";
        EXPECT_EQ(used[13].size(), 1u);
        EXPECT_LE(used[2].size(), 5u);
        for (const std::string& position : used[2])
            EXPECT_NE(position, "Unit_static_position_x");
        sitPlaced += static_cast<int>(used[6].size());
    }
    // Each of the 20 seats is taken with a chance of 40 %: about 240 of 600 (a binomial spread of
    // about 12), far from the 300 of an even chance.
    EXPECT_GT(sitPlaced, 200);
    EXPECT_LT(sitPlaced, 280);
    // The one police position is optional: taken about every other switch.
    EXPECT_GT(policePlaced, 5);
    EXPECT_LT(policePlaced, 25);
    for (const std::string& dummy : groups.at(7))
        EXPECT_LT(scene->GetGeomObject(dummy)->m_LocalMatrix._43, -9000.0f) << dummy << " is parked out of sight";
    EXPECT_EQ(g_Log.GetText().find("LUA:"), std::string::npos) << g_Log.GetText();
    EXPECT_EQ(g_Log.GetText().find("no object with name \"Unit_icetruck"), std::string::npos)
        << "missing named positions are skipped quietly";
}

TEST_F(StaticPeople, PlacedPeopleStandOnTheirPositionsAndTravelWithThem)
{
    UnitController& town = Start("Unit_walk_01", "Units.lua");
    ASSERT_TRUE(town.IsInitialised()) << g_Log.GetText();
    town.OnCameraChanged();
    scene->Update();
    int drivers = 0;
    const auto groups = GroupDummies(town.GetLuaState());
    for (const std::string& dummy : groups.at(8)) {
        const std::string seat = PositionOf(dummy);
        if (seat.empty())
            continue;
        ++drivers;
        GeomObject* car = scene->GetGeomObject(seat);
        const GeomObject* driver = scene->GetGeomObject(dummy);
        car->m_LocalMatrix._41 += 5.0f;  // the car drives on
        scene->Update();
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR((&driver->m_WorldMatrix._41)[axis], (&car->m_WorldMatrix._41)[axis], 1e-3f)
                << dummy << " on " << seat << ", axis " << axis;
    }
    EXPECT_EQ(drivers, 7);
}

}  // namespace
