// The CSV-export part on a host the test controls, exporting from an
// instrument that is not the time plot: any widget with the time-series
// export capability is offered the visible range and, once it reports one,
// the cursors' interval, and its history is written on its own axis. After
// a run the last capture is read on that same axis.
#include "ui/main_window/capture/csv_export.h"

#include "core/variables/channel_registry.h"
#include "support/temp_dir.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dialogs/configure/csv_export_dialog.h"

#include <QMessageBox>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>

#include "review_fixture.h"

namespace kelvara::ui {
namespace {

namespace fs = std::filesystem;

constexpr double BASE = 100.0;  // acquisition-clock seconds of the axis's zero

// An instrument that keeps live history on an axis of its own.
class SeriesProbe : public review_fixture::QuietInstrument, public TimeSeriesExport, public HistorySource {
public:
    std::optional<double> live_time_base() const override { return BASE; }
    std::optional<double> time_origin() const override { return 1'700'000'000.0; }
    std::pair<double, double> visible_x_range() const override { return visible; }
    std::optional<std::pair<double, double>> cursor_interval() const override { return cursors; }
    std::optional<std::pair<double, double>> series_span() const override { return span; }
    std::optional<ChannelHistory> channel_history(const QString&) const override {
        return ChannelHistory{make_shared_array(std::vector<double>{100.0, 100.25, 100.5, 100.75, 101.0}),
                              make_shared_array(std::vector<double>{1, 2, 3, 4, 5}),
                              {}};
    }

    std::pair<double, double> visible{0.0, 1.0};
    std::optional<std::pair<double, double>> cursors;
    std::pair<double, double> span{0.0, 1.0};
};

class FakeCsvExportHost : public CsvExportHost {
public:
    QWidget* dialog_parent() override { return &parent; }
    ChannelRegistry* registry() override { return &channels; }
    const OrderedMap<std::string, View>& instruments() const override { return views; }
    std::optional<std::string> active_instrument_id() const override { return std::string("scope"); }
    review::ReviewDataSource* review_data_source() override { return nullptr; }
    QStringList reviewed_capture_paths() const override { return {}; }
    std::optional<QString> last_capture_path() const override { return last_capture; }
    bool acquisition_running() const override { return false; }
    QString elf_path() const override { return {}; }
    std::optional<QString> current_capture_path() const override { return std::nullopt; }
    QString suggested_workspace_name() const override { return QStringLiteral("bench.kvws"); }
    std::optional<QString> workspace_path() const override { return std::nullopt; }
    QString capture_browse_dir() const override { return {}; }
    QString ask_save_file_name(const QString&, const QString& start, const QString&) override {
        suggested = start;
        return save_as;
    }
    void show_status(const QString&, int) override {}

