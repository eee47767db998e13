// The generated city's people with the shipped scripts, in the scene application on the recording
// device: the set-up of "Init units" (timed from the log's time stamps of a whole scene start), one
// 1/30 s frame of the people (every unit controller, then both fade controllers), and the object
// tree's part of a frame: two whole walks (/0) against the frame's walk and its second pass (/1).

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Timer.h"
#include "scenery/Vellmoor.h"
#include "scenery/people/UnitController.h"
#include "scenery/people/UnitManager.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace {

class BenchCity : public Vellmoor {
public:
    BenchCity() : Vellmoor("") { SetUseRecordingDevice(true); }
    std::string GetDiskStoragePath() override { return std::string(VELLMOOR_CITY_DIR) + "/"; }
};

// Milliseconds of the day of a log line's stamp "hh:mm:ss:mmmm - ".
double StampMs(const std::string& line)
{
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(line.c_str(), "%d:%d:%d:%d", &h, &m, &s, &ms) != 4)
        return -1;
    return ((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms;
}

// Time from the line holding `from` to the next line holding `to`; -1 when either is missing.
double LoggedSpanMs(const std::string& log, const std::string& from, const std::string& to)
{
    std::istringstream lines(log);
    double start = -1;
    for (std::string line; std::getline(lines, line);) {
        if (start < 0 && line.find(from) != std::string::npos)
            start = StampMs(line);
        else if (start >= 0 && line.find(to) != std::string::npos)
            return StampMs(line) - start;
    }
    return -1;
}

size_t PeopleCount(const BenchCity& city)
{
    size_t count = 0;
    if (city.m_pUnitController && city.m_pUnitController->GetManager())
        count += city.m_pUnitController->GetManager()->GetUnits().size();
    for (const auto& controller : city.m_EnclosedUnitControllers)
        if (controller->GetManager())
            count += controller->GetManager()->GetUnits().size();
    return count;
}

struct TestingClock {
    TestingClock()
    {
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(1.0f / 30.0f);
    }
};

// The city, started once for the process; null when the start failed.
BenchCity* TheCity()
{
    static TestingClock clock;
    static BenchCity* city = [] {
        auto* c = new BenchCity();
        if (c->Create(nullptr) == S_OK)
            return c;
        const std::string log = g_Log.GetText();
        std::fprintf(stderr, "%s\n", log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
        return static_cast<BenchCity*>(nullptr);
    }();
    return city;
}

void BM_InitUnits(benchmark::State& state)
{
    const size_t logStart = g_Log.Position();
    for (auto _ : state)
        benchmark::DoNotOptimize(TheCity());
    if (!TheCity()) {
        state.SkipWithError("the scene did not start");
        return;
    }
    const std::string log = g_Log.TextSince(logStart);
    const double initUnits = LoggedSpanMs(log, "Init units", "Init shadow volumes");
    if (initUnits < 0) {
        state.SkipWithError("no \"Init units\" in the log");
        return;
    }
    state.counters["init_units_ms"] = initUnits;
    state.counters["people"] = double(PeopleCount(*TheCity()));
}
// One scene start: the set-up runs once per process.
BENCHMARK(BM_InitUnits)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeopleFrame(benchmark::State& state)
{
    if (!TheCity()) {
        state.SkipWithError("the scene did not start");
        return;
    }
    BenchCity& city = *TheCity();
    // Ten seconds first, so the walkers are out of their doors and on their ways.
    for (int i = 0; i < 300; ++i) {
        GetGlobalTimer()->Update();
        city.UpdateUnits();
    }
    bench::PageFaults faults;
    for (auto _ : state) {
        GetGlobalTimer()->Update();
        city.UpdateUnits();
    }
    faults.Report(state);
    state.counters["people"] = double(PeopleCount(city));
}
BENCHMARK(BM_PeopleFrame)->Unit(benchmark::kMicrosecond);

void BM_ObjectTreeFrame(benchmark::State& state)
{
    if (!TheCity()) {
        state.SkipWithError("the scene did not start");
        return;
    }
    Scene& scene = *TheCity()->m_pMainScene;
    const bool frameWalk = state.range(0) == 1;
    bench::PageFaults faults;
    for (auto _ : state) {
        GetGlobalTimer()->Update();
        if (frameWalk)
            scene.WalkFrame();
        else
            scene.m_pRoot->Update();
        scene.Update();
    }
    faults.Report(state);
}
BENCHMARK(BM_ObjectTreeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
