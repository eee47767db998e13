// The people of the city at their full number: 340 units, 317 on a 500 x 500 walk surface and 23
// on two 100 x 100 ones, each walking to a random place nearby, turning there and walking on,
// driven by their coroutines. One iteration is one 1/30 s frame of every surface's people (no
// skinning, no drawing). Arguments: the run budget on (interpreted Lua) or off (LuaJIT compiles),
// the alternative collision switch, and whether the script animates them (a walk clip following the
// speed, blended to a standing clip on arrival and back).

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Scene/Scene.h"
#include "Utils/BufferManager.h"
#include "Utils/Timer.h"
#include "platform/d3d9/RecordingDevice.h"
#include "platform/system/CrtRand.h"
#include "scenery/people/PathFindingSwitch.h"
#include "scenery/people/UnitController.h"
#include "scenery/people/UnitManager.h"
#include "tests/support/BytesStorage.h"
#include "tests/support/SilentRecordingDevice.h"
#include "tools/packwriter/PackWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PackWriter;

// One square walk surface: its low corner (x, y), its side length, its grid cells per side, and
// how many units walk on it.
struct Surface {
    const char* object;
    float x, y, side;
    int cells;
    int units;
};
// Each grid cell is 2 units wide (500 / 250 and 100 / 50), and the unit counts add up to 317 + 12
// + 11 = 340.
const Surface kSurfaces[] = {
    {"Big_walk_01", 0.0f, 0.0f, 500.0f, 250, 317},
    {"Small_walk_01", 1000.0f, 0.0f, 100.0f, 50, 12},
    {"Small_walk_02", 1200.0f, 0.0f, 100.0f, 50, 11},
};

std::string CityPack()
{
    PackBuilder pack;
    pack.AddMaterial({.name = "Ground"});
    pack.AddMaterial({.name = "Skin"});
    for (const Surface& s : kSurfaces)
        pack.AddGeomObject(
            {.object = {.name = s.object, .keys = {Key{0, Translation(s.x + s.side / 2, s.y + s.side / 2, -0.5f)}}},
             .frames = {{.meshes = {MakeBox("Ground", ScenePack::kFvfPositionNormalTex1, {s.side / 2, s.side / 2, 0.5f})}}}});
    // The model's clips: keys every 100 ms over 2 s, the first second walking, the second standing.
    std::vector<Key> dummyKeys, bodyKeys;
    // 21 keys, from t = 0 to 2000; the body's height rises from 0.9 and drops back every 500 ms,
    // so at t = 300 it is 0.93.
    for (int t = 0; t <= 2000; t += 100) {
        dummyKeys.push_back(Key{t, Translation(1, 1, 0)});
        bodyKeys.push_back(Key{t, Translation(0, 0, 0.9f + 0.05f * float(t % 500) / 500)});
    }
    pack.AddGeomObject({.object = {.name = "M_dummy", .keys = dummyKeys}});
    pack.AddGeomObject({.object = {.name = "M", .parent = "M_dummy", .keys = bodyKeys},
                        .frames = {{.meshes = {MakeBox("Skin", ScenePack::kFvfPositionNormalTex1, {0.3f, 0.3f, 0.9f})}}}});
    return pack.Serialize();
}

// Builds the Lua for one surface. Each unit picks a target within ±15 of its position, clamped one
// unit inside the square, follows the path one yield at a time until it arrives, then turns for at
// most 20 yields. For example, with x0 = 1000 and side 100, 1098 + 15 is clamped to 1099.
std::string SurfaceScript(const Surface& s, bool animated)
{
    // When animated is false, these strings are empty and the script is otherwise the same.
    const std::string walk = animated ? "    self:StartUnblockedAnimationBlending('Walk', -1, 0.2, true, false)\n" : "";
    const std::string stand = animated ? "    self:StartUnblockedAnimationBlending('Stand', -1, 0.2, true, false)\n" : "";
    const std::string clips = animated ? "    u:AddMatrixAnimation('Walk', 0, 30) u:AddMatrixAnimation('Stand', 30, 60)\n"
                                         "    u:AddSpeedDependentAnimation('Walk', 1.4)\n"
                                       : "";
    // std::to_string prints floats with six decimals, such as 1000.000000, which Lua reads as a
    // plain number.
    const std::string x0 = std::to_string(s.x), y0 = std::to_string(s.y), side = std::to_string(s.side);
    return "WidthCells = " + std::to_string(s.cells) + "\nHeightCells = " + std::to_string(s.cells) +
           "\nfunction lua_Proxy:Init() end\n"
           "local x0, y0, side = " + x0 + ", " + y0 + ", " + side + "\n"
           "local function Clamp(v, low) return math.min(math.max(v, low + 1), low + side - 1) end\n"
           "function Unit:Walk()\n"
           "  while true do\n"
           "    local p = self:GetPosition()\n"
           "    local x, y = Clamp(p[1] + math.random(-15, 15), x0), Clamp(p[2] + math.random(-15, 15), y0)\n" +
           walk +
           "    repeat self:FollowPath(x, y, 0) coroutine.yield() until self:OnPosition()\n" +
           stand +
           "    for i = 1, 20 do\n"
           "      if self:TurnToPosition(x + 3, y + 1, 0) then break end\n"
           "      coroutine.yield()\n"
           "    end\n"
           "  end\n"
           "end\n"
           "function UnitManager:Init()\n"
           "  for i = 1, " + std::to_string(s.units) + " do\n"
           "    local u = self:AddUnit('M_dummy', 'M', '_M', 'Walk')\n"
           "    u:ForceSetPosition(x0 + 2 + math.random() * (side - 4), y0 + 2 + math.random() * (side - 4), 0)\n" +
           clips +
           "  end\n"
           "end\n";
}

