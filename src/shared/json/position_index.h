#pragma once
// A flat hash index over the positions of a list of keys kept elsewhere
// (open addressing, linear probing). The index stores no keys: each slot
// holds the upper half of a key's hash and the key's position, and the owner
// answers whether the key at a position is the one looked for. Maps that keep
// their items in a plain vector in insertion order use it for lookups, so a
// large map stays fast and cheap to fill.
#include "shared/threading/large_pages.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kelvara {

// Spreads a hash over all its bits. std::hash of an integer is the integer
// itself, so keys sharing their low bits (0x1000, 0x2000, ...) would otherwise
// crowd into the same part of the table.
inline std::size_t mix_hash(std::uint64_t h) {
    h ^= h >> 32;
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
}

class PositionIndex {
public:
    // The most keys an index can hold: positions are stored as 32-bit
    // numbers, one of them marking an empty slot.
    static constexpr std::size_t MAX_KEYS = UINT32_MAX - 1;

    bool empty() const { return slots_.empty(); }
    void clear() { slots_.clear(); }

    // Fetches the slot `hash` starts at ahead of its lookup, so that filling a
    // map too large for the caches keeps several memory reads in flight.
    void prefetch(std::size_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)], 1);
    }

    // The position whose key has `hash` and for which `is_key(position)` is
    // true, or absent.
    template <typename IsKey>
    std::optional<std::size_t> find(std::size_t hash, IsKey&& is_key) const {
        if (slots_.empty()) return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.position == 0) return std::nullopt;
            if (slot.tag == tag_of(hash) && is_key(slot.position - 1)) return slot.position - 1;
        }
    }

    // Indexes the newest key, at `position` (the list now holds position + 1
    // keys), keeping the table at most half full; `hash_at(i)` gives the hash
    // of the key at i when the table has to grow. Throws std::length_error
    // past MAX_KEYS (`what` names the map); the index is then unchanged.
    template <typename HashAt>
    void add(std::size_t hash, std::size_t position, HashAt&& hash_at, const char* what) {
        const std::size_t count = position + 1;
        if (count > MAX_KEYS) throw std::length_error(what);
        if (count * 2 > slots_.size()) {
            rebuild(count, count, hash_at);
            return;
        }
        place(hash, position);
    }

    // Makes room for `n` keys, so that adding them rehashes nothing; the list
    // holds `count` keys now.
    template <typename HashAt>
    void reserve(std::size_t n, std::size_t count, HashAt&& hash_at) {
        if (n * 2 > slots_.size()) rebuild(n, count, hash_at);
    }

    // Indexes the list's `count` keys again from scratch, in a table with
    // room for at least `room` keys.
    template <typename HashAt>
    void rebuild(std::size_t room, std::size_t count, HashAt&& hash_at) {
        std::size_t capacity = 16;
        while (capacity < room * 2) capacity *= 2;
        std::vector<Slot> fresh;
        fresh.reserve(capacity);
        advise_large_pages(fresh.data(), capacity * sizeof(Slot));
        fresh.resize(capacity);
        slots_.swap(fresh);
        for (std::size_t i = 0; i < count; ++i) place(hash_at(i), i);
    }

private:
    // One slot: the upper half of the key's hash and its position + 1 (0
    // marks an empty slot). Eight bytes, so that the table of a large map
    // stays small enough for the caches.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t position = 0;
    };
    static std::uint32_t tag_of(std::size_t hash) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    }
    void place(std::size_t hash, std::size_t position) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i].position != 0) i = (i + 1) & mask;
        slots_[i] = Slot{tag_of(hash), static_cast<std::uint32_t>(position + 1)};
    }

    std::vector<Slot> slots_;  // power-of-two size, empty until the first key
};

}  // namespace kelvara
