/*
 * Turns names into references and puts them back into an expression, leaving the grammar to the
 * pipeline functions and converting between Qt and standard strings around them.
 */
#include "ui/panels/variables/formula_text.h"

#include "core/expr/typed_form.h"

#include <string>
#include <unordered_map>

namespace kelvara::ui {

QString reference_form(const QString& name, bool clashes_with_function) {
    const std::string text = name.toStdString();
    // A clashing "sin" becomes "@sin"; a name that is no plain identifier goes to pretty_ref()
    // whatever the flag says.
    if (clashes_with_function && pipeline::is_plain_identifier(text)) return QStringLiteral("@") + name;
    return QString::fromStdString(pipeline::pretty_ref(text));
}

QString reconstruct_expression(const QString& expression, const QHash<QString, QString>& names) {
    std::unordered_map<std::string, std::string> by_ident;
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) by_ident.emplace(it.key().toStdString(), it.value().toStdString());
    return QString::fromStdString(pipeline::reconstruct_expression(expression.toStdString(), by_ident));
}

}  // namespace kelvara::ui
