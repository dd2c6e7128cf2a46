/*
 * Checks debug adapter records and carries them to and from JSON. Reading runs from file or text
 * through parse_json to debug_adapter_from_json, which collects the fields, places relative paths
 * under a base folder and finishes with validate_debug_adapter. Encoding runs the same validation
 * before it builds the text, while debug_adapter_to_json on its own checks nothing. Broken rules
 * are reported as ValueError, and the file reader puts the path in front of the message. The one
 * piece of lasting state is the random engine each thread keeps for new ids.
 */
#include "shared/target/debug_adapter.h"

#include "shared/json/json_convert.h"
#include "shared/program/errors.h"
#include "shared/text/text_trim.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace kelvara {
namespace {

namespace fs = std::filesystem;

// These limits count bytes, not characters, so a name with non-ASCII letters reaches its limit
// sooner.
constexpr std::size_t MAX_ID_LENGTH = 64;
constexpr std::size_t MAX_NAME_LENGTH = 200;
constexpr std::size_t MAX_PATH_LENGTH = 4096;

bool is_control(char c) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
    // the cast keeps UTF-8 text allowed.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool plain_id(std::string_view id) {
    if (id.empty() || id.size() > MAX_ID_LENGTH) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

// The argument what only names the script in messages. Kind None passes, so a caller that requires
// a script must test for that itself.
void check_script(const AdapterScript& script, std::string_view what) {
    switch (script.kind) {
        case AdapterScript::Kind::None: return;
        case AdapterScript::Kind::File:
            if (trimmed(script.text).empty()) throw ValueError(fmt::format("No {} file is chosen", what));
            if (!usable_config_path(script.text)) {
                throw ValueError(fmt::format(
                    "The {} file must be an absolute path without braces, backslashes or control characters: '{}'",
                    what, script.text.substr(0, 200)));
            }
            return;
        case AdapterScript::Kind::Lines:
            if (trimmed(script.text).empty()) throw ValueError(fmt::format("The {} lines are empty", what));
            if (script.text.size() > MAX_ADAPTER_LINES_BYTES) {
                throw ValueError(fmt::format("The {} lines are longer than {} bytes", what, MAX_ADAPTER_LINES_BYTES));
            }
            for (const char c : script.text) {
                // Line breaks and tabs are ordinary content in a block of lines; other control
                // characters are refused.
                if (is_control(c) && c != '\n' && c != '\r' && c != '\t') {
                    throw ValueError(fmt::format("The {} lines hold a control character", what));
                }
            }
            return;
    }
}

const JsonValue* member(const JsonValue::Object& object, const char* key) { return object.find(key); }

// A missing key and a null both count as not given, while an empty text counts as given. Another
// kind of value throws rather than falling back to a default.
std::optional<std::string> text_member(const JsonValue::Object& object, const char* key) {
    const JsonValue* value = member(object, key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) throw ValueError(fmt::format("\"{}\" must be a text", key));
    return value->as_string();
}

std::string resolved_path(const std::string& text, const char* key, const fs::path& base_dir) {
    const fs::path path(text);
    // Absolute and empty texts pass unchanged, and so does a relative one when there is no base
    // folder.
    if (path.is_absolute() || base_dir.empty() || text.empty()) return text;
    // Normalizing moves surviving ".." elements to the front, so checking the first one is enough:
    // "a/../b.cfg" becomes "b.cfg" and is accepted, "a/../../b.cfg" becomes "../b.cfg" and is
    // refused.
    const fs::path relative = path.lexically_normal();
    if (relative.empty() || *relative.begin() == "..") {
        throw ValueError(fmt::format("\"{}\" leaves the folder of the adapter file: '{}'", key, text.substr(0, 200)));
    }
    return (base_dir / relative).string();
}

// "<part>_config" (a file) or "<part>_lines"; at most one of them.
AdapterScript script_member(const JsonValue::Object& object, const std::string& part, const fs::path& base_dir) {
    const std::string file_key = part + "_config";
    const std::string lines_key = part + "_lines";
    const auto file = text_member(object, file_key.c_str());
    const auto lines = text_member(object, lines_key.c_str());
    // Presence decides, not content, so two empty texts conflict as well.
    if (file && lines) throw ValueError(fmt::format("Give \"{}\" or \"{}\", not both", file_key, lines_key));
    if (file) return AdapterScript::file(resolved_path(*file, file_key.c_str(), base_dir));
    if (lines) return AdapterScript::lines(*lines);
    return {};
}

// Writes the same keys script_member reads, and at most one of them, so the result never trips its
// "not both" check.
void put_script(JsonValue::Object& object, const AdapterScript& script, const std::string& part) {
    switch (script.kind) {
        case AdapterScript::Kind::None: break;
        case AdapterScript::Kind::File: object.insert_or_assign(part + "_config", JsonValue(script.text)); break;
        case AdapterScript::Kind::Lines: object.insert_or_assign(part + "_lines", JsonValue(script.text)); break;
    }
}

}  // namespace

