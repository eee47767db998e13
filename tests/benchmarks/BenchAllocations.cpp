#include "BenchSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Counting replacements of the global allocator, for the programs that link this file.
namespace {

std::atomic<size_t> g_Allocations{0};

}  // namespace

void* operator new(size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace bench {

Allocations::Allocations() : m_start(g_Allocations.load()) {}

void Allocations::Report(benchmark::State& state) const
{
    const double count = static_cast<double>(g_Allocations.load() - m_start);
    state.counters["allocs/iter"] = benchmark::Counter(count, benchmark::Counter::kAvgIterations);
}

}  // namespace bench
