/*
 * Counts up until the set lacks the name: with "Plot (copy)" and "Plot (copy) 2" taken, a copy of
 * "Plot" becomes "Plot (copy) 3".
 */
#include "ui/main_window/instruments/instrument_titles.h"

namespace kelvara::ui {

std::string unique_name(const std::string& candidate, const std::unordered_set<std::string>& taken) {
    if (!taken.contains(candidate)) return candidate;
    for (long long n = 2;; ++n) {
        std::string numbered = candidate + " " + std::to_string(n);
        if (!taken.contains(numbered)) return numbered;
    }
}

std::string copy_name(const std::string& base, const std::unordered_set<std::string>& taken) {
    return unique_name(base + " (copy)", taken);
}

}  // namespace kelvara::ui
