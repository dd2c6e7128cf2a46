#include "harness/counting_allocator.h"

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

// Every benchmark binary links this file. It counts at the C heap, so the
// figures include what C libraries (HDF5, FFTW, Qt's C parts) allocate, and
// every operator new, which the standard library builds on malloc. The
// functions below take the place of the C library's own names in the
// executable and hand the work to glibc's implementation. A sanitized build
// keeps the sanitizer's allocator and counts nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVARA_BENCH_COUNTS_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELVARA_BENCH_COUNTS_HEAP 0
#endif
#endif
#ifndef KELVARA_BENCH_COUNTS_HEAP
#define KELVARA_BENCH_COUNTS_HEAP 1
#endif

namespace kelvara::bench {
namespace {

std::atomic<std::int64_t> g_allocations{0};
std::atomic<std::int64_t> g_bytes{0};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

}  // namespace

void note_live(void* p) noexcept;
void note_allocation(void* p) noexcept;
void note_release(void* p) noexcept;

// Adds a block to the live bytes without counting an allocation.
void note_live(void* p) noexcept {
    if (p == nullptr) return;
    const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void note_allocation(void* p) noexcept {
    if (p == nullptr) return;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    note_live(p);
}

void note_release(void* p) noexcept {
    if (p == nullptr) return;
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

bool counts_heap() { return KELVARA_BENCH_COUNTS_HEAP != 0; }

HeapCounters heap_counters() {
    HeapCounters c;
    c.allocations = g_allocations.load(std::memory_order_relaxed);
    c.bytes = g_bytes.load(std::memory_order_relaxed);
    c.peak_live = g_peak.load(std::memory_order_relaxed);
    c.minor_faults = minor_page_faults();
    return c;
}

void reset_peak() { g_peak.store(g_live.load(std::memory_order_relaxed), std::memory_order_relaxed); }

std::int64_t minor_page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

}  // namespace kelvara::bench

#if KELVARA_BENCH_COUNTS_HEAP
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    void* p = __libc_malloc(size);
    kelvara::bench::note_allocation(p);
    return p;
}

void* calloc(std::size_t count, std::size_t size) {
    void* p = __libc_calloc(count, size);
    kelvara::bench::note_allocation(p);
    return p;
}

void* realloc(void* old, std::size_t size) {
    // A move counts as an allocation; a resize in place does not.
    kelvara::bench::note_release(old);
    void* p = __libc_realloc(old, size);
    if (p == nullptr) {
        // Failed: the old block stands (a zero size freed it instead).
        if (size != 0) kelvara::bench::note_live(old);
    } else if (p == old) {
        kelvara::bench::note_live(p);
    } else {
        kelvara::bench::note_allocation(p);
    }
    return p;
}

void free(void* p) {
    kelvara::bench::note_release(p);
    __libc_free(p);
}

void* memalign(std::size_t align, std::size_t size) {
    void* p = __libc_memalign(align, size);
    kelvara::bench::note_allocation(p);
    return p;
}

void* aligned_alloc(std::size_t align, std::size_t size) { return memalign(align, size); }

int posix_memalign(void** out, std::size_t align, std::size_t size) {
    if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
    void* p = memalign(align, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(std::size_t size) {
    void* p = __libc_valloc(size);
    kelvara::bench::note_allocation(p);
    return p;
}

void* pvalloc(std::size_t size) {
    void* p = __libc_pvalloc(size);
    kelvara::bench::note_allocation(p);
    return p;
}
}
#endif
