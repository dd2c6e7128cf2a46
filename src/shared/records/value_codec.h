#pragma once
// Turns the text a user typed into the raw little-endian bytes of a memory
// write, by the variable's kind and bit field.
#include "shared/records/channel.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvara {

// A whole number of any length, kept as its value modulo 2^64 (two's
// complement for negative values), which is all a write of at most eight
// bytes needs, plus whether the full value is zero.
struct WrappedInteger {
    std::uint64_t bits = 0;
    bool nonzero = false;

    std::int64_t as_signed() const { return static_cast<std::int64_t>(bits); }
    friend bool operator==(const WrappedInteger&, const WrappedInteger&) = default;
};

using ParsedNumber = std::variant<WrappedInteger, double>;

// `base` is the radix a value is shown in: "bin", "oct", "dec" or "hex".
// Integral: an integer in that radix (under "dec" the radix follows a 0x,
// 0o or 0b prefix), signs and single underscores between digits allowed,
// else a decimal number rounded half to even. Not integral: a decimal
// floating-point number. Throws ValueError ("empty value" for blank text).
ParsedNumber parse_number(std::string_view text, bool integral, std::string_view base = "dec");

// The little-endian bytes to write at the source's read address. A bit
// field needs the current raw value of its storage. Throws ValueError.
std::vector<std::uint8_t> encode_value(std::string_view text, const ChannelSource& source,
                                       std::optional<std::uint64_t> current_raw = std::nullopt,
                                       std::string_view base = "dec");

}  // namespace kelvara
