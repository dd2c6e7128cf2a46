#pragma once
// Asks the operating system to back a large buffer with large pages where it
// can: filling hundreds of megabytes then costs a few hundred page faults
// instead of tens of thousands, and random lookups miss the address
// translation caches far less. Only a hint: buffers below a few megabytes,
// systems without the feature and refusals leave everything as it was.
#include <cstddef>

namespace kelvara {

// Buffers from this size up are advised.
inline constexpr std::size_t LARGE_PAGE_ADVICE_BYTES = std::size_t{4} << 20;

// Advises the whole large pages inside [data, data + bytes). Never fails.
void advise_large_pages(const void* data, std::size_t bytes) noexcept;

}  // namespace kelvara
