#pragma once
// A user-defined debug adapter: a named OpenOCD configuration that reaches a
// target, offered as a probe beside the USB ones. Its id is chosen once and
// never changes (renaming keeps it); the probe's source id is "swd:" followed
// by the id, so a user-defined adapter's is "swd:adapter-<8 hex digits>" and
// one given on the command line keeps the id written in its file.
//
// The configuration reaches OpenOCD only as files it reads: a file the user
// names, or lines the user typed, which the probe layer writes to a private
// file first. Nothing here is ever put into an OpenOCD command as text: the
// record is checked (validate_debug_adapter) wherever it enters the program
// (settings, command line, the acquisition process's arguments).
#include "shared/json/json_value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// Where one part of an adapter's configuration comes from.
struct AdapterScript {
    enum class Kind { None, File, Lines };
    Kind kind = Kind::None;
    std::string text;  // File: the file's absolute path; Lines: the configuration lines

    static AdapterScript file(std::string path) { return {Kind::File, std::move(path)}; }
    static AdapterScript lines(std::string text) { return {Kind::Lines, std::move(text)}; }
    bool empty() const { return kind == Kind::None; }
    bool operator==(const AdapterScript&) const = default;
};

struct DebugAdapter {
    std::string id;
    std::string name;
    AdapterScript adapter;  // the interface: required
    AdapterScript target;   // None: the generic Cortex-M target
    std::string transport;  // empty: as the configuration selects
    std::optional<int> speed_khz;
    // A folder of device packs for the part behind this adapter, laid out
    // as the pack cache holds installed packs (absolute path; empty: none).
    // Programming through this adapter finds the part's flash algorithm
    // there first, with nothing to install.
    std::string device_packs;

    // "swd:" + id.
    std::string source_id() const { return "swd:" + id; }
    bool operator==(const DebugAdapter&) const = default;
};

// The transports OpenOCD knows, in the order they are offered.
inline constexpr std::string_view ADAPTER_TRANSPORTS[] = {"swd",      "jtag",          "hla_swd", "hla_jtag",
                                                          "dapdirect_swd", "dapdirect_jtag", "swim"};
inline constexpr int MAX_ADAPTER_SPEED_KHZ = 1'000'000;
inline constexpr std::size_t MAX_ADAPTER_LINES_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_ADAPTER_FILE_BYTES = 1024 * 1024;
// The prefix of the ids new_debug_adapter_id makes.
inline constexpr std::string_view ADAPTER_ID_PREFIX = "adapter-";

// A fresh id "adapter-" + 8 lower-case hexadecimal digits that none of
// `taken` has.
std::string new_debug_adapter_id(const std::vector<DebugAdapter>& taken);

// Whether a path can be handed to OpenOCD as a configuration file: absolute,
// and free of the characters OpenOCD's script loader would read as script
// (braces, backslashes) and of control characters.
bool usable_config_path(std::string_view path);

// Throws ValueError naming the first problem: an id outside letters, digits,
// '.', '_' and '-' (1 to 64 of them), an empty name, no interface
// configuration, a file that is not a usable absolute path, lines that are
// empty, too long or hold control characters, an unknown transport, a speed
// outside 1 to MAX_ADAPTER_SPEED_KHZ kHz, a device packs folder that is not an
// absolute path free of control characters.
void validate_debug_adapter(const DebugAdapter& adapter);

// The record as a JSON object: "id", "name", then "adapter_config" (a file)
// or "adapter_lines", "target_config" or "target_lines" when there is one,
// "transport" when set, "speed_khz" when set, "device_packs" when set.
JsonValue debug_adapter_to_json(const DebugAdapter& adapter);
// Reads and validates a record. Relative file and folder paths are resolved
// against `base_dir` (and must stay inside it); without one they are refused.
// Unknown keys are ignored. Throws ValueError.
DebugAdapter debug_adapter_from_json(const JsonValue& value, const std::filesystem::path& base_dir = {});

// Compact JSON text of one record, and back (validated): the form the
// acquisition process receives.
std::string encode_debug_adapter(const DebugAdapter& adapter);
DebugAdapter decode_debug_adapter(std::string_view text);

// Reads a debug adapter file: one JSON object as debug_adapter_from_json
// takes it, relative paths resolved against the file's folder. Throws
// ValueError "<path>: <problem>".
DebugAdapter read_debug_adapter_file(const std::filesystem::path& path);

}  // namespace kelvara
