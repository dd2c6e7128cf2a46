/*
 * Gathers facts about the build, the system and the connected target, writes JSON values as stable
 * ASCII text, and takes personal details out of free text. A preview's fields reach both the
 * dictionary and the display rows through one list of values, paired by position with the keys and
 * labels. The scrubber works in a fixed order: home folder, then other absolute paths, then the
 * user name. Each step relies on what the one before it left behind.
 */
#include "core/product/diagnostics.h"

#include "shared/program/build_info.h"

#include <QDir>
#include <QString>
#include <QtGlobal>

#include <fmt/format.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace kelvara::diagnostics {
namespace {

const char* const LABELS[] = {"App version",     "Build",         "Commit",         "Operating system",
                              "OS version",      "Architecture",  "Runtime version", "Qt version",
                              "Connected probe", "Target core",   "Target device",  "Firmware build id"};
// Matched by index with LABELS and values_of: a new field has to go into all three at the same
// position, or values appear under the wrong name.
const char* const KEYS[] = {"app_version",     "build_channel",  "build_commit", "os_name",
                            "os_release",      "os_architecture", "runtime_version", "qt_version",
                            "target_probe",    "target_core",    "target_device", "firmware_build_id"};

// The pointers refer into the preview passed in, so the list must not outlive it.
std::vector<const std::string*> values_of(const DiagnosticsPreview& p) {
    return {&p.app_version,     &p.build_channel, &p.build_commit, &p.os_name,
            &p.os_release,      &p.os_architecture, &p.runtime_version, &p.qt_version,
            &p.target_probe,    &p.target_core,   &p.target_device, &p.firmware_build_id};
}

// Plain ASCII is returned as it is. Anything else makes a round trip through QString, which puts
// U+FFFD in place of malformed bytes; the writer has to decode each character to escape it and
// needs valid input.
std::string valid_utf8(const std::string& s) {
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return s;
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUtf8().toStdString();
}

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>>;

void write(Writer& w, const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null: w.Null(); return;
        case JsonValue::Kind::Bool: w.Bool(v.as_bool()); return;
        case JsonValue::Kind::Int: w.Int64(v.as_int()); return;
        case JsonValue::Kind::Double: w.Double(v.as_double()); return;
        case JsonValue::Kind::String: {
            const std::string s = valid_utf8(v.as_string());
            w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
            return;
        }
        case JsonValue::Kind::Array:
            w.StartArray();
            for (const auto& item : v.as_array()) write(w, item);
            w.EndArray();
            return;
        case JsonValue::Kind::Object: {
            std::vector<std::pair<std::string, const JsonValue*>> members;
            // Values are held by pointer and only the keys are copied, since they may change in
            // valid_utf8. Sorting those repaired keys makes the text independent of the order the
            // object keeps.
            for (const auto& [key, item] : v.as_object()) members.emplace_back(valid_utf8(key), &item);
            // UTF-8 byte order is code-point order.
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            w.StartObject();
            for (const auto& [key, item] : members) {
                w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
                write(w, *item);
            }
            w.EndObject();
            return;
        }
    }
}

// Decides whether a user name stands alone. As "_", "-" and "." count as parts of a word, the name
// "max" is not found in "max_size". The cast is needed because isalnum is undefined for negative
// values.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

// Characters that end a path written in running text (a blank, a quote, a
// closing bracket, a separator of a list or of a line number).
bool ends_path(char c) {
    // The unsigned cast keeps bytes from 0x80 up out of the control range, so UTF-8 letters stay
    // part of a path.
    return static_cast<unsigned char>(c) <= ' ' || std::string_view("\"'`)]}>,;:|").find(c) != std::string_view::npos;
}

// Characters after which a path may begin.
bool before_path(char c) {
    return static_cast<unsigned char>(c) <= ' ' || std::string_view("\"'`([{<=,;:|").find(c) != std::string_view::npos;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where an absolute path begins at `at`: "/x", a drive "C:\x" or "C:/x", or
// the path of a file: URL; npos when none does. A web address ("https://h/p")
// is no path.
std::size_t path_start(const std::string& text, std::size_t at) {
    if (at > 0 && !before_path(text[at - 1])) return std::string::npos;
    // Past the end this gives a NUL, which ends_path accepts, so a lone "/" or "C:\" at the end of
    // the text is not taken for a path.
    const auto next = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    if (is_letter(text[at]) && next(at + 1) == ':' && (next(at + 2) == '\\' || next(at + 2) == '/') &&
        !ends_path(next(at + 3)) && next(at + 3) != '/') {
        return at;
    }
    if (text.compare(at, 8, "file:///") == 0) return at + 7;
    // A slash followed by a blank or another slash is ordinary text, as in "and / or" or "//
    // note".
    if (text[at] == '/' && !ends_path(next(at + 1)) && next(at + 1) != '/') return at;
    return std::string::npos;
}

}  // namespace

