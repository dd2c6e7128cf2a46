/*
 * Implements the lookups between variable kinds, their names and their capture types, and the
 * rules of the channel records. The name table runs parallel to the SymbolType enumeration, which
 * lets an ordinal serve as its index. Bit fields are validated on construction, so mask and the
 * functions of the bit field codec can shift without checking again.
 */
#include "shared/records/channel.h"

#include "shared/records/bitfield_codec.h"

#include <fmt/format.h>

#include <QUuid>

#include <algorithm>

namespace kelvara {
namespace {

// Must keep the order of SymbolType and ALL_SYMBOL_TYPES: symbol_type_name indexes it by ordinal,
// and symbol_type_from_name uses the index found here in the other table.
constexpr std::array<std::string_view, 17> kTypeNames{
    "UINT8", "UINT16", "UINT32", "UINT64", "INT8",     "INT16", "INT32",  "INT64", "FLOAT32",
    "FLOAT64", "BOOL", "BITFIELD", "ARRAY", "STRUCT", "UNION", "ENUM", "UNKNOWN",
};

// Independent of the locale; bytes outside a to z pass through unchanged.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// ARRAY, STRUCT, UNION and UNKNOWN have no entry, so sample_dtype_for gives them the default.
const std::array<std::pair<std::string_view, std::string_view>, 13> SAMPLE_DTYPES{{
    {"UINT8", "uint8"},
    {"UINT16", "uint16"},
    {"UINT32", "uint32"},
    {"UINT64", "uint64"},
    {"INT8", "int8"},
    {"INT16", "int16"},
    {"INT32", "int32"},
    {"INT64", "int64"},
    {"FLOAT32", "float32"},
    {"FLOAT64", "float64"},
    {"BOOL", "uint8"},
    {"BITFIELD", "uint32"},
    {"ENUM", "int32"},
}};

std::string_view symbol_type_name(SymbolType type) {
    const auto i = static_cast<std::size_t>(type);
    // The bound covers a value cast from an integer outside the enumeration.
    return i < kTypeNames.size() ? kTypeNames[i] : std::string_view("UNKNOWN");
}

std::optional<SymbolType> symbol_type_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
        if (kTypeNames[i] == name) return ALL_SYMBOL_TYPES[i];
    }
    return std::nullopt;
}

bool is_container(SymbolType type) {
    return type == SymbolType::STRUCT || type == SymbolType::UNION || type == SymbolType::ARRAY;
}

std::string_view sample_dtype_for(std::optional<std::string_view> type_name) {
    if (!type_name) return DEFAULT_SAMPLE_DTYPE;
    std::string upper(*type_name);
    std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
    for (const auto& [kind, dtype] : SAMPLE_DTYPES) {
        if (kind == upper) return dtype;
    }
    return DEFAULT_SAMPLE_DTYPE;
}

std::vector<std::uint64_t> read_words(std::uint64_t address, std::optional<std::int64_t> read_size) {
    std::int64_t size = read_size.value_or(0);
    // Clamping before rounding up keeps the addition from overflowing on a huge size.
    size = std::clamp<std::int64_t>(size, 0, MAX_READ_BYTES);
    // Size 5 gives (5 + 3) / 4 = 2 words, at `address` and `address` + 4. Size 0 gives 3 / 4 = 0,
    // raised to 1.
    const std::int64_t count = std::max<std::int64_t>(1, (size + READ_WORD_BYTES - 1) / READ_WORD_BYTES);
    std::vector<std::uint64_t> words;
    words.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        words.push_back(address + static_cast<std::uint64_t>(i * READ_WORD_BYTES));
    }
    return words;
}

BitfieldInfo::BitfieldInfo(int bit_offset, int bit_width) : bit_offset_(bit_offset), bit_width_(bit_width) {
    if (bit_offset < 0) {
        throw ValueError(fmt::format("Bit offset must not be negative (got {})", bit_offset));
    }
    if (bit_width < 1) {
        throw ValueError(fmt::format("Bit width must be at least 1 (got {})", bit_width));
    }
    // Added as long long, since the sum of two large ints could overflow. Offset 60 with width 4
    // ends at 64 and passes; width 5 is refused.
    if (static_cast<long long>(bit_offset) + bit_width > 64) {
        throw ValueError(fmt::format(
            "A bit field at bit {} that is {} bits wide ends beyond bit 63: offset plus width must be at most 64",
            bit_offset, bit_width));
    }
}

std::uint64_t BitfieldInfo::mask() const {
    // Shifting a 64-bit value by 64 is undefined, so the full width has its own case. Offset 4 and
    // width 3 give 0b111 shifted to 0x70.
    const std::uint64_t low = bit_width_ >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << bit_width_) - 1);
    return low << bit_offset_;
}

std::uint64_t BitfieldInfo::extract(std::uint64_t raw) const { return extract_bitfield(raw, *this); }

// `sym` has been moved from once `symbol` is built, so the other members copy from `symbol`. This
// relies on `symbol` being declared first in the struct, as members are initialized in declaration
// order.
ChannelSource::ChannelSource(ElfSymbol sym)
    : symbol(std::move(sym)), read_address(symbol.address), read_size(symbol.size_bytes), bitfield(symbol.bitfield) {}

std::string new_uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

std::string Channel::display_name() const {
    if (!alias.empty()) return alias;
    // "a/b" is shown as "b"; a name without a slash is shown whole.
    const auto slash = qualified_name.rfind('/');
    return slash == std::string::npos ? qualified_name : qualified_name.substr(slash + 1);
}

ValueAliases Channel::effective_value_aliases() const {
    ValueAliases names;
    if (source) {
        // Enumerators go in first so that they set the order. When two share a value, the later
        // name replaces the earlier one.
        for (const auto& e : source->symbol.enum_values) names.insert_or_assign(e.value, e.name);
    }
    for (const auto& [value, name] : value_aliases) names.insert_or_assign(value, name);
    return names;
}

}  // namespace kelvara
