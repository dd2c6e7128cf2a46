/*
 * Collects build, system and target facts into a preview, and prepares text for an archive. The
 * preview is filled once by build_diagnostics_preview and then read in two shapes: as_dict for
 * machine-readable keys and rows for labelled display, both driven by the same field order.
 * Separately, PrivacyScrubber replaces the home path and user name in a text, and
 * archive_json_text prints a JSON value in a stable, pure ASCII form. Neither of these is applied
 * by the preview itself, so callers combine them.
 */
#include "core/diagnostics.h"

#include "shared/build_info.h"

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

// LABELS, KEYS and values_of are matched by index alone. A new field must be added at the same
// position in all three, or values appear under the wrong name.
const char* const LABELS[] = {"App version",     "Build",         "Commit",         "Operating system",
                              "OS version",      "Architecture",  "Runtime version", "Qt version",
                              "Connected probe", "Target core",   "Target device",  "Firmware build id"};
const char* const KEYS[] = {"app_version",     "build_channel",  "build_commit", "os_name",
                            "os_release",      "os_architecture", "runtime_version", "qt_version",
                            "target_probe",    "target_core",    "target_device", "firmware_build_id"};

// The pointers refer to members of p, so the list must not outlive it.
std::vector<const std::string*> values_of(const DiagnosticsPreview& p) {
    return {&p.app_version,     &p.build_channel, &p.build_commit, &p.os_name,
            &p.os_release,      &p.os_architecture, &p.runtime_version, &p.qt_version,
            &p.target_probe,    &p.target_core,   &p.target_device, &p.firmware_build_id};
}

// Plain ASCII is returned as it is. Other text takes a round trip through QString, which puts
// U+FFFD in place of malformed bytes; the JSON writer has to decode its input to escape it and
// would stop at such bytes.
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
            // Keys are repaired before sorting, so the order matches what is written. Values are
            // held by pointer to avoid copying whole subtrees.
            std::vector<std::pair<std::string, const JsonValue*>> members;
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

// Hyphen and dot count as part of a word, so the name "ann" is left alone in "ann-lee" and
// "ann.log". The cast is needed because isalnum is undefined for negative char values.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

}  // namespace

JsonValue::Object DiagnosticsPreview::as_dict() const {
    JsonValue::Object out;
    const auto values = values_of(*this);
    // Empty fields stay empty strings here; only rows() puts a placeholder in their place.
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
    // The short commit is preferred, with the full one as fallback; if both are empty, the field
    // stays empty.
    p.build_commit = info.commit_short.empty() ? info.commit : info.commit_short;
    struct utsname names {};
    // When uname fails, the three system fields stay empty and rows() shows them as not available.
    if (::uname(&names) == 0) {
        p.os_name = names.sysname;
        p.os_release = names.release;
        p.os_architecture = names.machine;
    }
#if defined(__clang__)
    // Clang is tested first because it also defines __GNUC__ and would otherwise be reported as
    // GCC.
    p.runtime_version = fmt::format("Clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    p.runtime_version = fmt::format("GCC {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#endif
    // qVersion gives the version of the Qt library loaded at run time, which can differ from the
    // one compiled against.
    if (const char* qt = qVersion()) p.qt_version = qt;
    p.target_probe = target_probe;
    p.target_core = target_core;
    p.target_device = target_device;
    p.firmware_build_id = firmware_build_id;
    return p;
}

PrivacyScrubber PrivacyScrubber::current() {
    std::string user;
    // The name is copied at once because getpwuid may reuse its storage on a later call. USER is
    // consulted only when the account has no entry or no name.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr) user = entry->pw_name;
    if (user.empty()) user = qEnvironmentVariable("USER").toStdString();
    return PrivacyScrubber(QDir::homePath().toStdString(), user);
}

std::string PrivacyScrubber::apply(const std::string& text) const {
    std::string out = text;
    // The home path goes first because it often contains the user name: with "ann", "/home/ann/x"
    // becomes "~/x", whereas replacing the name first would leave "/home/<user>/x" and the path
    // would no longer match. A home of "/" is skipped, since it would turn each slash into "~".
    if (!home_.empty() && home_ != "/") {
        std::string replaced;
        std::size_t from = 0;
        for (std::size_t at; (at = out.find(home_, from)) != std::string::npos; from = at + home_.size()) {
            replaced.append(out, from, at - from);
            replaced += '~';
        }
        replaced.append(out, from, std::string::npos);
        out = std::move(replaced);
    }
    if (!user_.empty()) {
        std::string replaced;
        std::size_t from = 0;
        std::size_t at = 0;
        while ((at = out.find(user_, at)) != std::string::npos) {
            const std::size_t end = at + user_.size();
            // The name must stand alone on both sides, so "ann" is replaced in "/ann/" but not
            // inside "joanna".
            const bool alone = (at == 0 || !word_char(out[at - 1])) && (end == out.size() || !word_char(out[end]));
            if (alone) {
                replaced.append(out, from, at - from);
                replaced += "<user>";
                from = end;
            }
            // The search moves past a rejected match while `from` stays put, so the skipped text
            // is copied along with the next piece.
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
