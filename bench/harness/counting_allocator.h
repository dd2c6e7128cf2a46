#pragma once
// Heap and page-fault counters for the benchmarks. Every benchmark binary
// replaces the global allocation functions with counting ones (the
// replacement lives in counting_allocator.cpp, linked into each of them), so
// a benchmark can say how many allocations and fresh pages one unit of its
// work costs.
#include <cstdint>

namespace kelvara::bench {

struct HeapCounters {
    std::int64_t allocations = 0;   // calls that returned memory
    std::int64_t bytes = 0;         // bytes handed out by those calls
    std::int64_t peak_live = 0;     // highest live byte count since the last reset_peak()
    std::int64_t minor_faults = 0;  // the process's minor page faults so far
};

// A consistent-enough reading of the counters (each one is read atomically;
// allocations on other threads may land between the reads).
HeapCounters heap_counters();

// False in a sanitized build, which keeps the sanitizer's allocator: the
// heap counters then stay at zero.
bool counts_heap();

// Starts a new peak from the bytes live now.
void reset_peak();

// The process's minor page faults so far (every thread).
std::int64_t minor_page_faults();

}  // namespace kelvara::bench
