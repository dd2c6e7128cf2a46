#pragma once
// The ordered map from qualified name to ElfSymbol, keeping its keys in
// first-insertion order with the same rules as OrderedMap: assigning to a
// present key replaces the value in place and keeps its position; erasing a
// key and inserting it again puts it at the end.
//
// A symbol's key is its own qualified name, so the name is stored once: in
// the record. A key that differs from its record's qualified name (possible,
// though the parser and the registry never do it) is kept aside for that
// entry. Iteration yields (key, symbol) pairs of references.
#include "shared/json/position_index.h"
#include "shared/records/channel.h"
#include "shared/threading/large_pages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvara::elf {

class SymbolMap {
public:
    using key_type = std::string;
    using mapped_type = ElfSymbol;

    template <bool Const>
    class basic_iterator {
    public:
        using Symbol = std::conditional_t<Const, const ElfSymbol, ElfSymbol>;
        using Map = std::conditional_t<Const, const SymbolMap, SymbolMap>;
        using value_type = std::pair<const std::string&, Symbol&>;
        using reference = value_type;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::input_iterator_tag;
        struct pointer {
            value_type pair;
            const value_type* operator->() const { return &pair; }
        };

        basic_iterator() = default;
        basic_iterator(Map* map, std::size_t index) : map_(map), index_(index) {}
        operator basic_iterator<true>() const  // NOLINT
            requires(!Const)
        {
            return {map_, index_};
        }

        reference operator*() const { return {map_->key_at(index_), map_->items_[index_]}; }
        pointer operator->() const { return pointer{**this}; }
        basic_iterator& operator++() {
            ++index_;
            return *this;
        }
        basic_iterator operator++(int) {
            basic_iterator before = *this;
            ++index_;
            return before;
        }
        basic_iterator& operator+=(difference_type n) {
            index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + n);
            return *this;
        }
        friend basic_iterator operator+(basic_iterator it, difference_type n) { return it += n; }
        friend difference_type operator-(const basic_iterator& a, const basic_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) { return a.index_ == b.index_; }
        friend bool operator!=(const basic_iterator& a, const basic_iterator& b) { return a.index_ != b.index_; }

