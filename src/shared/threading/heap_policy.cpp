#include "shared/threading/heap_policy.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace kelvara {

void keep_freed_memory() noexcept {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // Setting either value also stops the allocator from adjusting them on
    // its own.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace kelvara
