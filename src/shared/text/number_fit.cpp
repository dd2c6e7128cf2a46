#include "shared/text/number_fit.h"

#include "shared/text/number_text.h"

#include <cmath>

namespace kelvara {

std::string format_number_to_fit(double value, const std::function<bool(std::string_view)>& fits,
                                 const NumberFormat& format) {
    std::string best = format_number(value, format);
    if (fits(best) || !std::isfinite(value)) return best;
    // Fewer significant digits until a form fits; only forms shorter than
    // the best so far can help.
    for (int digits = 17; digits >= 1; --digits) {
        std::string shorter = general_text(value, digits);
        if (shorter.size() >= best.size()) continue;
        best = std::move(shorter);
        if (fits(best)) break;
    }
    return best;
}

std::string format_number_to_fit(double value, const std::function<bool(std::string_view)>& fits) {
    return format_number_to_fit(value, fits, number_format());
}

}  // namespace kelvara