    private:
        Map* map_ = nullptr;
        std::size_t index_ = 0;
    };
    using const_iterator = basic_iterator<true>;
    using iterator = basic_iterator<false>;
    using value_type = typename const_iterator::value_type;

    SymbolMap() = default;

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // Makes room for `n` keys, so that filling the map moves and rehashes nothing.
    void reserve(std::size_t n) {
        items_.reserve(n);
        advise_large_pages(items_.data(), items_.capacity() * sizeof(ElfSymbol));
        index_.reserve(n, items_.size(), hash_at());
    }
    bool contains(std::string_view key) const { return locate(key).has_value(); }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, items_.size()}; }
    // Symbols may be changed through these; their qualified names must not be.
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, items_.size()}; }

    // Pointer to the symbol of `key`, or null.
    const ElfSymbol* find(std::string_view key) const {
        auto pos = locate(key);
        return pos ? &items_[*pos] : nullptr;
    }
    ElfSymbol* find(std::string_view key) {
        auto pos = locate(key);
        return pos ? &items_[*pos] : nullptr;
    }
    std::optional<ElfSymbol> get(std::string_view key) const {
        const ElfSymbol* v = find(key);
        return v ? std::optional<ElfSymbol>(*v) : std::nullopt;
    }
    // Position of `key` in insertion order, or absent.
    std::optional<std::size_t> position(std::string_view key) const { return locate(key); }

    // Sets the symbol of `key`; a new key goes to the end, a present key keeps
    // its place. The key must not refer into the symbol being moved in: copy
    // such a key into a local first.
    void insert_or_assign(const std::string& key, ElfSymbol value) {
        const std::size_t hash = hash_of(key);
        if (auto pos = locate(key, hash)) {
            items_[*pos] = std::move(value);
            note_key(*pos, key);
            return;
        }
        items_.push_back(std::move(value));
        note_key(items_.size() - 1, key);
        index_new_item(hash);
    }
    // The same under the symbol's own qualified name.
    void insert_or_assign(ElfSymbol value) {
        const std::size_t hash = hash_of(value.qualified_name);
        insert_named(std::move(value), hash);
    }
    // insert_or_assign(symbol) of every symbol in turn (same result, same
    // order), moving them out of `batch`. The index slot of each key is
    // fetched a few keys ahead of its lookup, so that filling a map too large
    // for the caches keeps several memory reads in flight instead of waiting
    // for each in turn.
    void insert_or_assign_all(std::vector<ElfSymbol>& batch) {
        constexpr std::size_t kAhead = 16;
        std::size_t hashes[kAhead];
        const std::size_t n = batch.size();
        const auto fetch = [&](std::size_t i) {
            const std::size_t hash = hash_of(batch[i].qualified_name);
            index_.prefetch(hash);
            hashes[i % kAhead] = hash;
        };
        for (std::size_t i = 0; i < std::min(kAhead, n); ++i) fetch(i);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t hash = hashes[i % kAhead];
            if (i + kAhead < n) fetch(i + kAhead);
            insert_named(std::move(batch[i]), hash);
        }
    }
    // The symbol of `key`, default-constructed at the end when absent.
    ElfSymbol& operator[](const std::string& key) {
        const std::size_t hash = hash_of(key);
        if (auto pos = locate(key, hash)) return items_[*pos];
        items_.emplace_back();
        note_key(items_.size() - 1, key);
        index_new_item(hash);
        return items_.back();
    }
    // Removes `key`; true when it was present. Later keys move up one place.
    bool erase(std::string_view key) {
        auto pos = locate(key);
        if (!pos) return false;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*pos));
        if (!other_keys_.empty()) {
            std::unordered_map<std::size_t, std::string> shifted;
            for (auto& [at, name] : other_keys_) {
                if (at != *pos) shifted.emplace(at > *pos ? at - 1 : at, std::move(name));
            }
            other_keys_.swap(shifted);
        }
        index_.rebuild(items_.size(), items_.size(), hash_at());
        return true;
    }
    void clear() {
        items_.clear();
        index_.clear();
        other_keys_.clear();
    }

    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        out.reserve(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) out.push_back(key_at(i));
        return out;
    }

    // Equal when the same keys map to equal symbols in the same order.
    friend bool operator==(const SymbolMap& a, const SymbolMap& b) {
        if (a.items_ != b.items_) return false;
        for (std::size_t i = 0; i < a.items_.size(); ++i) {
            if (a.key_at(i) != b.key_at(i)) return false;
        }
        return true;
    }

private:
    static std::size_t hash_of(std::string_view key) { return mix_hash(std::hash<std::string_view>{}(key)); }
    // The hash of the key at a position, for the index to grow or rebuild with.
    struct HashAt {
        const SymbolMap* map;
        std::size_t operator()(std::size_t i) const { return hash_of(map->key_at(i)); }
    };
    HashAt hash_at() const { return HashAt{this}; }

    const std::string& key_at(std::size_t position) const {
        if (!other_keys_.empty()) {
            auto it = other_keys_.find(position);
            if (it != other_keys_.end()) return it->second;
        }
        return items_[position].qualified_name;
    }
    // Records the key of the entry at `position` when its symbol is named otherwise.
    void note_key(std::size_t position, const std::string& key) {
        if (items_[position].qualified_name == key) {
            if (!other_keys_.empty()) other_keys_.erase(position);
        } else {
            other_keys_.insert_or_assign(position, key);
        }
    }
    void insert_named(ElfSymbol&& value, std::size_t hash) {
        if (auto pos = locate(value.qualified_name, hash)) {
            items_[*pos] = std::move(value);
            if (!other_keys_.empty()) other_keys_.erase(*pos);
            return;
        }
        items_.push_back(std::move(value));
        index_new_item(hash);
    }

    std::optional<std::size_t> locate(std::string_view key) const { return locate(key, hash_of(key)); }
    std::optional<std::size_t> locate(std::string_view key, std::size_t hash) const {
        return index_.find(hash, [&](std::size_t i) { return key_at(i) == key; });
    }
    // Indexes the last item; a failure leaves the map as it was.
    void index_new_item(std::size_t hash) {
        try {
            index_.add(hash, items_.size() - 1, hash_at(), "SymbolMap holds at most 4294967294 keys");
        } catch (...) {
            items_.pop_back();
            other_keys_.erase(items_.size());
            throw;
        }
    }

    std::vector<ElfSymbol> items_;
    PositionIndex index_;
    // Keys of the entries whose symbol carries another qualified name, by position.
    std::unordered_map<std::size_t, std::string> other_keys_;
};

}  // namespace kelvara::elf
