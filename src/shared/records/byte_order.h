/*
 * Converts between a number and its little-endian bytes by way of an unsigned integer of matching
 * size. Copying with memcpy avoids alignment and aliasing trouble, and the swap is compiled in
 * just for big-endian hosts.
 */
#pragma once
// Little-endian loads and stores of fixed-width numbers at unaligned places.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kelvara {

namespace detail {
template <typename T>
using UnsignedOfSize =
    std::conditional_t<sizeof(T) == 1, std::uint8_t,
                       std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                          std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

// A single byte has no order, so the last branch returns it as it is.
template <typename U>
inline U swap_bytes(U v) {
    if constexpr (sizeof(U) == 2) return __builtin_bswap16(v);
    else if constexpr (sizeof(U) == 4) return __builtin_bswap32(v);
    else if constexpr (sizeof(U) == 8) return __builtin_bswap64(v);
    else return v;
}
}  // namespace detail

// The caller must provide sizeof(T) writable bytes at `dst`. A uint32_t 0x11223344 is stored as 44
// 33 22 11.
template <typename T>
inline void store_le(void* dst, T value) {
    static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) <= 8));
    using U = detail::UnsignedOfSize<T>;
    U bits;
    std::memcpy(&bits, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) bits = detail::swap_bytes(bits);
    std::memcpy(dst, &bits, sizeof(T));
}

// The inverse of store_le; sizeof(T) bytes must be readable at `src`.
template <typename T>
inline T load_le(const void* src) {
    static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) <= 8));
    using U = detail::UnsignedOfSize<T>;
    U bits;
    std::memcpy(&bits, src, sizeof(T));
    // Swaps the integer, not the T, so a float never has to hold a reversed bit pattern, which
    // could be altered on the way.
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) bits = detail::swap_bytes(bits);
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}

}  // namespace kelvara
