/*
 * Turns counts and optional doubles into display text, catching missing, infinite and NaN values
 * before the number formatter is reached.
 */
#include "ui/dashboard/widgets/histogram/histogram_plot_text.h"

#include "shared/text/number_format.h"
#include "shared/text/number_text.h"

#include <cmath>
#include <string>

namespace kelvara::ui {

QString histogram_count_text(std::int64_t value) {
    return QString::fromStdString(group_thousands(std::to_string(value)));
}

QString histogram_value_text(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return QStringLiteral("--");
    return QString::fromStdString(format_number(*value));
}

}  // namespace kelvara::ui
