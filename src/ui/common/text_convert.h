#pragma once
// The program's own texts between std::string (UTF-8) and Qt's strings, the
// one conversion every UI source uses.
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace kelvara::ui {

inline QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A name in typographic double quotes, as messages show it.
inline QString curly_quoted(const QString& text) { return QStringLiteral("\u201c") + text + QStringLiteral("\u201d"); }

inline std::vector<std::string> std_texts(const QStringList& texts) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts) out.push_back(text.toStdString());
    return out;
}

}  // namespace kelvara::ui
