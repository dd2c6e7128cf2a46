#pragma once
// A map that keeps its keys in first-insertion order.
//
// Assigning to a key that is already present replaces its value in place and
// keeps its position; erasing a key and inserting it again puts it at the end.
// Lookups go through a flat hash index (open addressing over positions, keys
// stored once in the item list), so large maps stay fast and cheap to fill.
#include "shared/large_pages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <functional>
#include <utility>
#include <vector>

namespace kelvara {

template <typename K, typename V>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using iterator = typename std::vector<value_type>::iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> items) {
        for (const auto& [k, v] : items) insert_or_assign(k, v);
    }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // Makes room for `n` keys, so that filling the map moves and rehashes nothing.
    void reserve(std::size_t n) {
        items_.reserve(n);
        advise_large_pages(items_.data(), items_.capacity() * sizeof(value_type));
        if (n * 2 > slots_.size()) rebuild_index(n);
    }
    bool contains(const K& key) const { return locate(key).has_value(); }

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    // Values may be changed through these; keys must not be.
    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }

    // Pointer to the value of `key`, or null.
    const V* find(const K& key) const {
        auto pos = locate(key);
        return pos ? &items_[*pos].second : nullptr;
    }
    V* find(const K& key) {
        auto pos = locate(key);
        return pos ? &items_[*pos].second : nullptr;
    }
    std::optional<V> get(const K& key) const {
        const V* v = find(key);
        return v ? std::optional<V>(*v) : std::nullopt;
    }
    // Position of `key` in insertion order, or absent.
    std::optional<std::size_t> position(const K& key) const { return locate(key); }

    // Sets the value; a new key goes to the end, a present key keeps its place.
    // The key must not refer into the value being moved in: in
    // `m.insert_or_assign(s.name, std::move(s))` the value is moved before the
    // body runs and the key reads empty. Copy such a key into a local first.
    void insert_or_assign(const K& key, V value) {
        const std::size_t hash = hasher{}(key);
        if (auto pos = locate(key, hash)) {
            items_[*pos].second = std::move(value);
            return;
        }
        items_.emplace_back(key, std::move(value));
        index_new_item(hash);
    }
    // insert_or_assign of every item in turn (same result, same order), moving
    // the keys and values out of `batch`. The index slots of a group of keys
    // are fetched ahead of their lookups, so that filling a map too large for
    // the caches waits for memory once per group instead of once per key.
    void insert_or_assign_all(std::vector<value_type>& batch) {
        constexpr std::size_t kGroup = 16;
        std::size_t hashes[kGroup];
        for (std::size_t start = 0; start < batch.size(); start += kGroup) {
            const std::size_t n = std::min(kGroup, batch.size() - start);
            for (std::size_t i = 0; i < n; ++i) {
                hashes[i] = hasher{}(batch[start + i].first);
                if (!slots_.empty()) __builtin_prefetch(&slots_[hashes[i] & (slots_.size() - 1)]);
            }
            for (std::size_t i = 0; i < n; ++i) {
                value_type& item = batch[start + i];
                if (auto pos = locate(item.first, hashes[i])) {
                    items_[*pos].second = std::move(item.second);
                    continue;
                }
                items_.emplace_back(std::move(item.first), std::move(item.second));
                index_new_item(hashes[i]);
            }
        }
    }
    // The value of `key`, default-constructed at the end when absent.
    V& operator[](const K& key) {
        const std::size_t hash = hasher{}(key);
        if (auto pos = locate(key, hash)) return items_[*pos].second;
        items_.emplace_back(key, V{});
        index_new_item(hash);
        return items_.back().second;
    }
    // Removes `key`; true when it was present. Later keys move up one place.
    bool erase(const K& key) {
        auto pos = locate(key);
        if (!pos) return false;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*pos));
        rebuild_index(items_.size());
        return true;
    }
    void clear() {
        items_.clear();
        slots_.clear();
    }

    std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(items_.size());
        for (const auto& item : items_) out.push_back(item.first);
        return out;
    }

    // Equal when the same keys map to equal values in the same order.
    friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.items_ == b.items_; }

private:
    // std::hash of an integer is the integer itself: mixed, so that keys
    // sharing their low bits (0x1000, 0x2000, ...) still spread over the table.
    struct hasher {
        std::size_t operator()(const K& key) const {
            std::uint64_t h = std::hash<K>{}(key);
            h ^= h >> 32;
            h *= 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
            return static_cast<std::size_t>(h);
        }
    };
    // One index slot: the upper half of the key's hash and its position + 1
    // (0 marks an empty slot). Eight bytes, so that the table of a large map
    // stays small enough for the caches.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t position = 0;
    };
    static std::uint32_t tag_of(std::size_t hash) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    }

    std::optional<std::size_t> locate(const K& key) const { return locate(key, hasher{}(key)); }
    std::optional<std::size_t> locate(const K& key, std::size_t hash) const {
        if (slots_.empty()) return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.position == 0) return std::nullopt;
            if (slot.tag == tag_of(hash) && items_[slot.position - 1].first == key) return slot.position - 1;
        }
    }
    void place(std::size_t hash, std::size_t position) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i].position != 0) i = (i + 1) & mask;
        slots_[i] = Slot{tag_of(hash), static_cast<std::uint32_t>(position + 1)};
    }
    // Indexes the last item; keeps the table at most half full.
    void index_new_item(std::size_t hash) {
        if (items_.size() >= UINT32_MAX) {
            items_.pop_back();
            throw std::length_error("OrderedMap holds at most 4294967294 keys");
        }
        if (items_.size() * 2 > slots_.size()) {
            try {
                rebuild_index(items_.size());
            } catch (...) {
                items_.pop_back();
                throw;
            }
            return;
        }
        place(hash, items_.size() - 1);
    }
    void rebuild_index(std::size_t at_least) {
        std::size_t capacity = 16;
        while (capacity < at_least * 2) capacity *= 2;
        std::vector<Slot> fresh;
        fresh.reserve(capacity);
        advise_large_pages(fresh.data(), capacity * sizeof(Slot));
        fresh.resize(capacity);
        slots_.swap(fresh);
        for (std::size_t i = 0; i < items_.size(); ++i) place(hasher{}(items_[i].first), i);
    }

    std::vector<value_type> items_;
    std::vector<Slot> slots_;  // power-of-two size, empty until the first insertion
};

}  // namespace kelvara
