#pragma once
// Import of a project of Ulvero, the earlier SWD tracing tool, into a new
// workspace: its traced variables with their locations, colours, plot
// membership and scaling, its math variables as calculated variables, its
// plots as instruments and its ELF path. A project is an INI file in the
// settings format of the UI toolkit; the same INI starts every recording.
#include "core/workspace/workspace.h"
#include "shared/json/ordered_map.h"
#include "shared/program/errors.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

inline constexpr std::array<std::string_view, 2> ULVERO_SUFFIXES{".ulvero", ".conf"};
// A line starting with this ends the project part of a recording.
inline constexpr std::string_view ULVERO_DATA_MARKER = "<<<ULVERO_DATA_START>>>";
// The project part of a file is read up to this many bytes; more is refused.
inline constexpr std::int64_t MAX_ULVERO_PROJECT_BYTES = 64LL * 1024 * 1024;

// The result of one import.
struct UlveroImport {
    Workspace workspace;
    int variables = 0;
    int calculated = 0;
    int instruments = 0;
    int skipped = 0;
    // One line per record that did not come across; the import goes on.
    std::vector<std::string> warnings;
};

// Section name (lower case) -> key (case kept, backslashes kept) -> raw value.
using IniSection = OrderedMap<std::string, std::string>;
using IniSections = OrderedMap<std::string, IniSection>;

// True for a path with one of ULVERO_SUFFIXES (any letter case), or for a
// regular file whose first 4096 bytes hold "[channels]" or "[viewmanager]".
bool is_ulvero_file(const std::string& path);

// Throws Error for a file that cannot be read, ValueError for a file without
// a usable [channels] or [viewmanager] section.
UlveroImport import_ulvero(const std::string& path);

// The INI's sections up to the data marker. Throws Error when the file
// cannot be read or its project part exceeds MAX_ULVERO_PROJECT_BYTES.
IniSections read_ini(const std::string& path);
// The same for INI text already in memory.
IniSections parse_ini_text(std::string_view text);

// Value decoding of the settings format.
// Bytes of a text with C-style escapes (\n, \x41, \101, \\ ...).
std::string decode_ini_escapes(std::string_view text);
// Text value: stripped, one pair of double quotes removed, escapes decoded.
std::string ini_text(std::string_view raw);
// "#rrggbb" of a serialised colour "@Variant(...)"; "" for anything else.
std::string parse_color(std::string_view value);

// The identifier the earlier tool used for a variable in its scripts:
// letters, digits and "_" stay, "[" and "]" become "___", the rest "_".
std::string mangle_name(std::string_view name);

// A script translated into an expression over "_calc_v<n>" identifiers.
struct TranslatedScript {
    std::string expr;
    // Channel ids of the referenced variables, in order of first appearance.
    std::vector<std::string> inputs;
    // The identifier of each input.
    std::vector<std::string> identifiers;
    // Names that are neither a variable nor built in; sorted, distinct.
    std::vector<std::string> unresolved;
};
// `variables` maps mangled names to channel ids. Numeric literals ("0x10",
// "1e5") are never taken for names.
TranslatedScript translate_script(std::string_view script, const OrderedMap<std::string, std::string>& variables);

}  // namespace kelvara
