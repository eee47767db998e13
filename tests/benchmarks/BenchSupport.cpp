/*
 * Adjusts heap behaviour once at static start-up for benchmark programs, and reports each
 * iteration's minor page faults along with whether that heap setting took effect.
 */
#include "BenchSupport.h"

#include "platform/system/HeapTuning.h"

#include <cstdlib>

namespace bench {
namespace {

const bool g_heapKept = [] {
    // Setting the variable to '1' skips both calls, and KeepLargeBlocksInHeap runs only when
    // KeepFreedHeap succeeded.
    const char* keepDefault = std::getenv("VELLMOOR_BENCH_DEFAULT_HEAP");
    return !(keepDefault && *keepDefault == '1') && platform::system::KeepFreedHeap() &&
           platform::system::KeepLargeBlocksInHeap();
}();

}  // namespace

PageFaults::PageFaults() : m_start(platform::system::MinorPageFaults()) {}

void PageFaults::Report(benchmark::State& state) const
{
    const double faults = static_cast<double>(platform::system::MinorPageFaults() - m_start);
    state.counters["faults/iter"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
    state.counters["heap_kept"] = g_heapKept ? 1 : 0;
}

}  // namespace bench