std::string new_debug_adapter_id(const std::vector<DebugAdapter>& taken) {
    // One engine per thread lets threads draw ids without a lock.
    static thread_local std::mt19937 engine{std::random_device{}()};
    for (;;) {
        // A 32-bit draw fills exactly eight hex digits, padded with zeros: 0x1a2b becomes
        // "00001a2b". The id is unique only among the adapters in taken, so pass every one it must
        // differ from.
        const std::string id = fmt::format("{}{:08x}", ADAPTER_ID_PREFIX, engine());
        const bool used = std::any_of(taken.begin(), taken.end(), [&id](const DebugAdapter& a) { return a.id == id; });
        if (!used) return id;
    }
}

bool usable_config_path(std::string_view path) {
    // The empty test has to come first, because front() on an empty view is undefined.
    if (path.empty() || path.size() > MAX_PATH_LENGTH || path.front() != '/') return false;
    return std::none_of(path.begin(), path.end(),
                        [](char c) { return c == '{' || c == '}' || c == '\\' || is_control(c); });
}

// Stops at the first broken rule. The id is checked before the name because the messages about the
// name quote the id. Quoted input is cut short to keep messages readable.
void validate_debug_adapter(const DebugAdapter& a) {
    if (!plain_id(a.id)) {
        throw ValueError(fmt::format(
            "The adapter id '{}' must be 1 to {} letters, digits, dots, underscores or hyphens", a.id.substr(0, 80),
            MAX_ID_LENGTH));
    }
    if (trimmed(a.name).empty()) throw ValueError(fmt::format("The adapter {} has no name", a.id));
    if (a.name.size() > MAX_NAME_LENGTH) throw ValueError(fmt::format("The name of adapter {} is too long", a.id));
    if (std::any_of(a.name.begin(), a.name.end(), is_control)) {
        throw ValueError(fmt::format("The name of adapter {} holds a control character", a.id));
    }
    // The interface configuration is required, unlike the target one, and check_script alone would
    // let a missing script through.
    if (a.adapter.empty()) throw ValueError(fmt::format("The adapter '{}' has no interface configuration", a.name));
    check_script(a.adapter, "interface configuration");
    check_script(a.target, "target configuration");
    // An empty transport, an unset speed and an empty packs folder mean "not given" and skip their
    // checks.
    if (!a.transport.empty() &&
        std::find(std::begin(ADAPTER_TRANSPORTS), std::end(ADAPTER_TRANSPORTS), a.transport) ==
            std::end(ADAPTER_TRANSPORTS)) {
        throw ValueError(fmt::format("Unknown transport '{}' (known: swd, jtag, hla_swd, hla_jtag, dapdirect_swd, "
                                     "dapdirect_jtag, swim)",
                                     a.transport.substr(0, 40)));
    }
    if (a.speed_khz && (*a.speed_khz < 1 || *a.speed_khz > MAX_ADAPTER_SPEED_KHZ)) {
        throw ValueError(fmt::format("The adapter speed must be 1 to {} kHz, not {}", MAX_ADAPTER_SPEED_KHZ,
                                     *a.speed_khz));
    }
    // Differs from usable_config_path in that braces and backslashes are allowed in this folder.
    if (!a.device_packs.empty() && (a.device_packs.size() > MAX_PATH_LENGTH || a.device_packs.front() != '/' ||
                                    std::any_of(a.device_packs.begin(), a.device_packs.end(), is_control))) {
        throw ValueError(
            fmt::format("The device packs folder must be an absolute path without control characters: '{}'",
                        a.device_packs.substr(0, 200)));
    }
}

