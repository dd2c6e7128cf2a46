#pragma once
// What the user describes when defining variables by address: a name, an
// address and one of three forms (a single value, an array that becomes one
// variable per element, or a bit field of the word at the address). Turns
// such a description into the registry's memory-channel descriptions,
// checks it, and words the one-line preview the editor shows. No widgets.
#include "core/variables/channel_registry.h"

#include <array>
#include <functional>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// One row of the type selector.
struct MemoryTypeRow {
    std::string_view label;
    SymbolType type;
    int size;
};

inline constexpr std::array<MemoryTypeRow, 11> MEMORY_TYPES{{
    {"uint8", SymbolType::UINT8, 1},
    {"int8", SymbolType::INT8, 1},
    {"uint16", SymbolType::UINT16, 2},
    {"int16", SymbolType::INT16, 2},
    {"uint32", SymbolType::UINT32, 4},
    {"int32", SymbolType::INT32, 4},
    {"uint64", SymbolType::UINT64, 8},
    {"int64", SymbolType::INT64, 8},
    {"float", SymbolType::FLOAT32, 4},
    {"double", SymbolType::FLOAT64, 8},
    {"bool", SymbolType::BOOL, 1},
}};
inline constexpr int DEFAULT_TYPE_ROW = 4;  // uint32

enum class MemoryForm { Single, Array, Bitfield };

inline constexpr int MAX_ARRAY_COUNT = 1024;
inline constexpr int MAX_BIT_OFFSET = 31;
inline constexpr int MAX_BIT_WIDTH = 32;

// The first row of MEMORY_TYPES of that type, or DEFAULT_TYPE_ROW.
int memory_type_row(SymbolType type);

// "name[0]" … "name[count-1]", the spelling the ELF reader gives array elements.
std::vector<std::string> element_names(const std::string& name, int count);
// "1 byte", "4 bytes".
std::string bytes_text(std::int64_t n);
// Bytes a read must cover for a bit field, counted from bit 0 of the word at
// the address: min(8, max(1, ceil((offset + width) / 8))).
int bitfield_span(int bit_offset, int bit_width);
// "0x" and at least eight upper-case hexadecimal digits.
std::string address_text(std::uint64_t address);

// What the form holds (the address already read).
struct MemoryDescription {
    std::string name;  // trimmed
    std::uint64_t address = 0;
    MemoryForm form = MemoryForm::Single;
    int type_row = DEFAULT_TYPE_ROW;
    int count = 4;
    int bit_offset = 0;
    int bit_width = 1;
};

// One channel description per described variable, one per element for an array.
std::vector<MemoryChannelSpec> memory_specs(const MemoryDescription& description);
// The preview sentence.
std::string describe_memory(const MemoryDescription& description);

// Every name a new or edited variable may not take: the qualified and display
// names of every other registry variable and every symbol of the loaded ELF.
std::set<std::string> taken_memory_names(const ChannelRegistry& registry, const std::string& edited_id = {});

// The first rule the described variables break, or "" when they are fine.
// `address_error` is the address reader's refusal ("" when it read one).
std::string validate_memory(const MemoryDescription& description, const std::string& address_error,
                            const std::set<std::string>& taken);

}  // namespace kelvara

namespace kelvara {

// Creates a memory channel from one channel description (the registry's own add,
// unless a caller needs to watch or refuse).
using MemoryChannelCreator = std::function<ChannelPtr(ChannelRegistry&, const MemoryChannelSpec&)>;

// Creates every specified variable in order, or none: when one creation
// throws, the variables already created are removed again and the error
// propagates.
std::vector<ChannelPtr> add_memory_channels(ChannelRegistry& registry, const std::vector<MemoryChannelSpec>& specs,
                                            const MemoryChannelCreator& create = {});

}  // namespace kelvara
