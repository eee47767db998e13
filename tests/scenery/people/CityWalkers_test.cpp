// The shipped people scripts on a small city: three zones with a few doors and points of interest,
// two crosswalks whose lanes the car system's crosswalk objects watch, and a handful of walkers of
// three models (one of them a kid). The scripts run as shipped; a test appends its own people groups
// and, for the single-behaviour cases, its own walker coroutine.

#include "PeopleTestSupport.h"
#include "Utils/Lua/LuaTestSupport.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "scenery/vehicles/Crosswalk.h"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace PeopleTest;

const float kGround = 4.5f;  // the fixture surface's top

// Reads the whole script as shipped, byte for byte. If the file cannot be opened, the text comes
// back empty, so StartCity finds no grid line in it and returns false.
std::string ShippedScript(const char* name)
{
    std::ifstream file(std::string(VELLMOOR_PEOPLE_SCRIPTS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Scene time moves a fixed 0.1 s each frame.
struct TenthSecondClock {
    TenthSecondClock()
    {
        // The clock starts at 0, so the times the scripts read through Proxy:GetTime begin from a
        // known start in every test.
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(0.1f);
        GetGlobalTimer()->SetTime(0.0f);
    }
    // CityWalkers lists this base first, so it is built before PeopleFixture and destroyed after
    // it, and the timer mode is put back only once the fixture is gone.
    ~TenthSecondClock() { SetTimerMode(0); }
};

// Collects each proxy message in the order it arrives. The walk test checks the crosswalk
// "occupied" and "released" messages; StartCity empties the list on every start.
struct MessageLog : lua_Proxy::MessageListener {
    void OnMessage(const char* text) override { messages.emplace_back(text); }
    std::vector<std::string> messages;
};

// Index 2 is the kid. Each name ends in "_01"; the speed keys in the constructor use the names
// without that suffix.
const char* kModels[] = {"Unit_adult_m_summer_01_01", "Unit_teen_f_summer_01_01", "Unit_child_m_summer_01_01"};

class CityWalkers : public TenthSecondClock, public PeopleFixture {
protected:
    // Builds a 10 by 10 surface at kGround, adds the doors, points and crosswalk markers, writes
    // City.sss and the shipped UnitUtil.lua, and sets walking speeds. The shipped Units.lua is
    // written later, by StartCity.
    CityWalkers() : PeopleFixture({std::begin(kModels), std::end(kModels)})
    {
        // The surface spans x, y 0..10 at height 4.5: North y > 8, Center the middle, South y < 2;
        // doors stand beyond the left and right edges.
        PackBuilder pack;
        // A marker is an object with a position and no mesh, standing on the surface's top.
        auto marker = [&](const std::string& name, float x, float y) {
            pack.AddGeomObject(GeomObjectDesc{.object = At(name, x, y, kGround)});
        };
        // The index is padded to two digits (6 gives "06", 20 gives "20"). The inside spot is at x
        // 10.8 when the outside dummy is past the middle, and at -0.8 otherwise: 0.8 beyond the
        // right or left edge. The door box sits one unit above the ground there.
        auto door = [&](int index, float outX, float y) {
            const std::string nn = (index < 10 ? "0" : "") + std::to_string(index);
            const float inX = outX > 5 ? 10.8f : -0.8f;
            pack.AddGeomObject(Box(At("Door_" + nn, inX, y, kGround + 1), "Skin", 0.2f));
            marker("Out_Dummy" + nn, outX, y);
            marker("In_Dummy" + nn, inX, y);
        };
        // Zones go by y: 9.5 and 8.5 are above 8, so doors 20, 28 and 6 belong to North; the
        // Zones[1].Doors count checked later relies on this.
        door(20, 9.3f, 9.5f);  // North, private
        door(28, 9.3f, 8.5f);  // North, automatic
        door(6, 0.7f, 9.5f);   // North, public
        door(1, 9.3f, 5.0f);   // Center, public
        door(3, 0.7f, 5.0f);   // Center, private
        door(25, 9.3f, 1.0f);  // South, public
        marker("Poi_north_01", 7.0f, 9.2f);
        marker("Poi_north_02", 2.0f, 9.6f);
        marker("Poi_center_01", 7.0f, 5.0f);
        marker("Poi_center_02", 1.5f, 4.5f);
        marker("Poi_south_01", 7.0f, 1.0f);
        // Lanes 01, 02 lead out of Center, 03, 04 back into it.
        for (int lane = 1; lane <= 4; ++lane) {
            // Lane 1..4 stands at x 2..5. Example, lane 3: Crosswalk_01_03_in is at (4, 8.5) in
            // North and its _out at (4, 6.5) in Center, so that lane leads back into Center.
            const bool outOfCenter = lane <= 2;
            const float x = 1.0f + float(lane);
            const std::string north = "Crosswalk_01_0" + std::to_string(lane);
            const std::string south = "Crosswalk_04_0" + std::to_string(lane);
            marker(north + "_in", x, outOfCenter ? 6.5f : 8.5f);
            marker(north + "_out", x, outOfCenter ? 8.5f : 6.5f);
            marker(south + "_in", x, outOfCenter ? 3.5f : 1.5f);
            marker(south + "_out", x, outOfCenter ? 1.5f : 3.5f);
        }
        // Each model gets three materials, named with suffixes _01 to _03 (for example
        // "Unit_teen_f_summer_01_01_02").
        for (const char* model : kModels)
            for (int m = 1; m <= 3; ++m)
                pack.AddMaterial({.name = std::string(model) + "_0" + std::to_string(m)});
        Load("City.sss", pack);
        WriteScript("UnitUtil.lua", ShippedScript("UnitUtil.lua"));

        for (const char* name : {"Unit_adult_m_summer_01", "Unit_teen_f_summer_01", "Unit_child_m_summer_01"}) {
            // Get returns a value the test can assign to. Every model walks at 1.4 with an
            // original speed of 1.2; the kid's run is 2.5 for both.
            tuning.Get(std::string("Units.People.Speeds.") + name, 0) = 1.4f;
            tuning.Get(std::string("Units.People.OrigSpeeds.") + name, 0) = 1.2f;
        }
        tuning.Get("Units.People.Speeds.Unit_child_m_summer_01_01_Run", 0) = 2.5f;
        tuning.Get("Units.People.OrigSpeeds.Unit_child_m_summer_01_01_Run", 0) = 2.5f;
    }
    // The crosswalks were given the controller's proxy, so they are cleared before the controller
    // is reset.
    ~CityWalkers() override
    {
        crosswalks.clear();
        controller.reset();
    }

    // The shipped "Units.lua" on a coarser grid (the fixture surface is small), then the test's lines.
    bool StartCity(const std::string& testLines)
    {
        std::string script = ShippedScript("Units.lua");
        const std::string grid = "WidthCells = 500\nHeightCells = 500";
        // If the shipped script no longer holds this exact grid text, the start fails instead of
        // running on the 500-cell grid.
        const size_t at = script.find(grid);
        if (at == std::string::npos)
            return false;
        script.replace(at, grid.size(), "WidthCells = 50\nHeightCells = 50");
        // The test's lines come after the shipped script, so their assignments (PeopleGroups,
        // Unit:UnitAI, Coin and others) replace the shipped definitions.
        WriteScript("Units.lua", script + "\n" + testLines);
        // The previous start's crosswalk objects and messages are dropped, so each start's checks
        // see only its own run.
        crosswalks.clear();
        messages.messages.clear();
        controller = std::make_unique<UnitController>();
        controller->Init(scene.get(), &tuning, scene->GetGeomObject("Unit_walk_01"), "Units.lua");
        // This is false when the script fails during Init, as with "Zones = 5" in the last test.
        if (!controller->IsInitialised())
            return false;
        // The listener is added after Init, so only messages from later frames are logged.
        link = controller->GetProxy()->AddMessageListener(&messages);
        for (const char* name : {"Crosswalk_01", "Crosswalk_04"})
            crosswalks.push_back(std::make_unique<Crosswalk>(scene.get(), controller->GetProxy(), name));
        return true;
    }
    void Step()
    {
        // The order matters: the timer moves 0.1 s, then the scene and the scripts run, and only
        // then do the crosswalks read their lanes, so the lane states match this frame's walkers.
        GetGlobalTimer()->Update();
        scene->Update();
        controller->Update();
        for (auto& crosswalk : crosswalks)
            crosswalk->UpdateLanes();
    }
    // Steps until the Lua condition holds; false after the limit.
    bool StepUntil(const std::string& condition, int limit = 3000)
    {
        for (int i = 0; i < limit; ++i) {
            // The condition is checked before each step, so a condition that already holds returns
            // true without stepping. The default limit of 3000 frames is 300 s of scene time.
            if (Lua("return " + condition) == "true")
                return true;
            Step();
        }
        return false;
    }
    // The result of a chunk, as text.
    std::string Lua(const std::string& chunk)
    {
        // Wrapping the chunk in a function lets it use return. tostring turns the result into text
        // ("true", "nil", "8"). An error becomes "error: ..." and never equals an expected value.
        const std::string error = RunLua(L(), "Probe = tostring((function() " + chunk + " end)())");
        return error.empty() ? GlobalString(L(), "Probe") : "error: " + error;
    }
    // std::stof throws when the result is not a number, for example an "error: ..." text, and the
    // exception fails the test.
    float Number(const std::string& expression) { return std::stof(Lua("return " + expression)); }
    // Distance on the ground from the first walker to a scene object.
    float DistanceTo(const std::string& object)
    {
        // This is the length of the full position difference; markers and walkers share the height
        // kGround.
        return Number("(AllPeopleList[1]:GetPosition() - MainScene:GetObject('" + object +
                      "'):GetPosition()):length()");
    }

    TuningControl tuning;
    MessageLog messages;
    lua_Proxy::ListenerLink link;
    std::vector<std::unique_ptr<Crosswalk>> crosswalks;
};

// People groups of the tests: one walker per entry, of the model given.
std::string Groups(std::initializer_list<const char*> models)
{
    std::string text = "PeopleGroups = {\n";
    for (const char* model : models)
        text += std::string("  {Models = {{'") + model + "', 1}}, Walking = 1, Static = 0},\n";
    return text + "}\n";
}

TEST_F(CityWalkers, SeededWalkKeepsZonesDoorsAndCrosswalksConsistent)
{
    LogWatch log;
    ASSERT_TRUE(StartCity(R"(
PeopleGroups = {
  {Models = {{'Unit_adult_m_summer_01_01', 3}}, Walking = 3, Static = 0},
  {Models = {{'Unit_teen_f_summer_01_01', 2}}, Walking = 3, Static = 0},
  {Models = {{'Unit_child_m_summer_01_01', 3}}, Walking = 2, Static = 0},
}
-- How long each chosen door had rested, and who talked with whom.
DoorRests, Talks = {}, {}
local chooseDoor = ChooseDoor
function ChooseDoor(zone)
  local door = chooseDoor(zone)
  if door then table.insert(DoorRests, Proxy:GetTime() - door.LastUsed) end
  return door
end
local talk = Talk
function Talk(unit)
  local d = PeopleTalkData[unit]
  local other = d.Requested and d.Partner or d.Candidate
  table.insert(Talks, {People[unit].Model == People[other].Model, People[unit].Kid or People[other].Kid})
  return talk(unit)
end
)")) << log.Text();
    // Eight walkers: 3 + 3 + 2 from the Walking counts of the three groups.
    EXPECT_EQ(Lua("return #AllPeopleList"), "8");
    EXPECT_EQ(Lua("return #Zones[1].Doors .. ' ' .. #Zones[1].Portals .. ' ' .. #Zones[1].POIs"), "3 2 2")
        << "North: doors 20, 28, 6; crosswalk 1's lanes 3 and 4; two points";

    Crosswalk& lit = *crosswalks[0];
    for (int frame = 0; frame < 3000; ++frame) {
        // The light changes every 100 frames (10 s): frames 0 to 99 are green, 100 to 199 red, and
        // so on. Only Crosswalk_01 is driven.
        lit.m_nLight = (frame / 100) % 2 ? Crosswalk::kLightRed : Crosswalk::kLightGreen;
        Step();
        // Every frame, each zone's count must stay between 0 and its Max.
        const std::string counts = Lua(R"(
            for _, z in ipairs(Zones) do
              if z.Count < 0 or z.Count > z.Max then return z.Name .. ' holds ' .. z.Count end
            end
            return 'ok')");
        ASSERT_EQ(counts, "ok") << "frame " << frame;
        for (auto& crosswalk : crosswalks) {
            for (const CrosswalkLane& lane : crosswalk->m_Lanes) {
                if (lane.bOccupied) {
                    ASSERT_NE(crosswalk->GetState(), Crosswalk::kCarsPass) << "cars pass an occupied lane";
                }
            }
        }
    }

    // Returns the rest time (a number) if any rest was DoorUseInterval or shorter. Otherwise it
    // returns whether any door was chosen at all, so "true" needs both conditions.
    EXPECT_EQ(Lua("for _, r in ipairs(DoorRests) do if r <= DoorUseInterval then return r end end "
                  "return #DoorRests > 0"),
              "true")
        << "a door rested no more than 3 s when chosen, or no door was chosen";
    // Each Talks entry records whether the pair shared a model and whether either was a kid;
    // either one makes a bad pair.
    EXPECT_EQ(Lua("for _, t in ipairs(Talks) do if t[1] or t[2] then return 'bad pair' end end return 'ok'"), "ok");

    // Per lane: occupied, released, occupied, ... (the last one may still be on its way).
    std::map<std::string, std::vector<bool>> lanes;
    for (const std::string& m : messages.messages) {
        const bool occupied = m.rfind("Crosswalk occupied: ", 0) == 0;
        ASSERT_TRUE(occupied || m.rfind("Crosswalk released: ", 0) == 0) << m;
        // The lane's name is the text after ": ", for example "Crosswalk_01_01_in".
        lanes[m.substr(m.find(": ") + 2)].push_back(occupied);
    }
    EXPECT_FALSE(lanes.empty()) << "nobody crossed";
    for (const auto& [lane, sequence] : lanes)
        for (size_t i = 0; i < sequence.size(); ++i)
            EXPECT_EQ(sequence[i], i % 2 == 0) << lane << " message " << i;

    EXPECT_FALSE(log.Has("Error in ")) << log.Text();
    EXPECT_FALSE(log.Has("Error while updating units")) << log.Text();
    EXPECT_FALSE(log.Has("Script error")) << log.Text();
}

TEST_F(CityWalkers, SetUpStartsPeopleAtPointsUpToEachZonesRoomOnMeshesOfTheirOwn)
{
    ASSERT_TRUE(StartCity(R"(
PeopleGroups = {{Models = {{'Unit_adult_m_summer_01_01', 3}, {'Unit_teen_f_summer_01_01', 2}}, Walking = 9, Static = 0}}
)"));
    // North and Center take two each (their points), South one: 5 start at points, 4 come out of doors.
    EXPECT_EQ(Lua("local n = 0 for _, u in ipairs(AllPeopleList) do if People[u].StartPOI then n = n + 1 end end "
                  "return n .. ' ' .. Zones[1].Count .. ' ' .. Zones[2].Count .. ' ' .. Zones[3].Count"),
              "5 2 2 1");
    EXPECT_EQ(Lua("local seen = {} for _, u in ipairs(AllPeopleList) do local p = People[u] "
                  "if seen[p.Mesh] or p.Mesh:sub(1, #p.Model) ~= p.Model then return p.Mesh end seen[p.Mesh] = true "
                  "end return 'ok'"),
              "ok")
        << "every walker has a mesh of its own, its model's or a copy of it";
}

TEST_F(CityWalkers, PrivateDoorOpensOrRefusesAfterKnocking)
{
    struct Case {
        const char* coins;  // the coin throws, in order
        bool enters;
    };
    // Each case lists the coin throws in order; Coin pops them one by one, and "#Coins" being 0
    // proves every throw was used.
    const Case cases[] = {{"true", true}, {"false, false", true}, {"false, true", false}};
    for (const Case& c : cases) {
        // Resetting the controller before restarting gives each case a fresh set of people.
        controller.reset();
        ASSERT_TRUE(StartCity(Groups({kModels[0]}) + "Coins = {" + c.coins + R"(}
function Coin() return table.remove(Coins, 1) end
function Unit:UnitAI()
  PeopleTalkData[self].Busy = false
  Entered = self:WalkIntoDoor(Zones[1].Doors[1])
  Done = true
  self:DoNothing()
end
)"));
        ASSERT_TRUE(StepUntil("Done == true")) << c.coins << ": timed out";
        EXPECT_EQ(Lua("return Entered"), c.enters ? "true" : "false") << c.coins;
        EXPECT_LT(DistanceTo(c.enters ? "In_Dummy20" : "Out_Dummy20"), 0.05f) << c.coins;
        EXPECT_EQ(Lua("return PeopleTalkData[AllPeopleList[1]].Busy"), c.enters ? "true" : "false")
            << c.coins << ": a refused person is free to choose again";
        EXPECT_EQ(Lua("return #Coins"), "0") << c.coins;
    }
}

TEST_F(CityWalkers, CrossingWaitsForTheOutMarkerAndAnnouncesBothEnds)
{
    ASSERT_TRUE(StartCity(Groups({kModels[0]}) + R"(
function Unit:UnitAI()
  PeopleTalkData[self].Busy = false
  local portal = Zones[2].Portals[1]
  local p = portal.InDummy:GetPosition()
  self:ForceSetPosition(p[1], p[2], p[3])
  Reached = self:GoThroughPortal(portal).Name
  self:DoNothing()
end
)"));
    Crosswalk& crosswalk = *crosswalks[0];
    crosswalk.m_nLight = Crosswalk::kLightGreen;
    // 100 frames (10 s) of green for the cars: the walker must wait at the _in marker and ask for
    // the lane.
    for (int i = 0; i < 100; ++i)
        Step();
    EXPECT_EQ(Lua("return Reached"), "nil");
    EXPECT_LT(DistanceTo("Crosswalk_01_01_in"), 0.05f) << "crossed while the cars had green";
    EXPECT_EQ(messages.messages, std::vector<std::string>{"Crosswalk occupied: Crosswalk_01_01_in"});
    EXPECT_TRUE(crosswalk.m_Lanes[0].bRequested);

    crosswalk.m_nLight = Crosswalk::kLightRed;
    ASSERT_TRUE(StepUntil("Reached ~= nil")) << "timed out crossing";
    EXPECT_EQ(Lua("return Reached"), "North");
    EXPECT_LT(DistanceTo("Crosswalk_01_01_out"), 0.05f);
    EXPECT_EQ(messages.messages, (std::vector<std::string>{"Crosswalk occupied: Crosswalk_01_01_in",
                                                           "Crosswalk released: Crosswalk_01_01_in"}));
    EXPECT_FALSE(crosswalk.m_Lanes[0].bOccupied);
    EXPECT_EQ(Lua("return Zones[2].Portals[1].Occupied"), "false");
}

TEST_F(CityWalkers, OnlyAdultsOfDifferentModelsFacingEachOtherTalk)
{
    struct Case {
        const char* what;
        std::string groups;
        float gap;
        bool facing;
        bool talk;
    };
    const Case cases[] = {
        {"two models face to face", Groups({kModels[0], kModels[1]}), 0.8f, true, true},
        {"too far apart", Groups({kModels[0], kModels[1]}), 1.5f, true, false},
        {"back to back", Groups({kModels[0], kModels[1]}), 0.8f, false, false},
        {"one model twice", Groups({kModels[0], kModels[0]}), 0.8f, true, false},
        {"a kid", Groups({kModels[0], kModels[2]}), 0.8f, true, false},
    };
    for (const Case& c : cases) {
        controller.reset();
        // The gap is split around x 5. With a gap of 0.8, the walker with Index 0 stands at 4.6
        // and, when facing, looks at 5 + (-1)(-1)3 = 8, toward the other. With look "1" it looks
        // at 2, away from the other.
        const std::string gap = std::to_string(c.gap / 2), look = c.facing ? "-1" : "1";
        ASSERT_TRUE(StartCity(c.groups + R"(
function Unit:UnitAI()
  local talk, side = PeopleTalkData[self], People[self].Index == 0 and -1 or 1
  talk.Busy, talk.LastTalkTime = false, -100
  AddEvent(self, WantsToTalk, Talk)
  self:ForceSetPosition(5 + side * )" + gap + R"(, 5, 4.5)
  self:TurnToPositionAtOnce(5 + side * )" + look + R"( * 3, 5, 4.5)
  while true do self:Continue() end
end
)")) << c.what;
        // 30 frames is 3 s to start talking. Cases that should not talk stop here.
        const bool started = StepUntil("PeopleTalkData[AllPeopleList[1]].Partner ~= nil", 30);
        EXPECT_EQ(started, c.talk) << c.what;
        if (!started)
            continue;
        ASSERT_TRUE(StepUntil("PeopleTalkData[AllPeopleList[2]].Partner == AllPeopleList[1]", 30)) << c.what;
        ASSERT_TRUE(StepUntil("not PeopleTalkData[AllPeopleList[1]].Busy and not PeopleTalkData[AllPeopleList[2]].Busy",
                              200))
            << c.what << ": the talk never ended";
        EXPECT_EQ(Lua("return PeopleTalkData[AllPeopleList[1]].LastPartner == AllPeopleList[2] and "
                      "PeopleTalkData[AllPeopleList[2]].LastPartner == AllPeopleList[1]"),
                  "true");
        // LastTalkTime must not lie in the future.
        EXPECT_EQ(Lua("local d = PeopleTalkData[AllPeopleList[1]] return d.LastTalkTime - Proxy:GetTime() <= 0"),
                  "true");
        // Five more seconds without a new talk with the same partner.
        for (int i = 0; i < 50; ++i)
            Step();
        EXPECT_EQ(Lua("return PeopleTalkData[AllPeopleList[1]].Busy"), "false")
            << c.what << ": talked again straight away";
    }
}

TEST_F(CityWalkers, ScriptErrorShowsTheSurfaceScriptLines)
{
    LogWatch log;
    // "Zones = 5" replaces the zone table with a number, so Init fails. The log then shows the
    // failing line of the surface script, marked "<<<---".
    EXPECT_FALSE(StartCity("Zones = 5\n"));
    EXPECT_TRUE(log.Has("Error in UnitManager:Init()\n")) << log.Text();
    EXPECT_TRUE(log.Has("for _, zone in ipairs(Zones) do <<<---")) << log.Text();
}

}  // namespace