// Optional fields are written only when set, so an absent key reads back as not given.
JsonValue debug_adapter_to_json(const DebugAdapter& a) {
    JsonValue::Object object;
    object.insert_or_assign("id", JsonValue(a.id));
    object.insert_or_assign("name", JsonValue(a.name));
    put_script(object, a.adapter, "adapter");
    put_script(object, a.target, "target");
    if (!a.transport.empty()) object.insert_or_assign("transport", JsonValue(a.transport));
    if (a.speed_khz) object.insert_or_assign("speed_khz", JsonValue(*a.speed_khz));
    if (!a.device_packs.empty()) object.insert_or_assign("device_packs", JsonValue(a.device_packs));
    return JsonValue(std::move(object));
}

DebugAdapter debug_adapter_from_json(const JsonValue& value, const fs::path& base_dir) {
    if (!value.is_object()) throw ValueError("A debug adapter must be a JSON object");
    const auto& object = value.as_object();
    DebugAdapter a;
    // A missing id or name becomes empty here and is refused by the validation at the end, which
    // gives one message for both cases.
    a.id = text_member(object, "id").value_or("");
    a.name = text_member(object, "name").value_or("");
    a.adapter = script_member(object, "adapter", base_dir);
    a.target = script_member(object, "target", base_dir);
    a.transport = text_member(object, "transport").value_or("");
    if (const JsonValue* speed = member(object, "speed_khz"); speed && !speed->is_null()) {
        if (!speed->is_int()) throw ValueError("\"speed_khz\" must be a whole number");
        const std::int64_t khz = speed->as_int();
        // The range is tested on the 64-bit value, before narrowing: 4294967297 would typically
        // become 1 as an int and pass the later check.
        if (khz < 1 || khz > MAX_ADAPTER_SPEED_KHZ) {
            throw ValueError(fmt::format("The adapter speed must be 1 to {} kHz, not {}", MAX_ADAPTER_SPEED_KHZ, khz));
        }
        a.speed_khz = static_cast<int>(khz);
    }
    if (const auto packs = text_member(object, "device_packs"); packs && !packs->empty()) {
        a.device_packs = resolved_path(*packs, "device_packs", base_dir);
    }
    // Must follow path resolution, since validation accepts only absolute paths.
    validate_debug_adapter(a);
    return a;
}

std::string encode_debug_adapter(const DebugAdapter& adapter) {
    // Validating first means an adapter that breaks the rules never becomes stored text.
    validate_debug_adapter(adapter);
    return to_json_text(debug_adapter_to_json(adapter));
}

DebugAdapter decode_debug_adapter(std::string_view text) { return debug_adapter_from_json(parse_json(text)); }

DebugAdapter read_debug_adapter_file(const fs::path& path) {
    const auto fail = [&path](const std::string& problem) -> ValueError {
        return ValueError(fmt::format("{}: {}", path.string(), problem));
    };
    std::error_code ec;
    // With an error code the call returns false instead of throwing, so a missing path, a folder
    // and an unreadable entry share this message.
    if (!fs::is_regular_file(path, ec)) throw fail("not a readable file");
    const auto size = fs::file_size(path, ec);
    // The size is checked before the content is read, which bounds the memory used for the text.
    if (ec || size > MAX_ADAPTER_FILE_BYTES) throw fail("too large for a debug adapter file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw fail("cannot be opened");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        // Relative paths count from the adapter file's own folder: "cfg/x.cfg" in
        // /opt/probes/a.json becomes /opt/probes/cfg/x.cfg. The path is made absolute first
        // because a bare "a.json" has an empty parent, which would switch resolution off.
        return debug_adapter_from_json(parse_json(text), fs::absolute(path, ec).parent_path());
    } catch (const ValueError& e) {
        // Only ValueError gets the path prefix; other exceptions pass through unchanged.
        throw_with_cause(fail(e.what()));
    }
}

}  // namespace kelvara
