#pragma once
// A map that keeps its keys in first-insertion order.
//
// Assigning to a key that is already present replaces its value in place and
// keeps its position; erasing a key and inserting it again puts it at the end.
// Lookups go through a flat hash index over positions (keys stored once, in
// the item list), so large maps stay fast and cheap to fill.
#include "shared/json/position_index.h"
#include "shared/threading/large_pages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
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
        index_.reserve(n, items_.size(), hash_at());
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
        const std::size_t hash = hash_of(key);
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
                hashes[i] = hash_of(batch[start + i].first);
                index_.prefetch(hashes[i]);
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
        const std::size_t hash = hash_of(key);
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
        index_.rebuild(items_.size(), items_.size(), hash_at());
        return true;
    }
    void clear() {
        items_.clear();
        index_.clear();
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
    static std::size_t hash_of(const K& key) { return mix_hash(std::hash<K>{}(key)); }
    // The hash of the key at a position, for the index to grow or rebuild with.
    struct HashAt {
        const OrderedMap* map;
        std::size_t operator()(std::size_t i) const { return hash_of(map->items_[i].first); }
    };
    HashAt hash_at() const { return HashAt{this}; }

    std::optional<std::size_t> locate(const K& key) const { return locate(key, hash_of(key)); }
    std::optional<std::size_t> locate(const K& key, std::size_t hash) const {
        return index_.find(hash, [&](std::size_t i) { return items_[i].first == key; });
    }
    // Indexes the last item; a failure leaves the map as it was.
    void index_new_item(std::size_t hash) {
        try {
            index_.add(hash, items_.size() - 1, hash_at(), "OrderedMap holds at most 4294967294 keys");
        } catch (...) {
            items_.pop_back();
            throw;
        }
    }

    std::vector<value_type> items_;
    PositionIndex index_;
};

}  // namespace kelvara
