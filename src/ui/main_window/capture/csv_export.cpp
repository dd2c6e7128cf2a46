// CSV export: the two commands, the choice of source, the export dialog, the
// exact reads with progress and Cancel, the size guard, the file name and
// the written file's report.
#include "ui/main_window/capture/csv_export.h"

#include "core/variables/channel_registry.h"
#include "shared/program/log.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dialogs/configure/csv_export_dialog.h"
#include "ui/main_window/capture/csv_source.h"
#include "ui/main_window/command_ids.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include "ui/dialogs/common/themed_message_box.h"
#include "ui/dialogs/common/themed_progress_dialog.h"
#include <QProgressDialog>

#include <filesystem>
#include <set>

namespace kelvara::ui {

namespace {
// Turns recorded or live samples into a CSV file, for one instrument or, when the view is null,
// for the whole variable list. Control runs in one line: choose a source, offer its variables and
// ranges, read the chosen ones into columns, check the size, ask for a path, write and report. The
// user can back out along the way, and writing starts only after a path is chosen. The source has
// to stay open through all of this, so export_csv() alone closes it, whichever way the export
// ends.
const auto log = kelvara::log::get_logger("ui.main_window.csv_export");

const QString TITLE = QStringLiteral("Export to CSV");

// What an instrument offers an export of its time series, or null.
const TimeSeriesExport* time_series_of(const View* view) {
    // A null view is allowed and gives null, so run_csv_export() can ask without a separate test
    // for the whole-list case.
    InstrumentWidget* widget = view ? instrument_widget_of(view->widget) : nullptr;
    return widget ? capability<TimeSeriesExport>(*widget) : nullptr;
}

std::pair<double, double> ordered(std::pair<double, double> span) {
    // The two ends may arrive in either order: (8, 3) becomes (3, 8), while (3, 8) and equal ends
    // stay as they are.
    if (span.first > span.second) std::swap(span.first, span.second);
    return span;
}

std::unique_ptr<QProgressDialog> csv_progress(QWidget* parent, const QString& label, int maximum) {
    // With both ends at 0 the bar would turn into a busy indicator, so an empty job still gets a
    // maximum of 1.
    auto dialog =
        std::make_unique<ThemedProgressDialog>(label, QStringLiteral("Cancel"), 0, std::max(1, maximum), parent);
    dialog->setWindowTitle(TITLE);
    dialog->setWindowModality(Qt::WindowModal);
    // Keeps the dialog from flashing up for short jobs; setValue(0) below starts the wait. Auto
    // close and auto reset are off because the bar would otherwise hide on reaching its maximum
    // while the caller is still working. The caller ends it by destroying it.
    dialog->setMinimumDuration(400);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setValue(0);
    return dialog;
}

// The note naming samples the reads left out for want of a time, after a
// blank line; empty when there are none.
QString untimed_samples_note(const review::ExportSource& source) {
    const std::string note = source.untimed ? source.untimed->note() : std::string();
    return note.empty() ? QString() : QStringLiteral("\n\n") + QString::fromStdString(note);
}

// Lets pending events run (so Cancel can arrive) and says whether it did.
bool cancelled(QProgressDialog& dialog) {
    // The observer runs before the flag is read, so a cancel it makes on the dialog is seen by
    // this same call.
    if (auto& observer = csv_progress_observer()) observer(dialog);
    // Other pending events can run here too, so callers must not assume that the rest of the
    // program stood still between two steps.
    QApplication::processEvents();
    return dialog.wasCanceled();
}

}  // namespace

CsvExport::CsvExport(CsvExportHost& host) : host_(host) {}

// An empty title falls back to the common one. The icon arrives as a plain int and must be a
// QMessageBox::Icon value.
void CsvExport::csv_message(int icon, const QString& text, const QString& title) {
    ThemedMessageBox box(static_cast<QMessageBox::Icon>(icon), title.isEmpty() ? TITLE : title, text, QMessageBox::Ok,
                    host_.dialog_parent());
    modal_hooks().run_dialog(box);
}

// Two cases end with a message instead of an export: no active instrument, and an instrument that
// offers no time series. The second message points to the whole-list command.
void CsvExport::on_export_csv_instrument() {
    const auto active = host_.active_instrument_id();
    const View* view = active ? host_.instruments().find(*active) : nullptr;
    if (!view) {
        csv_message(QMessageBox::Information, QStringLiteral("Select an instrument to export from."));
        return;
    }
    if (!time_series_of(view)) {
        csv_message(QMessageBox::Information,
                    QLatin1Char('\'') + QString::fromStdString(view->record.title) +
                        QStringLiteral("' draws no time series of its own.\n\nUse Capture → Export Variables to "
                                       "CSV… to choose variables from the whole list."));
        return;
    }
    export_csv(view);
}

void CsvExport::on_export_csv_all() { export_csv(nullptr); }

void CsvExport::export_csv(const View* view) {
    std::optional<review::ExportSource> source = export_source(view);
    if (!source) {
        csv_message(QMessageBox::Information,
                    QStringLiteral("There is nothing to export yet — no capture is loaded and no variable has been "
                                   "acquired."));
        return;
    }
    // Closing here as well as below releases the source when a step throws; the exception then
    // travels on. Cancelling is an ordinary return and reaches the close() at the end.
    try {
        run_csv_export(view, *source);
    } catch (...) {
        source->close();
        throw;
    }
    source->close();
}

// Tries sources in a fixed order: the capture under review, then the last recorded capture, then
// the samples the live plots hold. The result can still be empty, which export_csv() reports as
// nothing to export.
std::optional<review::ExportSource> CsvExport::export_source(const View* view) {
    const QString elf_path = host_.elf_path();
    if (review::ReviewDataSource* data = host_.review_data_source())
        return review::review_export_source(*data, host_.reviewed_capture_paths(), elf_path);
    const auto last = host_.last_capture_path();
    // The last capture counts only while acquisition is stopped and its file still exists. If
    // opening it throws, the error is logged and control falls through to the live plots.
    if (!host_.acquisition_running() && last && !last->isEmpty() && QFileInfo(*last).isFile()) {
        try {
            // From a live plot, on that plot's axis: its visible range and
            // cursors are in its time, not the capture's.
            if (const auto axis = live_plot_axis(view ? view->widget.data() : nullptr))
                return review::capture_export_source(*last, host_.registry(), elf_path, *axis);
            return review::capture_export_source(*last, host_.registry(), elf_path);
        } catch (const std::exception& e) {
            log.error(e, "CSV export: cannot open capture {}", last->toStdString());
        }
    }
    // The live source gets all the instruments' widgets, not just the chosen one.
    std::vector<QWidget*> widgets;
    for (const auto& [id, instrument] : host_.instruments()) widgets.push_back(instrument.widget);
    return live_export_source(view ? view->widget.data() : nullptr, widgets, elf_path);
}

// Each early return leaves the source open for export_csv() to close. Questions come in order of
// cost: the file name is asked last, once there are samples to write and the size is accepted.
void CsvExport::run_csv_export(const View* view, review::ExportSource& source) {
    std::vector<VariableChoice> choices;
    QSet<QString> preselected;
    if (const ChannelRegistry* registry = host_.registry()) {
        // Inside this block the name hides the ordered() helper; the calls further down are
        // outside it and reach the function. The instrument's members come first and are
        // preselected, then the rest in registry order. With channels a, b, c, d and members c, a,
        // the list is c, a, b, d with c and a ticked.
        std::vector<ChannelPtr> ordered;
        std::set<std::string> listed;
        if (view) {
            for (const auto& [id, style] : view->record.members) {
                // Members the registry no longer knows are left out.
                if (ChannelPtr channel = registry->channel(id)) {
                    ordered.push_back(channel);
                    listed.insert(id);
                    preselected.insert(QString::fromStdString(id));
                }
            }
        }
        for (const ChannelPtr& channel : registry->channels())
            if (!listed.contains(channel->id)) ordered.push_back(channel);
        for (const ChannelPtr& channel : ordered) {
            VariableChoice choice;
            choice.id = QString::fromStdString(channel->id);
            choice.label = QString::fromStdString(channel->display_name());
            choice.qualified_name = QString::fromStdString(channel->qualified_name);
            choice.kind = QString::fromStdString(channel->kind);
            choice.detail = csv_variable_detail(*channel);
            // A source without a holds function marks the variable unavailable. Such variables
            // stay in the list with a reason, so the user can see why they cannot be exported.
            choice.available = source.holds && source.holds(*channel);
            if (!choice.available)
                choice.unavailable_reason = QStringLiteral("Neither the recording nor any plot holds samples for this variable");
            choices.push_back(std::move(choice));
        }
    }
    if (choices.empty()) {
        csv_message(QMessageBox::Information, QStringLiteral("No variables are defined to export."));
        return;
    }

    // The full range is offered for any source, though its bounds may be unset. The other two need
    // a plot, so a whole-list export offers this one alone.
    std::vector<RangeChoice> ranges{{RANGE_FULL, QStringLiteral("Everything"), source.full_bounds,
                                     QStringLiteral("Every sample there is")}};
    if (const TimeSeriesExport* plot = time_series_of(view)) {
        ranges.push_back({RANGE_VISIBLE, QStringLiteral("Visible range"), ordered(plot->visible_x_range()),
                          QStringLiteral("Exactly what the instrument is showing right now")});
        // Shown disabled until both cursors are placed.
        auto cursors = plot->cursor_interval();
        if (cursors) cursors = ordered(*cursors);
        ranges.push_back({RANGE_CURSORS, QStringLiteral("Between cursors A–B"), cursors,
                          QStringLiteral("The interval the measurement cursors mark out — place both cursors on the "
                                         "plot to enable this")});
    }
    const QString reading = QStringLiteral("Reading from ") + source.description + QLatin1Char('.');
    const QString subject = view ? QStringLiteral("Exporting from '") + QString::fromStdString(view->record.title) +
                                       QStringLiteral("'. ") + reading
                                 : QStringLiteral("Exporting recorded variables. ") + reading;
    // An origin of exactly 0.0 counts as no wall clock, the same as an unset one.
    const bool has_wall_clock = source.origin_wall && *source.origin_wall != 0.0;
    // The choices and ranges are moved into the dialog, so neither may be used after this line.
    CSVExportDialog dialog(host_.dialog_parent(), std::move(choices), preselected, std::move(ranges), subject, has_wall_clock);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    const CSVExportOptions options = dialog.result_options();

    std::vector<storage::ExportVariable> columns;
    // False means the user cancelled. A failed read does not end the export; it leaves an empty
    // column.
    if (!read_csv_variables(options, source, columns)) return;
    std::int64_t holding = 0;
    // Counts the columns that have samples, which is also the figure shown in the size question.
    // Three columns with one empty give 2.
    for (const auto& column : columns) holding += column.is_empty() ? 0 : 1;
    if (holding == 0) {
        csv_message(QMessageBox::Warning, QStringLiteral("None of the selected variables hold samples in that range.") +
                                              untimed_samples_note(source));
        return;
    }
    const std::int64_t rows = storage::CSVExporter::estimate_rows(columns);
    if (!confirm_large_export(rows, holding)) return;
    const QString path = ask_csv_path(view);
    if (path.isEmpty()) return;
    write_csv(path, view, options, source, columns);
}

// Fills columns in two passes, because constants have no samples of their own and need the time
// axis the other reads produce. On cancel it returns false and the columns gathered so far are not
// to be used.
bool CsvExport::read_csv_variables(const CSVExportOptions& options, const review::ExportSource& source,
                                    std::vector<storage::ExportVariable>& columns) {
    std::vector<ChannelPtr> reads, constants;
    const ChannelRegistry* registry = host_.registry();
    for (const QString& id : options.channel_ids) {
        ChannelPtr channel = registry ? registry->channel(id.toStdString()) : nullptr;
        // An id that the registry cannot resolve is dropped without a column.
        if (!channel) continue;
        (channel->is_constant() ? constants : reads).push_back(channel);
    }
    auto progress =
        csv_progress(host_.dialog_parent(), QStringLiteral("Reading samples…"), int(reads.size() + constants.size()));
    int position = 0;
    for (const ChannelPtr& channel : reads) {
        progress->setLabelText(QStringLiteral("Reading ") + QString::fromStdString(channel->display_name()) +
                               QStringLiteral("…"));
        // Shows the number of reads finished before this one, so the first variable starts at 0.
        progress->setValue(position++);
        if (cancelled(*progress)) return false;
        storage::ExportVariable column = review::export_variable_facts(*channel);
        try {
            if (auto series = source.read ? source.read(*channel, options.t_start, options.t_end) : std::nullopt) {
                column.times = series->times;
                column.values = series->values;
            }
        } catch (const std::exception& e) {
            log.error(e, "CSV export: reading '{}' failed", channel->qualified_name);
        }
        // Pushed even when the read failed or gave nothing, so the variable still reaches the
        // writer as an empty column and can be named in the report.
        columns.push_back(std::move(column));
    }
    // Constants follow the rows the others made; alone, the span's two ends.
    std::vector<double> axis = storage::CSVExporter::time_axis(columns);
    // Applies when constants were chosen and no read gave a time. Open ends are filled from the
    // source's bounds: with bounds (2, 10) and a chosen end of 6 the axis is {2, 6}, so each
    // constant gets two rows. If an end stays unknown or the end lies before the start, the axis
    // stays empty and the constants add no columns.
    if (axis.empty() && !constants.empty()) {
        std::optional<double> start = options.t_start, end = options.t_end;
        if (!start && source.full_bounds) start = source.full_bounds->first;
        if (!end && source.full_bounds) end = source.full_bounds->second;
        if (start && end && *end >= *start) axis = {*start, *end};
    }
    if (!axis.empty()) {
        // One time array is shared by all the constant columns; each gets its own values, one per
        // time.
        const auto times = make_shared_array(std::move(axis));
        for (const ChannelPtr& channel : constants) {
            storage::ExportVariable column = review::export_variable_facts(*channel);
            column.times = times;
            column.values = make_shared_array(std::vector<double>(times->size(), channel->constant_value));
            columns.push_back(std::move(column));
        }
    }
    return true;
}

bool CsvExport::confirm_large_export(std::int64_t rows, std::int64_t columns) {
    // Exactly LARGE_EXPORT_ROWS already asks; one row fewer goes ahead without a question.
    if (rows < LARGE_EXPORT_ROWS) return true;
    ThemedMessageBox box(QMessageBox::Question, TITLE, large_export_question(rows, columns),
                    QMessageBox::Yes | QMessageBox::No, host_.dialog_parent());
    box.setDefaultButton(QMessageBox::Yes);
    return modal_hooks().run_dialog(box) == QMessageBox::Yes;
}

// Builds the suggestion from the current capture's name, or the workspace's when there is none,
// followed by the instrument title or "variables".
QString CsvExport::csv_default_name(const View* view) const {
    QString stem;
    if (const auto capture = host_.current_capture_path()) stem = QFileInfo(*capture).completeBaseName();
    else stem = QFileInfo(host_.suggested_workspace_name()).completeBaseName();
    // Strips a second extension where there is one: "run.cap.gz" is "run.cap" after the first pass
    // and "run" after this one. A name with no dot left is unchanged.
    stem = QFileInfo(stem).completeBaseName();
    QStringList parts;
    for (const QString& part : {stem, view ? QString::fromStdString(view->record.title) : QStringLiteral("variables")})
        if (!part.isEmpty()) parts << part;
    return csv_safe_filename(parts.join(QLatin1Char('_'))) + QStringLiteral(".csv");
}

// An empty result means the user cancelled. Without a browse folder the dialog starts from the
// bare file name.
QString CsvExport::ask_csv_path(const View* view) {
    const QString dir = host_.capture_browse_dir();
    const QString start = dir.isEmpty() ? csv_default_name(view) : QDir(dir).filePath(csv_default_name(view));
    const QString filter = QStringLiteral("CSV files (*.csv);;All files (*)");
    QString path = host_.ask_save_file_name(TITLE, start, filter);
    if (path.isEmpty()) return {};
    // A typed extension is kept: "out" becomes "out.csv", but "out.txt" stays.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    return path;
}

void CsvExport::write_csv(const QString& path, const View* view, const CSVExportOptions& options,
                           const review::ExportSource& source, const std::vector<storage::ExportVariable>& columns) {
    storage::ExportMetadata meta;
    meta.source = source.description.toStdString();
    meta.elf_path = source.elf_path.toStdString();
    meta.origin_wall = source.origin_wall;
    // Starting from reversed infinities, the first column with samples sets both ends. Columns
    // covering 1 to 4 and 0.5 to 3 give (0.5, 4); with no samples at all first stays above last
    // and the range is left unset. Reading just front and back relies on times being in ascending
    // order.
    double first = std::numeric_limits<double>::infinity(), last = -std::numeric_limits<double>::infinity();
    for (const auto& column : columns) {
        if (column.is_empty()) continue;
        first = std::min(first, column.times->front());
        last = std::max(last, column.times->back());
    }
    if (first <= last) meta.time_range = std::make_pair(first, last);
    meta.range_label = options.range_label.toStdString();
    meta.instrument = view ? view->record.title : std::string{};
    const auto workspace = host_.workspace_path();
    meta.workspace = workspace ? workspace->toStdString() : std::string{};
    meta.partial_history = source.partial_history;

    const std::int64_t rows = storage::CSVExporter::estimate_rows(columns);
    auto progress = csv_progress(host_.dialog_parent(), QStringLiteral("Writing %1 rows…").arg(thousands(rows)), int(rows));
    // The writer calls this as it goes, and a false return asks it to stop. Its total replaces the
    // estimated maximum, kept at 1 or more for the same reason as in csv_progress().
    const auto step = [&](std::int64_t done, std::int64_t total) {
        progress->setMaximum(int(std::max<std::int64_t>(1, total)));
        progress->setValue(int(done));
        return !cancelled(*progress);
    };
    // Only the first character of the option is used, and an empty option means a comma.
    const char delimiter = options.delimiter.isEmpty() ? ',' : options.delimiter.at(0).toLatin1();
    QElapsedTimer clock;
    clock.start();
    storage::ExportResult result;
    try {
        result = storage::CSVExporter::write(std::filesystem::path(path.toStdString()), columns, meta, delimiter,
                                             options.include_metadata, options.include_wall_clock, step);
    } catch (const std::exception& e) {
        // This resets the owning pointer, which destroys the progress dialog, so that it is gone
        // before the error box opens.
        progress.reset();
        log.error(e, "CSV export to {} failed", path.toStdString());
        csv_message(QMessageBox::Critical, QString::fromUtf8(e.what()), QStringLiteral("Export to CSV failed"));
        return;
    }
    progress.reset();
    // Cancelling gets a status line and no message box, since the user asked for it.
    if (result.cancelled) {
        host_.show_status(QStringLiteral("CSV export cancelled"), 5000);
        return;
    }
    log.info("CSV export wrote {} row(s) x {} variable(s) in {:.2f}s -> {}", result.rows, result.columns,
             double(clock.nsecsElapsed()) / 1e9, path.toStdString());
    report_csv_written(path, result, untimed_samples_note(source));
}

// The note comes in by value because the list of unwritten variables is put in front of it, ahead
// of the untimed samples.
void CsvExport::report_csv_written(const QString& path, const storage::ExportResult& result, QString note) {
    if (!result.empty.empty()) {
        QStringList names;
        // At most six names are spelled out; with eight, the text ends in " (+2)".
        for (size_t i = 0; i < result.empty.size() && i < 6; ++i) names << QString::fromStdString(result.empty[i]);
        note.prepend(QStringLiteral("\n\nNo samples in range, so not written: ") + names.join(QStringLiteral(", ")) +
                     (result.empty.size() > 6 ? QStringLiteral(" (+%1)").arg(result.empty.size() - 6) : QString()));
    }
    // Set before the message box, which holds up this method until it is dismissed.
    host_.show_status(
        QStringLiteral("Exported ") + thousands(result.rows) + QStringLiteral(" rows to ") + QFileInfo(path).fileName(),
        8000);
    csv_message(QMessageBox::Information, QStringLiteral("Wrote ") + thousands(result.rows) + QStringLiteral(" rows × ") +
                                              QString::number(result.columns) + QStringLiteral(" variables to\n") +
                                              path + note);
}

// The handlers capture this object, so it has to live as long as the actions can be triggered.
void CsvExport::attach_commands(ActionRegistry& actions) {
    actions.attach(QLatin1String(cmd::CAPTURE_EXPORT_CSV), [this] { on_export_csv_all(); });
    actions.attach(QLatin1String(cmd::VIEW_EXPORT_CSV), [this] { on_export_csv_instrument(); });
}

}  // namespace kelvara::ui
