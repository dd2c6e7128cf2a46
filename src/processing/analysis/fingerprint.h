#pragma once
// Fingerprints: cheap tuples of plain values that change exactly when the
// samples (and settings) a measurement depends on change.
//
// Items are compared bitwise: a NaN item (the break marker between two runs
// read as a window's first or last value) equals itself, so an unchanged
// window is recognised as unchanged; -0.0 and 0.0 differ (a harmless extra
// recomputation at most).

#include <bit>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvara::analysis {

class Fingerprint {
public:
    // An absent value (std::monostate), a whole number, a double or a text.
    using Item = std::variant<std::monostate, std::int64_t, double, std::string>;

    Fingerprint() = default;
    explicit Fingerprint(std::vector<Item> items) : items_(std::move(items)) {}

    template <std::integral T>
    Fingerprint& add(T value) {
        items_.emplace_back(static_cast<std::int64_t>(value));
        return *this;
    }
    template <std::floating_point T>
    Fingerprint& add(T value) {
        items_.emplace_back(static_cast<double>(value));
        return *this;
    }
    Fingerprint& add(std::string text) {
        items_.emplace_back(std::move(text));
        return *this;
    }
    Fingerprint& add(const char* text) { return add(std::string(text)); }
    Fingerprint& add(std::monostate) {
        items_.emplace_back(std::monostate{});
        return *this;
    }
    // An optional number: its value, or an absent item.
    template <typename T>
    Fingerprint& add(const std::optional<T>& value) {
        if (value) return add(*value);
        return add(std::monostate{});
    }
    // Appends every item of another fingerprint (a configuration's cache key).
    Fingerprint& extend(const Fingerprint& other) {
        items_.insert(items_.end(), other.items_.begin(), other.items_.end());
        return *this;
    }

    const std::vector<Item>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    friend bool operator==(const Fingerprint& a, const Fingerprint& b) {
        if (a.items_.size() != b.items_.size()) return false;
        for (std::size_t i = 0; i < a.items_.size(); ++i) {
            if (!same_item(a.items_[i], b.items_[i])) return false;
        }
        return true;
    }

private:
    static bool same_item(const Item& a, const Item& b) {
        if (a.index() != b.index()) return false;
        if (const auto* x = std::get_if<double>(&a)) {
            return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(std::get<double>(b));
        }
        return a == b;
    }

    std::vector<Item> items_;
};

// The fingerprint of nothing selected: the one-element tuple (0).
inline const Fingerprint EMPTY_FINGERPRINT = Fingerprint().add(0);

}  // namespace kelvara::analysis
