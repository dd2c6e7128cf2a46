#pragma once
// Time texts shared by the time plot, the digital plot and the main window's
// acquisition status, and the short number writer of the legend.
#include <string>
#include <string_view>
#include <utility>

namespace kelvara::ui {

// A number with three significant digits, in plain notation.
std::string sig3(double value);

// Decimals a tick label needs for a tick spacing: 0 for 1 or more (or not
// positive), else ceil(-log10(spacing)), at most 6.
int tick_decimals(double spacing);

// Elapsed time as [-]H:MM:SS[.fff].
std::string format_hms(double seconds, int decimals);

// Local time of day of an epoch instant as HH:MM:SS[.fff] (or SS[.fff]).
std::string format_absolute(double epoch, int decimals, bool seconds_only = false);

// Scale and SI prefix a seconds axis uses for a visible span; never finer
// than milliseconds.
std::pair<double, std::string> si_time_scale(double span);

}  // namespace kelvara::ui
