/*
 * Rewrites an expression so that the identifiers found in a map appear under their mapped names.
 * reconstruct_expression() first collects the function names, then scans the text once from left
 * to right and passes each mapped name to reference_form(), which picks a spelling that can stand
 * in a formula.
 */
#include "ui/panels/formula_text.h"

#include <QRegularExpression>
#include <QSet>

namespace kelvara::ui {
namespace {

bool is_ident_start(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool is_ident_char(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

bool is_identifier(const QString& s) {
    if (s.isEmpty() || !is_ident_start(s[0])) return false;
    for (QChar c : s) {
        if (!is_ident_char(c)) return false;
    }
    return true;
}

}  // namespace

// Tries the plainest spelling first: a free identifier stays bare, a path such as motor.temp[0] or
// a clashing identifier gets "@", and other names are quoted, so Motor speed becomes 'Motor
// speed'. An apostrophe in the name switches to double quotes.
QString reference_form(const QString& name, bool clashes_with_function) {
    if (is_identifier(name) && !clashes_with_function) return name;
    static const QRegularExpression path(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*(\\[[0-9]+\\][A-Za-z0-9_.]*)*$"));
    if (path.match(name).hasMatch()) return QStringLiteral("@") + name;
    if (name.contains(QLatin1Char('\'')) && !name.contains(QLatin1Char('"'))) return QStringLiteral("\"%1\"").arg(name);
    return QStringLiteral("'%1'").arg(name);
}

QString reconstruct_expression(const QString& expression, const QHash<QString, QString>& names) {
    // Names followed by "(" are the expression's functions.
    QSet<QString> functions;
    static const QRegularExpression call(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)\\s*\\("));
    for (auto it = call.globalMatch(expression); it.hasNext();) functions.insert(it.next().captured(1));

    QString out;
    qsizetype i = 0;
    while (i < expression.size()) {
        if (is_ident_start(expression[i])) {
            qsizetype j = i + 1;
            while (j < expression.size() && is_ident_char(expression[j])) ++j;
            const QString ident = expression.mid(i, j - i);
            const auto found = names.constFind(ident);
            // With x mapped to max, "max(x, 1)" becomes "max(@max, 1)": the mark keeps the name
            // apart from the function.
            out += found == names.constEnd() ? ident : reference_form(*found, functions.contains(*found));
            i = j;
        } else if (expression[i].isDigit()) {
            // A numeric literal ("0x1f", "1e5") is never a name.
            qsizetype j = i + 1;
            while (j < expression.size() && (expression[j].isLetterOrNumber() || expression[j] == QLatin1Char('.'))) ++j;
            out += expression.mid(i, j - i);
            i = j;
        } else {
            out += expression[i++];
        }
    }
    return out;
}

}  // namespace kelvara::ui