    QWidget parent;
    ChannelRegistry channels{0};
    OrderedMap<std::string, View> views;
    QString save_as, suggested;
    std::optional<QString> last_capture;
};

// The host with one variable, "speed", shown on one instrument, "Scope".
struct ScopeHost : FakeCsvExportHost {
    ScopeHost() {
        int next_address = 0;
        const std::string speed = review_fixture::add_word_variable(channels, "speed", next_address);
        probe = new SeriesProbe;
        probe->setParent(&parent);
        View view;
        view.record.id = "scope";
        view.record.title = "Scope";
        view.widget = probe;
        view.record.members.insert_or_assign(speed, ViewStyle{});
        views.insert_or_assign("scope", std::move(view));
    }
    SeriesProbe* probe = nullptr;
};

// Runs Export Data with the range button `button` chosen, after `inspect`
// has seen the dialog (false cancels it); returns the title and text of
// each message box shown.
std::vector<std::pair<QString, QString>> export_range(CsvExport& exporter, size_t button,
                                                      const std::function<bool(CSVExportDialog&)>& inspect = {}) {
    std::vector<std::pair<QString, QString>> boxes;
    ScopedModalHooks hooks{ModalHooks{[&](QDialog& dialog) {
                                          auto* csv = qobject_cast<CSVExportDialog*>(&dialog);
                                          if (!csv) {
                                              auto* box = qobject_cast<QMessageBox*>(&dialog);
                                              boxes.emplace_back(dialog.windowTitle(), box ? box->text() : QString());
                                              return int(QMessageBox::Ok);
                                          }
                                          if (inspect && !inspect(*csv)) return int(QDialog::Rejected);
                                          csv->range_buttons()[button]->setChecked(true);
                                          csv->accept();
                                          return int(QDialog::Accepted);
                                      },
                                      {}, {}, {}, {}}};
    exporter.on_export_csv_instrument();
    return boxes;
}

// Sets the plot's visible range and cursors and the file the export is
// saved to, named after the case.
fs::path aim(ScopeHost& host, kelvara::testing::TempDir& dir, const char* name, std::pair<double, double> visible,
             std::optional<std::pair<double, double>> cursors) {
    host.probe->visible = visible;
    host.probe->cursors = cursors;
    const fs::path out = dir.file(std::string(name) + ".csv");
    host.save_as = QString::fromStdString(out.string());
    return out;
}

std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> data_rows(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> rows;
    bool past_header = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with('#')) continue;
        if (past_header) rows.push_back(line);
        past_header = true;
    }
    return rows;
}

TEST(CsvExportPart, AnyTimeSeriesInstrumentOffersItsVisibleRangeAndCursorInterval) {
    kelvara::testing::TempDir dir;
    ScopeHost host;
    CsvExport exporter(host);

    struct Case {
        const char* name;
        std::pair<double, double> visible;
        std::optional<std::pair<double, double>> cursors;  // as the widget reports them
        size_t button;                                      // 1 visible, 2 cursors
        bool cursors_enabled;
        std::vector<std::string> first_cells;  // the rows' times
    };
    const std::vector<Case> cases = {
        {"visible range", {0.6, 0.1}, std::nullopt, 1, false, {"0.250000", "0.500000"}},
        {"cursor interval, either order", {0.0, 1.0}, std::make_pair(0.75, 0.25), 2, true,
         {"0.250000", "0.500000", "0.750000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = aim(host, dir, c.name, c.visible, c.cursors);
        bool offered = false;
        const auto boxes = export_range(exporter, c.button, [&](CSVExportDialog& csv) {
            const auto& buttons = csv.range_buttons();
            EXPECT_EQ(buttons.size(), 3u);
            if (buttons.size() != 3) return false;
            EXPECT_TRUE(buttons[1]->isEnabled());
            EXPECT_EQ(buttons[2]->isEnabled(), c.cursors_enabled);
            offered = true;
            return true;
        });

        EXPECT_TRUE(offered);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, "Export to CSV");  // the report of the written file
        EXPECT_TRUE(host.suggested.endsWith("bench_Scope.csv")) << host.suggested.toStdString();
        const auto rows = data_rows(out);
        ASSERT_EQ(rows.size(), c.first_cells.size());
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(rows[i].starts_with(c.first_cells[i] + ",")) << rows[i];
    }
}

// After Stop the export reads the last run's capture, but a visible range
// or a cursor interval taken from a live plot is in the plot's time, whose
// zero lies before the capture's (the start-up delay, and whole earlier runs
// when plots are not cleared at Start): the capture is read on the plot's
// axis so that the span selects the samples the plot shows there, and
// "Everything" spans the capture, the one source the export names.
TEST(CsvExportPart, AfterARunTheCaptureIsReadOnThePlotsAxis) {
    kelvara::testing::TempDir dir;
    ScopeHost host;
    host.probe->span = {0.0, 14.25};
    // The run started 11.5 s after the plot's zero; its samples from 12 s on.
    const fs::path capture = dir.file("run.hdf5");
    review_fixture::write_test_capture(capture, {{"speed", 10}}, 1'700'000'011.5, {},
                                       review_fixture::CaptureClock{BASE + 11.5, BASE + 12.0, 0.25});
    host.last_capture = QString::fromStdString(capture.string());
    CsvExport exporter(host);

    struct Case {
        const char* name;
        std::pair<double, double> visible;
        std::optional<std::pair<double, double>> cursors;
        size_t button;  // 0 everything, 1 visible, 2 cursors
        std::vector<std::string> rows;  // time and value of each row
    };
    const std::vector<Case> cases = {
        {"cursor interval, samples on both cursors", {0.0, 14.25}, std::make_pair(12.75, 12.25), 2,
         {"12.250000|1", "12.500000|2", "12.750000|3"}},
        {"visible range", {13.9, 20.0}, std::nullopt, 1, {"14.000000|8", "14.250000|9"}},
        {"everything", {0.0, 1.0}, std::nullopt, 0,
         {"12.000000|0", "12.250000|1", "12.500000|2", "12.750000|3", "13.000000|4", "13.250000|5", "13.500000|6",
          "13.750000|7", "14.000000|8", "14.250000|9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = aim(host, dir, c.name, c.visible, c.cursors);
        QString everything;
        const auto boxes = export_range(exporter, c.button, [&](CSVExportDialog& dialog) {
            everything = dialog.range_buttons()[0]->text();
            return true;
        });

        // "Everything" is what the named capture holds, not the earlier runs
        // the plot still shows.
        EXPECT_EQ(everything.toStdString(), "Everything   12.000 \u2013 14.250 s  (2.250 s)");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].second.startsWith("Wrote ")) << boxes[0].second.toStdString();
        const auto lines = lines_of(out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "# Source: capture run.hdf5"), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "# Time origin (t=0): " + storage::csv_local_stamp(1'700'000'000.0)),
                  lines.end());
        std::vector<std::string> rows;
        for (const std::string& row : data_rows(out)) {
            // time_s, timestamp, speed
            const auto first = row.find(','), last = row.rfind(',');
            rows.push_back(row.substr(0, first) + "|" + row.substr(last + 1));
        }
        EXPECT_EQ(rows, c.rows);
    }
}

// A capture another tool or a damaged disk left with its times out of order
// and one sample without a time: the export writes the others in time order
// and its report names what it could not write.
TEST(CsvExportPart, ACaptureOutOfTimeOrderIsWrittenInOrderAndItsUntimedSamplesNamed) {
    kelvara::testing::TempDir dir;
    ScopeHost host;
    host.probe->span = {0.0, 14.25};
    const fs::path capture = dir.file("damaged.hdf5");
    {
        storage::StartCapture start;
        start.path = capture.string();
        start.capture_start_wall = 1'700'000'011.5;
        start.capture_start_monotonic = BASE + 11.5;
        storage::WriteRequest samples;
        samples.name = "speed";
        samples.timestamps = make_shared_array(
            std::vector<double>{BASE + 12.5, BASE + 12.0, std::numeric_limits<double>::quiet_NaN(), BASE + 13.0});
        samples.values = make_shared_array(std::vector<double>{0, 1, 2, 3});
        storage::CaptureFile file(start);
        file.append(samples);
        file.close();
    }
    host.last_capture = QString::fromStdString(capture.string());
    CsvExport exporter(host);
    const fs::path out = aim(host, dir, "damaged", {0.0, 14.25}, std::nullopt);
    const auto boxes = export_range(exporter, 0);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, "Wrote 3 rows × 1 variables to\n" + host.save_as +
                                   "\n\nSamples without a valid time, so not written: speed (1)");
    std::vector<std::string> rows;
    for (const std::string& row : data_rows(out))
        rows.push_back(row.substr(0, row.find(',')) + "|" + row.substr(row.rfind(',') + 1));
    EXPECT_EQ(rows, (std::vector<std::string>{"12.000000|1", "12.500000|0", "13.000000|3"}));
}

}  // namespace
}  // namespace kelvara::ui
