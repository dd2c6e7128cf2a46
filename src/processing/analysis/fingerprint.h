#pragma once
// Fingerprints: cheap tuples of plain values that change exactly when the
// samples (and settings) a measurement depends on change.
//
// Items are compared bitwise: a NaN item (the break marker between two runs
// read as a window's first or last value) equals itself, so an unchanged
// window is recognised as unchanged; -0.0 and 0.0 differ (a harmless extra
// recomputation at most).

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvara::analysis {

class Fingerprint {
public:
    // An absent value (std::monostate), a whole number, a double or a text.
    using Item = std::variant<std::monostate, std::int64_t, double, std::string>;
    // Items held in the fingerprint itself: every fingerprint the engines
    // build fits, so making, copying and comparing one allocates nothing
    // (texts longer than the string's own room aside). More items spill to
    // the heap.
    static constexpr std::size_t INLINE_ITEMS = 16;

    Fingerprint() = default;
    explicit Fingerprint(std::vector<Item> items) {
        for (auto& item : items) push(std::move(item));
    }
    // Copies only the items held (into the room already there).
    Fingerprint(const Fingerprint& other) { copy_from(other); }
    Fingerprint& operator=(const Fingerprint& other) {
        if (this != &other) copy_from(other);
        return *this;
    }
    // A moved-from fingerprint is empty.
    Fingerprint(Fingerprint&& other) noexcept
        : inline_(std::move(other.inline_)), spilled_(std::move(other.spilled_)), size_(std::exchange(other.size_, 0)) {
        other.spilled_.clear();
    }
    Fingerprint& operator=(Fingerprint&& other) noexcept {
        if (this != &other) {
            inline_ = std::move(other.inline_);
            spilled_ = std::move(other.spilled_);
            other.spilled_.clear();
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    template <std::integral T>
    Fingerprint& add(T value) {
        return push(static_cast<std::int64_t>(value));
    }
    template <std::floating_point T>
    Fingerprint& add(T value) {
        return push(static_cast<double>(value));
    }
    Fingerprint& add(std::string text) { return push(std::move(text)); }
    Fingerprint& add(const char* text) { return add(std::string(text)); }
    Fingerprint& add(std::monostate) { return push(std::monostate{}); }
    // An optional number: its value, or an absent item.
    template <typename T>
    Fingerprint& add(const std::optional<T>& value) {
        if (value) return add(*value);
        return add(std::monostate{});
    }
    // Appends every item of another fingerprint (a configuration's cache key).
    Fingerprint& extend(const Fingerprint& other) {
        for (const Item& item : other.items()) push(item);
        return *this;
    }
    // No items; the room is kept.
    void clear() {
        size_ = 0;
        spilled_.clear();
    }

    std::span<const Item> items() const {
        if (size_ > INLINE_ITEMS) return spilled_;
        return std::span<const Item>(inline_.data(), size_);
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const Fingerprint& a, const Fingerprint& b) {
        if (a.size_ != b.size_) return false;
        const auto x = a.items();
        const auto y = b.items();
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!same_item(x[i], y[i])) return false;
        }
        return true;
    }

private:
    void copy_from(const Fingerprint& other) {
        if (other.size_ > INLINE_ITEMS) {
            spilled_ = other.spilled_;
        } else {
            std::copy_n(other.inline_.begin(), other.size_, inline_.begin());
            spilled_.clear();
        }
        size_ = other.size_;
    }

    template <typename V>
    Fingerprint& push(V&& value) {
        if (size_ < INLINE_ITEMS) {
            // GCC 12 takes the reset of a held monostate for a read of an
            // uninitialised string.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
            inline_[size_] = std::forward<V>(value);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        } else {
            if (size_ == INLINE_ITEMS) spilled_.assign(inline_.begin(), inline_.end());
            spilled_.emplace_back(std::forward<V>(value));
        }
        ++size_;
        return *this;
    }

    static bool same_item(const Item& a, const Item& b) {
        if (a.index() != b.index()) return false;
        if (const auto* x = std::get_if<double>(&a)) {
            return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(std::get<double>(b));
        }
        return a == b;
    }

    std::array<Item, INLINE_ITEMS> inline_{};
    std::vector<Item> spilled_;  // every item, once there are more than INLINE_ITEMS
    std::size_t size_ = 0;
};

// The fingerprint of nothing selected: the one-element tuple (0).
inline const Fingerprint EMPTY_FINGERPRINT = Fingerprint().add(0);

}  // namespace kelvara::analysis
