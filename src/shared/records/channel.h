#pragma once
// Records that describe one watched variable on its whole road: its kind, what
// the firmware's debug information says about it, how it is read, the stages
// of a calculated variable, and the variable as the user sees it. Also the two
// rules every layer applies identically: the capture storage type of a kind
// and the 32-bit words a variable occupies.
#include "shared/json/json_value.h"
#include "shared/json/ordered_map.h"
#include "shared/program/errors.h"
#include "shared/records/child_names.h"
#include "shared/records/enumerator_list.h"
#include "shared/text/shared_text.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// Width of one acquisition read: every variable is read as whole 32-bit words.
inline constexpr int READ_WORD_BYTES = 4;
// The widest variable that is read; a variable occupies at most two words.
inline constexpr int MAX_READ_BYTES = 8;
// Capture storage type for a kind without an entry, or for no kind at all.
inline constexpr std::string_view DEFAULT_SAMPLE_DTYPE = "float32";

// The variable kinds. Persisted and exchanged by name (symbol_type_name),
// never by ordinal. One byte: it sits beside a flag in the compact ElfSymbol.
enum class SymbolType : std::uint8_t {
    UINT8,
    UINT16,
    UINT32,
    UINT64,
    INT8,
    INT16,
    INT32,
    INT64,
    FLOAT32,
    FLOAT64,
    BOOL,
    BITFIELD,
    ARRAY,
    STRUCT,
    UNION,
    ENUM,
    UNKNOWN,
};

// Every kind, in declaration order.
inline constexpr std::array<SymbolType, 17> ALL_SYMBOL_TYPES{
    SymbolType::UINT8,   SymbolType::UINT16,  SymbolType::UINT32,   SymbolType::UINT64, SymbolType::INT8,
    SymbolType::INT16,   SymbolType::INT32,   SymbolType::INT64,    SymbolType::FLOAT32, SymbolType::FLOAT64,
    SymbolType::BOOL,    SymbolType::BITFIELD, SymbolType::ARRAY,   SymbolType::STRUCT, SymbolType::UNION,
    SymbolType::ENUM,    SymbolType::UNKNOWN,
};

// The kind's member name in upper case ("UINT32").
std::string_view symbol_type_name(SymbolType type);
// The kind of that exact (upper-case) member name; absent for any other text.
std::optional<SymbolType> symbol_type_from_name(std::string_view name);
// STRUCT, UNION and ARRAY carry children and are shown as groups.
bool is_container(SymbolType type);

// Capture storage type per kind name ("UINT8" -> "uint8"), for the kinds that
// have one; in kind order.
extern const std::array<std::pair<std::string_view, std::string_view>, 13> SAMPLE_DTYPES;

// The capture storage type for a kind given by name: the name is upper-cased
// and looked up; an unknown, empty or absent name gives "float32". Never fails.
std::string_view sample_dtype_for(std::optional<std::string_view> type_name);

// The 32-bit word addresses one variable of `read_size` bytes occupies, least
// significant word first: ceil(min(size, 8) / 4) words, at least one, from
// `address` upward. A zero, negative or absent size gives the one word the
// variable starts in.
std::vector<std::uint64_t> read_words(std::uint64_t address, std::optional<std::int64_t> read_size);

// Placement of a bit field: bit 0 is the least significant bit of the
// little-endian integer formed by the bytes from the variable's address.
// A field must lie within the 64 bits of that integer: construction refuses a
// negative offset, a width below 1, and offset + width above 64.
class BitfieldInfo {
public:
    // Throws ValueError when the field does not fit (see above).
    BitfieldInfo(int bit_offset, int bit_width);

    int bit_offset() const { return bit_offset_; }
    int bit_width() const { return bit_width_; }

    // The field's mask over the raw integer (already shifted into place).
    std::uint64_t mask() const;
    // The field's bits of `raw`, shifted down to bit 0.
    std::uint64_t extract(std::uint64_t raw) const;

    friend bool operator==(const BitfieldInfo&, const BitfieldInfo&) = default;

private:
    int bit_offset_;
    int bit_width_;
};

// One named constant of an enumeration.
struct EnumeratorInfo {
    std::string name;
    std::int64_t value = 0;

    friend bool operator==(const EnumeratorInfo&, const EnumeratorInfo&) = default;
};

