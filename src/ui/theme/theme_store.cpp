/*
 * Keeps the user schemes as a single JSON text in the settings. Nothing is cached: each query
 * parses the text again through read_stored, and a change reads the list, edits it and writes it
 * back whole through write_stored. The order of the list is the order of the object's members, so
 * it survives the round trip. Built-in names are filtered out on reading and turned away on saving
 * and deleting, which leaves the copies in THEMES as the sole source for them.
 */
#include "ui/theme/theme_store.h"

#include "shared/json/json_read.h"
#include "shared/program/config.h"
#include "shared/program/log.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QVariant>

#include <algorithm>

namespace kelvara::ui {
namespace {

const auto theme_store_log = kelvara::log::get_logger("ui.theme");

struct StoredSchemes {
    // Tells text that could not be understood (false) from a store that is merely empty (true with
    // no themes).
    bool readable = true;
    std::vector<Theme> themes;  // user schemes in stored order
};

QString quoted(const QString& name) {
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

StoredSchemes unreadable(const std::string& reason) {
    theme_store_log.warning("Could not read colour schemes: {}", reason);
    return {false, {}};
}

StoredSchemes read_stored() {
    const QString text = settings()->value(USER_THEMES_KEY).toString();
    // An absent key reads as an empty string and counts as readable, so a first start logs no
    // warning.
    if (text.trimmed().isEmpty()) return {};
    const QByteArray utf8 = text.toUtf8();
    rapidjson::Document doc;
    const auto parsed = parse_json_document(doc, std::string_view(utf8.constData(), size_t(utf8.size())));
    if (parsed.IsError()) {
        return unreadable(parsed.reason() + " (at offset " +
                          std::to_string(parsed.Offset()) + ")");
    }
    if (!doc.IsObject()) return unreadable("the stored value is not a JSON object");
    StoredSchemes out;
    for (const auto& member : doc.GetObject()) {
        const QString name = QString::fromUtf8(member.name.GetString(), qsizetype(member.name.GetStringLength()));
        // One entry of the wrong kind rejects the whole text, including schemes already collected.
        // The test precedes the built-in check, so even a "Dark" entry that is not an object has
        // this effect.
        if (!member.value.IsObject()) {
            return unreadable("the entry " + quoted(name).toStdString() + " is not an object");
        }
        if (ThemeStore::is_builtin(name)) continue;
        Theme theme = Theme::from_dict(&member.value);
        // Overrides whatever name from_dict found: the entry "Mine" with an inner name "Other" is
        // listed as "Mine", so lookups by key name succeed.
        theme.name = name;  // the key names the scheme
        // A repeated key replaces the earlier entry but keeps its first position.
        const auto same = std::find_if(out.themes.begin(), out.themes.end(),
                                       [&name](const Theme& t) { return t.name == name; });
        if (same != out.themes.end()) {
            *same = std::move(theme);
        } else {
            out.themes.push_back(std::move(theme));
        }
    }
    return out;
}

void write_stored(const std::vector<Theme>& themes) {
    rapidjson::Document doc(rapidjson::kObjectType);
    auto& allocator = doc.GetAllocator();
    for (const auto& theme : themes) {
        const QByteArray key = theme.name.toUtf8();
        // Passing the allocator makes the value copy the key's bytes into the document; `key` dies
        // at the end of each pass, before the writer runs.
        doc.AddMember(rapidjson::Value(key.constData(), rapidjson::SizeType(key.size()), allocator),
                      theme.to_dict(allocator), allocator);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    settings()->setValue(USER_THEMES_KEY, QString::fromUtf8(buffer.GetString(), qsizetype(buffer.GetSize())));
}

}  // namespace

bool ThemeStore::is_builtin(const QString& name) {
    return builtin_theme(name) != nullptr;
}

std::vector<Theme> ThemeStore::user_themes() const {
    return read_stored().themes;
}

std::vector<Theme> ThemeStore::all_themes() const {
    std::vector<Theme> all = THEMES;
    for (auto& theme : user_themes()) all.push_back(std::move(theme));
    return all;
}

std::optional<Theme> ThemeStore::find(const QString& name) const {
    // The match is returned as a copy, since the list it comes from lives only as long as this
    // loop.
    for (auto& theme : all_themes()) {
        if (theme.name == name) return theme;
    }
    return std::nullopt;
}

bool ThemeStore::save_theme(const Theme& theme) const {
    if (is_builtin(theme.name)) {
        theme_store_log.warning("Refusing to overwrite built-in theme {}", quoted(theme.name).toStdString());
        return false;
    }
    std::vector<Theme> themes = read_stored().themes;
    // Replacing in place keeps the scheme's position in the list, so saving an edited scheme does
    // not move it to the end.
    const auto same = std::find_if(themes.begin(), themes.end(),
                                   [&theme](const Theme& t) { return t.name == theme.name; });
    if (same != themes.end()) {
        *same = theme;
    } else {
        themes.push_back(theme);
    }
    write_stored(themes);
    return true;
}

bool ThemeStore::delete_theme(const QString& name) const {
    if (is_builtin(name)) return false;
    StoredSchemes stored = read_stored();
    const auto same = std::find_if(stored.themes.begin(), stored.themes.end(),
                                   [&name](const Theme& t) { return t.name == name; });
    // Returns before write_stored when there is nothing to remove, so the stored text stays as it
    // was.
    if (!stored.readable || same == stored.themes.end()) return false;
    stored.themes.erase(same);
    write_stored(stored.themes);
    return true;
}

}  // namespace kelvara::ui
