#pragma once
// Shared by every benchmark program. Linking BenchSupport.cpp sets the allocator as the renderer
// sets it on a CPU renderer: freed heap memory stays in the process, so an iteration does not pay
// for pages the previous one gave back (on a loaded machine a first touch costs ~15 us); blocks
// larger than glibc's mmap ceiling (a 50,000-object pack's vertex pool) stay in the heap too. Set
// VELLMOOR_BENCH_DEFAULT_HEAP=1 to measure with glibc's defaults instead.

#include <benchmark/benchmark.h>

#include <cstddef>

namespace bench {

// Minor page faults from construction to Report, given per iteration as "faults/iter".
class PageFaults {
public:
    PageFaults();
    void Report(benchmark::State& state) const;

private:
    long m_start;
};

// Heap allocations (operator new) from construction to Report, given per iteration as "allocs/iter".
// Only in programs that link vellmoor_bench_allocations (it replaces the global operator new).
class Allocations {
public:
    Allocations();
    void Report(benchmark::State& state) const;

private:
    size_t m_start;
};

}  // namespace bench
