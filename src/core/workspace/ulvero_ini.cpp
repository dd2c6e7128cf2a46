// Reading the settings-format INI of an Ulvero project: sections up to the
// data marker of a recording, escapes, quoted values and serialised colours.
#include "core/workspace/ulvero_import.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fmt/format.h>

namespace kelvara {
namespace {

std::string utf8_replacing(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// Strips blanks as the earlier tool's reader did (Unicode white space).
std::string stripped(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Removes one pair of surrounding double quotes.
std::string_view unquoted(std::string_view s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// Builds the sections line by line.
class IniBuilder {
public:
    // False once the data marker was seen: nothing after it belongs to the project.
    bool feed(std::string_view raw) {
        const std::string line = utf8_replacing(raw);
        if (std::string_view(line).substr(0, ULVERO_DATA_MARKER.size()) == ULVERO_DATA_MARKER) return false;
        const std::string s = stripped(line);
        if (s.empty() || s.front() == ';' || s.front() == '#') return true;
        if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
            section_ = QString::fromStdString(s.substr(1, s.size() - 2)).trimmed().toLower().toStdString();
            sections_[section_];
            return true;
        }
        const auto eq = s.find('=');
        if (eq == std::string::npos) return true;
        sections_[section_].insert_or_assign(stripped(std::string_view(s).substr(0, eq)),
                                             stripped(std::string_view(s).substr(eq + 1)));
        return true;
    }

    IniSections take() { return std::move(sections_); }

private:
    IniSections sections_;
    std::string section_;
};

// Feeds every line of a block (lines end at LF, CR or CR LF); false at the marker.
bool feed_lines(IniBuilder& builder, std::string_view block) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= block.size(); ++i) {
        if (i == block.size() || block[i] == '\n' || block[i] == '\r') {
            if (i == block.size() && start == i) break;
            if (!builder.feed(block.substr(start, i - start))) return false;
            if (i < block.size() && block[i] == '\r' && i + 1 < block.size() && block[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    return true;
}

std::string_view without_bom(std::string_view s) {
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    return s;
}

}  // namespace

IniSections parse_ini_text(std::string_view text) {
    IniBuilder builder;
    feed_lines(builder, without_bom(text));
    return builder.take();
}

IniSections read_ini(const std::string& path) {
    const QString qpath = QString::fromStdString(path);
    if (!QFileInfo(qpath).isFile()) throw Error(fmt::format("Cannot read {}: not a readable file", path));
    QFile file(qpath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(fmt::format("Cannot read {}: {}", path, file.errorString().toStdString()));
    }
    // Read in blocks, not lines: a recording's sample part can be large and
    // need not hold line breaks; only the project part is kept.
    IniBuilder builder;
    std::string pending;
    std::int64_t total = 0;
    bool first = true, more = true;
    while (more) {
        const QByteArray block = file.read(64 * 1024);
        if (block.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                throw Error(fmt::format("Cannot read {}: {}", path, file.errorString().toStdString()));
            }
            feed_lines(builder, pending);
            break;
        }
        total += block.size();
        if (total > MAX_ULVERO_PROJECT_BYTES) {
            throw Error(fmt::format("Cannot read {}: the project part is larger than {} MiB", path,
                                    MAX_ULVERO_PROJECT_BYTES / (1024 * 1024)));
        }
        pending.append(block.constData(), static_cast<std::size_t>(block.size()));
        if (first && pending.size() >= 3) {
            pending = std::string(without_bom(pending));
            first = false;
        }
        // Feed the complete lines; keep the last (possibly partial) one. A CR
        // at the very end waits for a possible LF.
        const auto last_break = pending.find_last_of('\n');
        if (last_break == std::string::npos) continue;
        more = feed_lines(builder, std::string_view(pending).substr(0, last_break));
        pending.erase(0, last_break + 1);
    }
    return builder.take();
}

std::string decode_ini_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == text.size()) break;  // a trailing backslash is dropped
        const char e = text[i];
        switch (e) {
            case 'a': out += '\a'; continue;
            case 'b': out += '\b'; continue;
            case 'f': out += '\f'; continue;
            case 'n': out += '\n'; continue;
            case 'r': out += '\r'; continue;
            case 't': out += '\t'; continue;
            case 'v': out += '\v'; continue;
            default: break;
        }
        if (e == 'x') {
            int value = 0;
            for (int n = 0; n < 2 && i + 1 < text.size() && is_hex(text[i + 1]); ++n) value = value * 16 + hex_value(text[++i]);
            out += static_cast<char>(value);
        } else if (is_octal(e)) {
            int value = e - '0';
            for (int n = 0; n < 2 && i + 1 < text.size() && is_octal(text[i + 1]); ++n) value = value * 8 + (text[++i] - '0');
            out += static_cast<char>(value % 256);
        } else {
            out += e;  // \" \? \' \\ and any other character stand for themselves
        }
    }
    return out;
}

std::string ini_text(std::string_view raw) {
    const std::string s(unquoted(stripped(raw)));
    if (s.find('\\') == std::string::npos) return s;
    return utf8_replacing(decode_ini_escapes(s));
}

std::string parse_color(std::string_view value) {
    // The settings writer quotes a value holding ';', ',' or '=', which a
    // colour's bytes may do: the quotes are not part of the value.
    const std::string s(unquoted(stripped(value)));
    constexpr std::string_view head = "@Variant(";
    if (s.size() < head.size() + 1 || s.compare(0, head.size(), head) != 0 || s.back() != ')') return "";
    const std::string bytes = decode_ini_escapes(std::string_view(s).substr(head.size(), s.size() - head.size() - 1));
    if (bytes.size() < 14) return "";
    auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
    const unsigned type = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    constexpr unsigned COLOR_VARIANT_TYPE = 67;
    if (type != COLOR_VARIANT_TYPE) return "";
    const std::size_t n = bytes.size();
    return fmt::format("#{:02x}{:02x}{:02x}", byte(n - 8), byte(n - 6), byte(n - 4));
}

}  // namespace kelvara