class People {
public:
    // The order matters: storages come before the effect manager, the seed and name counts are
    // reset so every instance starts alike, the pack and UnitUtil.lua exist before the scene
    // loads, and each script is added before its controller's Init reads it.
    People(bool budget, bool animated)
    {
        static Storage::CDiskStorage effects(VELLMOOR_SCENE_EFFECTS_DIR);
        Storage::CMainStorage::Get()->AddStorage(&m_Files, true);
        Storage::CMainStorage::Get()->AddStorage(&effects, true);
        EffectManager::GetInstance(Storage::CMainStorage::Get());
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(1.0f / 30.0f);
        GetGlobalTimer()->SetTime(0.0f);
        platform::system::CrtSrand(7);
        UnitManager::ResetNameUseCounts();
        m_Files.Add("People.sss", CityPack());
        m_Files.Add("UnitUtil.lua", "Vector = {}\n");
        m_Scene = std::make_unique<Scene>(Device());
        m_Scene->LoadScenePack("People.sss", nullptr);
        for (const Surface& s : kSurfaces) {
            const std::string script = std::string(s.object) + ".lua";
            m_Files.Add(script, SurfaceScript(s, animated));
            auto controller = std::make_unique<UnitController>();
            // A budget of 0 switches the run budget off for the budget-off runs.
            controller->SetRunBudget(budget ? kLuaDefaultRunBudget : 0);
            controller->Init(m_Scene.get(), nullptr, m_Scene->GetGeomObject(s.object), script);
            m_Controllers.push_back(std::move(controller));
        }
    }
    // Controllers go before the scene they were given, then the buffer manager singletons are
    // deleted, so the next instance builds fresh pools.
    ~People()
    {
        m_Controllers.clear();
        m_Scene.reset();
        CIndexBufferManager::DeleteInstance();
        CVertexBufferManager::DeleteInstance();
        Storage::CMainStorage::Get()->RemoveStorage(&m_Files);
        SetTimerMode(0);
    }
    // A controller that has no manager counts as zero units.
    size_t Units() const
    {
        size_t count = 0;
        for (const auto& controller : m_Controllers)
            count += controller->GetManager() ? controller->GetManager()->GetUnits().size() : 0;
        return count;
    }
    // The timer advances once per frame, then the controllers update in surface order.
    void Frame()
    {
        GetGlobalTimer()->Update();
        for (const auto& controller : m_Controllers)
            controller->Update();
    }

private:
    // Created on the first call and shared by every People instance in the process.
    static platform::d3d9::RecordingDevice* Device()
    {
        static platform::d3d9::RecordingDevice* device = testing_support::CreateSilentRecordingDevice(64, true);
        return device;
    }

    testing_support::BytesStorage m_Files;
    std::unique_ptr<Scene> m_Scene;
    std::vector<std::unique_ptr<UnitController>> m_Controllers;
};

void BM_People340(benchmark::State& state)
{
    const bool budget = state.range(0) != 0;
    // These globals are set before People is built, so the controllers see them from their first
    // update.
    Units::g_UseAltCollisionAlgorithm = state.range(1) != 0 ? 1.0f : 0.0f;
    Units::g_UseAltPathFindingAlgorithm = 1.0f;  // the shipped tuning's straightened paths
    People people(budget, state.range(2) != 0);
    // Any other total means that a controller or its script failed to start its units.
    if (people.Units() != 340) {
        state.SkipWithError("the people did not start");
        return;
    }
    // Ten seconds first, so the crowd is spread over its walks.
    for (int i = 0; i < 300; ++i)
        people.Frame();
    for (auto _ : state)
        people.Frame();
    state.counters["units"] = double(people.Units());
    Units::g_UseAltCollisionAlgorithm = 0.0f;
}
// Seven of the eight combinations; budget off with both the alternative collision and animation is
// not run.
BENCHMARK(BM_People340)
    ->ArgNames({"budget", "altCollision", "animated"})
    ->Args({1, 0, 0})
    ->Args({0, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 1})
    ->Args({0, 0, 1})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
