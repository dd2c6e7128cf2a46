#pragma once
// One variable recorded by the predecessor tool, in this program's terms.
#include <cstdint>
#include <optional>
#include <string>

namespace kelvara {
struct UlveroImport;
}

namespace kelvara::storage {

struct UlveroVariable {
    std::string name;                     // the column's qualified name
    std::optional<std::int64_t> address;  // absent without a readable address field
    std::optional<std::int64_t> size_bytes;
    std::string sym_type;  // a SymbolType name, or empty when the capture does not say
    std::optional<std::int64_t> bit_offset;
    std::optional<std::int64_t> bit_width;
    std::string alias;
    std::string color;

    friend bool operator==(const UlveroVariable&, const UlveroVariable&) = default;
};

}  // namespace kelvara::storage