std::string reduce_absolute_paths(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // A web address is copied whole: its path is no file's.
        if (text.compare(at, 3, "://") == 0 && (at < 4 || text.compare(at - 4, 4, "file") != 0)) {
            std::size_t end = at + 3;
            while (end < text.size() && !ends_path(text[end])) ++end;
            out.append(text, at, end - at);
            at = end;
            continue;
        }
        const std::size_t start = path_start(text, at);
        if (start == std::string::npos) {
            out += text[at++];
            continue;
        }
        out.append(text, at, start - at);
        // In "/var/log/app.txt:12" the scan stops at the second colon-free stretch's end, so the
        // result is "<path>/app.txt" with ":12" copied afterwards as normal text.
        std::size_t end = text[start] == '/' ? start : start + 2;  // past a drive's own ":"
        while (end < text.size() && !ends_path(text[end])) ++end;
        std::string_view path(text.data() + start, end - start);
        while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
        // Trailing separators are gone by now, so "/var/log/" yields "log" and not an empty name.
        // If trimming left just "C:", there is no separator and nothing follows the marker.
        const auto last = path.find_last_of("/\\");
        // The ">" before the slash is not in before_path, so this slash is not taken for the start
        // of a path when the text is reduced again.
        out += "<path>/";
        out += path.substr(last == std::string_view::npos ? path.size() : last + 1);
        at = end;
    }
    return out;
}

namespace {

}  // namespace

JsonValue::Object DiagnosticsPreview::as_dict() const {
    JsonValue::Object out;
    const auto values = values_of(*this);
    // Empty values stay empty here, while rows puts NOT_AVAILABLE in their place.
    for (std::size_t i = 0; i < values.size(); ++i) out.insert_or_assign(KEYS[i], JsonValue(*values[i]));
    return out;
}

std::vector<std::pair<std::string, std::string>> DiagnosticsPreview::rows() const {
    std::vector<std::pair<std::string, std::string>> out;
    const auto values = values_of(*this);
    for (std::size_t i = 0; i < values.size(); ++i)
        out.emplace_back(LABELS[i], values[i]->empty() ? std::string(NOT_AVAILABLE) : *values[i]);
    return out;
}

DiagnosticsPreview build_diagnostics_preview(const std::string& target_probe, const std::string& target_core,
                                             const std::string& target_device, const std::string& firmware_build_id) {
    DiagnosticsPreview p;
    p.app_version = app_version();
    const BuildInfo info = build_info();
    p.build_channel = info.channel.empty() ? std::string(CHANNEL_DEV) : info.channel;
    // The short commit is preferred, and the full one is used only when there is no short form.
    p.build_commit = info.commit_short.empty() ? info.commit : info.commit_short;
    struct utsname names {};
    if (::uname(&names) == 0) {
        p.os_name = names.sysname;
        p.os_release = names.release;
        p.os_architecture = names.machine;
    }
#if defined(__clang__)
    // Clang also defines __GNUC__, so it has to be tested first. This names the compiler the
    // program was built with, whereas qVersion below reports the Qt library it is running on.
    p.runtime_version = fmt::format("Clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    p.runtime_version = fmt::format("GCC {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#endif
    if (const char* qt = qVersion()) p.qt_version = qt;
    p.target_probe = target_probe;
    p.target_core = target_core;
    p.target_device = target_device;
    p.firmware_build_id = firmware_build_id;
    return p;
}

PrivacyScrubber PrivacyScrubber::current() {
    std::string user;
    // Goes by the effective user, and the name is copied at once because getpwuid returns storage
    // that later calls may overwrite. The USER variable is used only if this gives no name.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr) user = entry->pw_name;
    if (user.empty()) user = qEnvironmentVariable("USER").toStdString();
    return PrivacyScrubber(QDir::homePath().toStdString(), user);
}

std::string PrivacyScrubber::apply(const std::string& text) const {
    std::string out = text;
    // An empty home would match at every position without moving on, and "/" would match every
    // separator.
    if (!home_.empty() && home_ != "/") {
        // The home folder itself, not a longer name that begins like it
        // ("/home/al" in "/home/alma").
        std::string replaced;
        std::size_t from = 0;
        std::size_t at = 0;
        while ((at = out.find(home_, at)) != std::string::npos) {
            const std::size_t end = at + home_.size();
            const bool sentence_end =
                out[end] == '.' && (end + 1 == out.size() || std::isspace(static_cast<unsigned char>(out[end + 1])));
            // With the home "/home/al", "/home/al/x" becomes "~/x" and "/home/al." at the end of a
            // sentence becomes "~.", but "/home/al.bak" is left for the path step. Reading
            // out[end] at the very end is allowed and gives a NUL.
            if (end == out.size() || out[end] == '/' || ends_path(out[end]) || sentence_end) {
                replaced.append(out, from, at - from);
                replaced += '~';
                from = end;
            }
            // The search moves on even when nothing was replaced; the skipped text is not lost,
            // because from stays put and the next append copies it.
            at = end;
        }
        replaced.append(out, from, std::string::npos);
        out = std::move(replaced);
    }
    // Has to follow the home step: in "~/x/y" the slash comes after "~", which cannot precede a
    // path, so the part below home survives. Run first, this would leave just "<path>/y".
    out = reduce_absolute_paths(out);
    if (!user_.empty()) {
        std::string replaced;
        std::size_t from = 0;
        std::size_t at = 0;
        while ((at = out.find(user_, at)) != std::string::npos) {
            const std::size_t end = at + user_.size();
            // Comes after the path step because ">" ends a path: with the name "al", replacing it
            // first would turn "/srv/al/x" into "<path>/<user>/x" where "<path>/x" is wanted.
            const bool alone = (at == 0 || !word_char(out[at - 1])) && (end == out.size() || !word_char(out[end]));
            if (alone) {
                replaced.append(out, from, at - from);
                replaced += "<user>";
                from = end;
            }
            at = end;
        }
        replaced.append(out, from, std::string::npos);
        out = std::move(replaced);
    }
    return out;
}

std::string archive_json_text(const JsonValue& value) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.SetIndent(' ', 2);
    write(w, value);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace kelvara::diagnostics