// The named constants of one enumeration, shared between its variables.
using EnumeratorList = SharedList<EnumeratorInfo>;

// One variable as the firmware's debug information describes it. Fields are
// ordered for a compact record: a symbol table holds a million of them.
struct ElfSymbol {
    // Root name, then ".member" and "[index]" parts.
    std::string qualified_name;
    // Target address of the first byte (32-bit address space).
    std::uint64_t address = 0;
    // Bytes the variable occupies (for a bit field, the bytes its bits span
    // from `address`); 0 when the debug information gives no size.
    std::int64_t size_bytes = 0;
    // The ELF path exactly as handed to the parser (or the registry's, or empty).
    // Shared between the symbols of one file.
    SharedText elf_path;
    // Lower-case hexadecimal SHA-256 of the whole ELF file, or empty. Shared
    // between the symbols of one file.
    SharedText elf_hash;
    // ARRAY: element count of the outermost dimension; absent without a bound.
    std::optional<std::int64_t> array_count;
    // ENUM: the typedef name, else the tag name (shared between the symbols
    // of one enumeration).
    std::optional<SharedText> enum_type_name;
    // Qualified names of members (declaration order) or elements (index order).
    ChildNames children;
    // ENUM: the named constants in declaration order (shared between the
    // symbols of one enumeration).
    EnumeratorList enum_values;
    SymbolType type = SymbolType::UNKNOWN;
    // ENUM: the enumeration holds signed values (its underlying type is
    // signed, or one of its enumerators is negative), so its bits read as
    // two's complement.
    bool enum_signed = false;
    std::optional<BitfieldInfo> bitfield;

    friend bool operator==(const ElfSymbol&, const ElfSymbol&) = default;
};

// How an acquired channel is read: always from the symbol's address, its size
// in bytes, and its bit field.
struct ChannelSource {
    ChannelSource() = default;
    explicit ChannelSource(ElfSymbol sym);

    ElfSymbol symbol;
    std::uint64_t read_address = 0;
    std::int64_t read_size = 0;
    std::optional<BitfieldInfo> bitfield;

    friend bool operator==(const ChannelSource&, const ChannelSource&) = default;
};

// One stage of a calculated variable's pipeline in stored form.
struct ProcessorConfig {
    std::string type;
    JsonValue::Object params;

    friend bool operator==(const ProcessorConfig&, const ProcessorConfig&) = default;
};

inline constexpr std::string_view KIND_ACQUIRED = "acquired";
inline constexpr std::string_view KIND_CALCULATED = "calculated";
inline constexpr std::string_view KIND_CONSTANT = "constant";
inline constexpr std::string_view CALC_PREFIX = "calc:";
inline constexpr std::string_view CONST_PREFIX = "const:";
inline constexpr std::string_view STALE_SYMBOL_REASON = "Symbol not present in loaded ELF";

// A fresh random (version 4) UUID in its 36-character lower-case text form.
std::string new_uuid();

// Names for particular integer values, in insertion order.
using ValueAliases = OrderedMap<std::int64_t, std::string>;

// One variable of a registry as the user sees it: acquired, calculated or
// constant. Only `id` identifies a channel; several may share a routing name.
struct Channel {
    std::string id = new_uuid();
    // Routing name: the symbol's qualified name, "calc:<id>" or "const:<id>".
    std::string qualified_name;
    std::string alias;
    std::optional<ChannelSource> source;
    std::vector<ProcessorConfig> processor_chain;
    std::string color;
    bool visible = true;
    bool stale = false;
    std::string stale_reason;
    bool active = true;
    std::string kind{KIND_ACQUIRED};
    std::vector<std::string> calc_inputs;
    double constant_value = 0.0;
    bool hidden = false;
    bool user_defined = false;
    ValueAliases value_aliases;

    bool is_calculated() const { return kind == KIND_CALCULATED; }
    bool is_constant() const { return kind == KIND_CONSTANT; }
    // Not read from target memory (calculated or constant).
    bool is_derived() const { return is_calculated() || is_constant(); }
    // The alias when set, else the qualified name after its last "/".
    std::string display_name() const;
    // The source symbol's enumerators, with the user's value names laid over
    // them: a user name for an enumerated value replaces it in place, other
    // user names follow the enumerators.
    ValueAliases effective_value_aliases() const;

    friend bool operator==(const Channel&, const Channel&) = default;
};

}  // namespace kelvara
