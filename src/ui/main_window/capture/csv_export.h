#pragma once
// CSV export: Export Data from the selected instrument and Export Variables
// to CSV from the Capture menu. Chooses where the samples come from (the
// reviewed capture, the last run's capture, or the plots' memory), asks
// which variables and span, reads them exactly, guards very large files,
// names the file, writes it with progress and reports. Plots are reached
// through their instrument capabilities only. Logs as
// "ui.main_window.csv_export".
#include "core/storage/csv_export.h"
#include "services/review/export_source.h"
#include "shared/json/ordered_map.h"
#include "ui/dashboard/view.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::review {
class ReviewDataSource;
}

namespace kelvara::ui {

class ActionRegistry;
struct CSVExportOptions;

// What the CSV export needs of the main window.
class CsvExportHost {
public:
    virtual ~CsvExportHost() = default;
    virtual QWidget* dialog_parent() = 0;
    // The registry of core 0, or null when none exists yet.
    virtual ChannelRegistry* registry() = 0;
    virtual const OrderedMap<std::string, View>& instruments() const = 0;
    virtual std::optional<std::string> active_instrument_id() const = 0;

    // Where samples come from: the review's data source (null while live)
    // and its files, else the last run's capture unless a run is going.
    virtual review::ReviewDataSource* review_data_source() = 0;
    virtual QStringList reviewed_capture_paths() const = 0;
    virtual std::optional<QString> last_capture_path() const = 0;
    virtual bool acquisition_running() const = 0;
    // The loaded ELF, named in the file when the capture names none.
    virtual QString elf_path() const = 0;

    // Naming the file: the current capture, else the name a save would
    // suggest; the saved workspace goes into the header.
    virtual std::optional<QString> current_capture_path() const = 0;
    virtual QString suggested_workspace_name() const = 0;
    virtual std::optional<QString> workspace_path() const = 0;
    virtual QString capture_browse_dir() const = 0;
    // The save-file chooser; empty text means cancelled.
    virtual QString ask_save_file_name(const QString& title, const QString& start, const QString& filter) = 0;
    // A transient status-bar message.
    virtual void show_status(const QString& text, int timeout_ms) = 0;
};

class CsvExport {
public:
    explicit CsvExport(CsvExportHost& host);
    CsvExport(const CsvExport&) = delete;
    CsvExport& operator=(const CsvExport&) = delete;

    void on_export_csv_instrument();
    void on_export_csv_all();

    // Binds the commands this part carries out to their entries.
    void attach_commands(ActionRegistry& actions);

private:
    // One export; `view` absent for the Capture command.
    void export_csv(const View* view);
    std::optional<review::ExportSource> export_source(const View* view);
    void run_csv_export(const View* view, review::ExportSource& source);
    // Returns false when the export ends (cancelled, or nothing to write).
    bool read_csv_variables(const CSVExportOptions& options, const review::ExportSource& source,
                            std::vector<storage::ExportVariable>& columns);
    bool confirm_large_export(std::int64_t rows, std::int64_t columns);
    QString ask_csv_path(const View* view);
    QString csv_default_name(const View* view) const;
    void write_csv(const QString& path, const View* view, const CSVExportOptions& options,
                   const review::ExportSource& source, const std::vector<storage::ExportVariable>& columns);
    // `note` (samples left out for want of a time) follows the report's own.
    void report_csv_written(const QString& path, const storage::ExportResult& result, QString note);
    void csv_message(int icon, const QString& text, const QString& title = {});

    CsvExportHost& host_;
};

}  // namespace kelvara::ui
