#pragma once
// The export source over what the time plots keep in memory, found through
// their export capability, and the export's small texts (the variable facts
// the dialog lists, the file name, the size question).
#include "services/review/export_source.h"
#include "services/review/plot_axis_source.h"
#include "shared/records/channel.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QProgressDialog;
class QWidget;

namespace kelvara::ui {

// Row count from which the user is asked before a file is chosen.
inline constexpr std::int64_t LARGE_EXPORT_ROWS = 2'000'000;

// What the time plots hold, on the reference plot's axis: `plot` when it
// has a live time base, else the first of `instruments` (in order) that has
// one; absent when none has. Plots are found by their TimeSeriesExport
// capability and read through their HistorySource.
std::optional<review::ExportSource> live_export_source(QWidget* plot, const std::vector<QWidget*>& instruments,
                                                       const QString& elf_path);

// The axis of `plot` when it has a live time base (its zero on the
// acquisition clock), with its own samples of a variable on that axis;
// absent otherwise.
std::optional<review::PlotAxis> live_plot_axis(QWidget* plot);

// "0x…  TYPE  bits a..b", "constant = …", "calculated" or empty.
QString csv_variable_detail(const Channel& channel);
// Letters, digits, "_", ".", "-" and blanks kept, other runs made "_",
// blanks and dots trimmed; "export" when nothing is left.
QString csv_safe_filename(const QString& text);
// 1234567 -> "1,234,567".
QString thousands(std::int64_t value);
// The size question's text.
QString large_export_question(std::int64_t rows, std::int64_t columns);

// Test hook: called at each progress step of an export with its dialog.
std::function<void(QProgressDialog&)>& csv_progress_observer();

}  // namespace kelvara::ui
