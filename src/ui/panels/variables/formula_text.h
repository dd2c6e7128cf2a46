#pragma once
// A calculated variable's compiled expression rewritten with its inputs'
// names, each in the lightest form the expression grammar accepts.
#include <QHash>
#include <QString>

namespace kelvara::ui {

// `name` as a reference: bare when it is an identifier (and not `function`
// name of the expression), else "@name" when it reads as a dotted path with
// bracketed indices, else quoted.
QString reference_form(const QString& name, bool clashes_with_function = false);

// Replaces every identifier of `expression` found in `names` by the reference
// form of its name; all other text stays. Never fails.
QString reconstruct_expression(const QString& expression, const QHash<QString, QString>& names);

}  // namespace kelvara::ui
