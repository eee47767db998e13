// Loading a tuning file the size of the renderer's (about 15,000 lines).

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Utils/TuningControl.h"

namespace {

// Lines of every kind the tuning file holds: plain, ranged with precision, int, bool, labelled,
// arrays, unused, comments and expand lines, under a few levels of branches.
std::string MakeTuningText(int lines)
{
    std::string text;
    char line[256];
    for (int i = 0; i < lines; ++i) {
        const int group = i / 600, sub = i / 40 % 15, param = i % 40;
        // The '#' prefix is used only by the case 1 and case 2 lines, and only where i % 7 == 0.
        const char* unused = i % 7 == 0 ? "#" : "";
        switch (i % 8) {
        case 0:
            std::snprintf(line, sizeof line, "; comment %d\n", i);
            break;
        case 1:
            std::snprintf(line, sizeof line, "%sGroup%d.Sub%d.Param%d %.10f 0.0099999998 <0.0000000000, 1.0000000000> (-3)\n",
                          unused, group, sub, param, i * 0.001);
            break;
        case 2:
            std::snprintf(line, sizeof line, "%sGroup%d.Sub%d.Count%d %d.0000000000 (int)\n", unused, group, sub, param, i);
            break;
        case 3:
            std::snprintf(line, sizeof line, "Group%d.Sub%d.Flag%d %d.0000000000 (bool)\n", group, sub, param, i % 2);
            break;
        case 4:
            std::snprintf(line, sizeof line,
                          "Group%d.Sub%d.Mode%d 1.0000000000 {NONE = 0.000000} {EXP = 1.000000} {EXP2 = 2.000000}\n",
                          group, sub, param);
            break;
        case 5:
            std::snprintf(line, sizeof line, "Group%d.Sub%d.List%d[] 1.0000000000; 2.0000000000; 3.5000000000\n", group,
                          sub, param);
            break;
        case 6:
            // %% prints a single '%', so the line starts with % followed by a branch name.
            std::snprintf(line, sizeof line, "%%Group%d.Sub%d \n", group, sub);
            break;
        default:
            std::snprintf(line, sizeof line, "Group%d.Sub%d.Value%d %.10f 10.0000000000\n", group, sub, param, i * 0.5);
            break;
        }
        text += line;
    }
    return text;
}

void BM_LoadTuningFile(benchmark::State& state)
{
    // The text is built once per run, outside the timed loop, at the line count given by the
    // argument.
    const std::string text = MakeTuningText(static_cast<int>(state.range(0)));
    const bench::PageFaults faults;
    for (auto _ : state) {
        // A fresh TuningControl each iteration means every load starts from an empty state.
        TuningControl tuning;
        benchmark::DoNotOptimize(tuning.LoadFromText(text));
    }
    faults.Report(state);
    // Items are lines, so the items rate reads as lines loaded per second, alongside the bytes
    // rate below.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadTuningFile)->Arg(15000)->Unit(benchmark::kMillisecond);

}  // namespace
