/*
 * Keeps the recent-path lists and the last workspace as text values in a QSettings store. A list
 * goes in through write_list, which encodes it as JSON text, and comes back through read_list,
 * which parses that text again on each call, so no copy is cached here. push and drop read the
 * whole list, change it and write it back, leaving the cleaning and cutting to encode_recent_list.
 * migrate_legacy_settings has to run before anything writes to the current store, since a single
 * key there turns it off.
 */
#include "shared/program/config.h"

#include "shared/json/json_read.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace kelvara {
namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A JSON text as Python's json.dumps writes it: ", " between elements and
// every non-ASCII character as a \u escape.
void append_json_string(std::string& out, const QString& text) {
    out.push_back('"');
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
            case u'"': out += "\\\""; break;
            case u'\\': out += "\\\\"; break;
            case u'\n': out += "\\n"; break;
            case u'\r': out += "\\r"; break;
            case u'\t': out += "\\t"; break;
            case u'\b': out += "\\b"; break;
            case u'\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c > 0x7e) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

}  // namespace

std::unique_ptr<QSettings> settings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, qs(SETTINGS_ORG),
                                       qs(SETTINGS_APP));
}

int migrate_legacy_settings() {
    auto current = settings();
    if (!current->allKeys().isEmpty()) return 0;
    QSettings legacy(QSettings::NativeFormat, QSettings::UserScope, qs(LEGACY_SETTINGS_ORG), qs(LEGACY_SETTINGS_APP));
    const QStringList keys = legacy.allKeys();
    for (const QString& key : keys) current->setValue(key, legacy.value(key));
    // Writes the copied keys out now instead of leaving them to a later automatic sync.
    current->sync();
    return static_cast<int>(keys.size());
}

std::vector<std::string> parse_recent_list(const QString& stored) {
    // A key that was never set arrives here as an empty string and is an ordinary empty list, not
    // a parse failure.
    if (stored.isEmpty()) return {};
    // Named so that the bytes outlive the view handed to the parser.
    const QByteArray utf8 = stored.toUtf8();
    rapidjson::Document doc;
    const auto parsed = parse_json_document(doc, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (parsed.IsError() || !doc.IsArray()) return {};
    std::vector<std::string> out;
    for (const auto& v : doc.GetArray()) {
        if (v.IsString() && v.GetStringLength() > 0) out.emplace_back(v.GetString(), v.GetStringLength());
    }
    return out;
}

QString encode_recent_list(const std::vector<std::string>& entries, std::size_t limit) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const auto& e : entries) {
        // Tested against the kept entries, so skipped ones use up no room: with limit 2, {"a", "",
        // "a", "b", "c"} gives ["a", "b"].
        if (kept.size() >= limit) break;
        if (e.empty() || !seen.insert(e).second) continue;
        kept.push_back(e);
    }
    std::string out = "[";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += ", ";
        append_json_string(out, QString::fromStdString(kept[i]));
    }
    out += "]";
    // Latin-1 is enough because append_json_string leaves nothing but ASCII in the text.
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

AppConfig::AppConfig() : AppConfig(std::shared_ptr<QSettings>(settings())) {}

// The store must not be null, as the accessors dereference it unchecked.
AppConfig::AppConfig(std::shared_ptr<QSettings> store) : store_(std::move(store)) {}

std::string AppConfig::last_workspace() const { return store_->value(qs(KEY_LAST_WORKSPACE)).toString().toStdString(); }

void AppConfig::set_last_workspace(const std::string& path) {
    store_->setValue(qs(KEY_LAST_WORKSPACE), QString::fromStdString(path));
}

std::vector<std::string> AppConfig::read_list(std::string_view key) const {
    return parse_recent_list(store_->value(qs(key)).toString());
}

void AppConfig::write_list(std::string_view key, const std::vector<std::string>& paths, std::size_t limit) {
    store_->setValue(qs(key), encode_recent_list(paths, limit));
}

void AppConfig::push(std::string_view key, const std::string& path, std::size_t limit) {
    if (path.empty()) return;
    // The path goes in front and its older copy stays behind it for encode_recent_list to remove,
    // so pushing "b" onto ["a", "b"] passes through ["b", "a", "b"] and stores ["b", "a"]. On a
    // full list the oldest entry falls off the end.
    std::vector<std::string> list{path};
    const auto current = read_list(key);
    list.insert(list.end(), current.begin(), current.end());
    write_list(key, list, limit);
}

void AppConfig::drop(std::string_view key, const std::string& path, std::size_t limit) {
    auto list = read_list(key);
    // Matches the exact text, so another spelling of the same path stays in the list.
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    write_list(key, list, limit);
}

std::vector<std::string> AppConfig::recent_workspaces() const { return read_list(KEY_RECENT_WORKSPACES); }
void AppConfig::set_recent_workspaces(const std::vector<std::string>& paths) {
    write_list(KEY_RECENT_WORKSPACES, paths, MAX_RECENT_WORKSPACES);
}
void AppConfig::push_recent_workspace(const std::string& path) {
    push(KEY_RECENT_WORKSPACES, path, MAX_RECENT_WORKSPACES);
}
void AppConfig::drop_recent_workspace(const std::string& path) {
    drop(KEY_RECENT_WORKSPACES, path, MAX_RECENT_WORKSPACES);
}
// Stores "[]" and does not remove the key, so a cleared store still counts as used and
// migrate_legacy_settings leaves it alone.
void AppConfig::clear_recent_workspaces() { write_list(KEY_RECENT_WORKSPACES, {}, MAX_RECENT_WORKSPACES); }

std::vector<std::string> AppConfig::recent_elfs() const { return read_list(KEY_RECENT_ELFS); }
void AppConfig::set_recent_elfs(const std::vector<std::string>& paths) {
    write_list(KEY_RECENT_ELFS, paths, MAX_RECENT_ELFS);
}
void AppConfig::push_recent_elf(const std::string& path) { push(KEY_RECENT_ELFS, path, MAX_RECENT_ELFS); }
void AppConfig::drop_recent_elf(const std::string& path) { drop(KEY_RECENT_ELFS, path, MAX_RECENT_ELFS); }
void AppConfig::clear_recent_elfs() { write_list(KEY_RECENT_ELFS, {}, MAX_RECENT_ELFS); }

}  // namespace kelvara
