// CSV export from the window: a reviewed capture writes its recorded
// samples, a live plot's memory is written on the reference plot's axis, a
// constant alone spans the range's two ends, very large exports ask first,
// Cancel while reading writes nothing and Cancel while writing removes the
// file, and every refusal says why.
#include "ui/main_window/acquisition/detached_session.h"
#include "ui/main_window/main_window.h"

#include "core/variables/channel_registry.h"
#include "support/event_pump.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dialogs/configure/csv_export_dialog.h"
#include "ui/main_window/capture/csv_source.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>

#include "review_fixture.h"
#include "window_fixture.h"

namespace kelvara::ui {

namespace {

namespace fs = std::filesystem;
using review_fixture::WALL;
using review_fixture::write_test_capture;
using window_fixture::BusSession;
using window_fixture::quiet_seams;

std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> data_rows(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    bool past_header = false;
    for (const std::string& line : lines) {
        if (line.starts_with('#')) continue;
        if (past_header) rows.push_back(line);
        past_header = true;
    }
    return rows;
}

bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

class CsvExport : public ::testing::Test {
protected:
    void SetUp() override { make_window(true); }
    // A window whose save-file chooser is the fixture's recorder, or the
    // toolkit's own dialog as the running program has it.
    void make_window(bool replace_chooser) {
        window_.reset();
        MainWindowSeams seams = quiet_seams();
        seams.review.ask_capture_files = [this](QWidget*, const QString&, const QString&, const QString&) {
            return files_;
        };
        if (replace_chooser) {
            seams.save_file_name = [this](QWidget*, const QString& title, const QString& start,
                                          const QString& filter) {
                save_asks_ << title + "|" + start + "|" + filter;
                return save_answer_;
            };
        }
        window_ = std::make_unique<MainWindow>(session_, nullptr, seams);
        plot_ = window_->instruments().begin()->first;
    }
    void TearDown() override {
        csv_progress_observer() = {};
        window_.reset();
        kelvara::testing::pump_until([] { return false; }, std::chrono::milliseconds(50));
    }

    std::string variable(const std::string& name) {
        return review_fixture::add_word_variable(*session_.ensure_registry(0), name, next_address_);
    }
    std::string add_instrument(const QString& kind, const QString& title) {
        return window_->new_instrument(kind, title, *window_->active_dashboard_id()).record.id;
    }
    // Selects the instrument as raising its tab does.
    void select(const std::string& id) { emit window_->view_area()->instrument_activated(QString::fromStdString(id)); }
    AnalogPlotWidget* plot(const std::string& id) const {
        return qobject_cast<AnalogPlotWidget*>(window_->instruments().find(id)->widget.data());
    }
    void open_capture(const fs::path& file) {
        files_ = QStringList{QString::fromStdString(file.string())};
        window_->actions().action("capture.open")->trigger();
        ASSERT_TRUE(kelvara::testing::pump_until([this] { return window_->is_reviewing(); }));
        box_titles_.clear();
        box_texts_.clear();
    }
    // Runs a command; the export dialog is answered by `answer_dialog` (then
    // accepted), message boxes are recorded and answered with `box_answer_`.
    void run(const char* command) { window_->actions().action(QString::fromLatin1(command))->trigger(); }
    int answer(QDialog& dialog) {
        if (auto* csv = qobject_cast<CSVExportDialog*>(&dialog)) {
            ++export_dialogs_;
            if (answer_dialog) answer_dialog(*csv);
            if (!csv->ok_button()->isEnabled()) return QDialog::Rejected;
            csv->accept();
            return QDialog::Accepted;
        }
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        box_titles_ << dialog.windowTitle();
        box_texts_ << (box ? box->text() : QString());
        return box_answer_;
    }
    static void tick_labels(CSVExportDialog& dialog, const QStringList& labels) {
        for (int i = 0; i < dialog.list()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = dialog.list()->topLevelItem(i);
            if (item->flags() & Qt::ItemIsEnabled)
                item->setCheckState(0, labels.contains(item->text(0)) ? Qt::Checked : Qt::Unchecked);
        }
    }

    kelvara::testing::TempDir dir_;
    BusSession session_;
    std::unique_ptr<MainWindow> window_;
    std::string plot_;
    QStringList files_;
    QString save_answer_;
    QStringList save_asks_;
    QStringList box_titles_, box_texts_;
    int box_answer_ = QMessageBox::Ok;
    int export_dialogs_ = 0;
    std::function<void(CSVExportDialog&)> answer_dialog;
    ScopedModalHooks hooks_{ModalHooks{[this](QDialog& dialog) { return answer(dialog); }, {}, {}, {}, {}}};
    int next_address_ = 0;
};

TEST_F(CsvExport, CommandsAreRegisteredWithTheirMenus) {
    const ActionSpec& data = window_->actions().spec("view.export_csv");
    EXPECT_EQ(data.text, "Export Data…");
    EXPECT_EQ(data.menu, "&Instrument");
    EXPECT_EQ(data.shortcut, "Ctrl+Shift+E");
    const ActionSpec& all = window_->actions().spec("capture.export_csv");
    EXPECT_EQ(all.text, "Export Variables to CSV…");
    EXPECT_EQ(all.menu, "&Capture");
    EXPECT_TRUE(all.separator_before);
    EXPECT_TRUE(all.group.isEmpty());
}

TEST_F(CsvExport, AReviewedCaptureWritesItsRecordedSamples) {
    const fs::path file = dir_.file("bench.hdf5");
    write_test_capture(file, {{"speed", 300}, {"temp", 200}}, WALL);
    variable("speed");
    variable("temp");
    variable("not_recorded");
    open_capture(file);
    kelvara::testing::LogCapture logs;
    QString subject;
    QStringList unavailable;
    answer_dialog = [&](CSVExportDialog& dialog) {
        for (int i = 0; i < dialog.list()->topLevelItemCount(); ++i)
            if (!(dialog.list()->topLevelItem(i)->flags() & Qt::ItemIsEnabled))
                unavailable << dialog.list()->topLevelItem(i)->text(0);
        EXPECT_TRUE(dialog.selected_ids().isEmpty());  // the Capture command ticks nothing
        EXPECT_EQ(dialog.range_buttons().size(), 1u);
        EXPECT_EQ(dialog.range_buttons()[0]->text(), "Everything   0.000 \u2013 2.990 s  (2.990 s)");
        tick_labels(dialog, {"speed", "temp"});
    };
    const fs::path out = dir_.file("bench_export");
    save_answer_ = QString::fromStdString(out.string());

    run("capture.export_csv");

    EXPECT_EQ(unavailable, QStringList{"not_recorded"});
    ASSERT_EQ(save_asks_.size(), 1);
    EXPECT_TRUE(save_asks_[0].startsWith("Export to CSV|"));
    EXPECT_TRUE(save_asks_[0].endsWith("bench_variables.csv|CSV files (*.csv);;All files (*)")) << save_asks_[0].toStdString();
    const fs::path written = dir_.file("bench_export.csv");  // the extension is added
    ASSERT_TRUE(fs::exists(written));
    const auto lines = lines_of(written);
    EXPECT_EQ(lines[0], "# Kelvara CSV export");
    EXPECT_TRUE(has_line(lines, "# Source: capture under review — bench.hdf5"));
    EXPECT_TRUE(has_line(lines, "# Time range: 0.000000 .. 2.990000 s [Everything]"));
    EXPECT_TRUE(has_line(lines, "# Rows: 300   Variables: 2"));
    EXPECT_TRUE(has_line(lines, "# speed,speed,0x20000000,UINT32,4,,,acquired,300"));
    EXPECT_FALSE(has_line(lines, "# NOTE: read from live plot history, not from a capture file. History older than "
                                 "the configured retention is stored as its envelope, so it is a reduction of what "
                                 "was acquired."));
    const auto rows = data_rows(lines);
    ASSERT_EQ(rows.size(), 300u);
    EXPECT_EQ(rows[0].substr(0, 9), "0.000000,");
    EXPECT_TRUE(rows[0].ends_with(",0,0")) << rows[0];
    EXPECT_TRUE(rows[199].ends_with(",199,199")) << rows[199];
    EXPECT_TRUE(rows[200].starts_with("2.000000,")) << rows[200];
    EXPECT_TRUE(rows[200].ends_with(",200,")) << rows[200];
    ASSERT_EQ(box_texts_.size(), 1);
    EXPECT_EQ(box_titles_[0], "Export to CSV");
    EXPECT_EQ(box_texts_[0], "Wrote 300 rows × 2 variables to\n" + QString::fromStdString(written.string()));
    EXPECT_EQ(window_->statusBar()->currentMessage(), "Exported 300 rows to bench_export.csv");
    const auto infos = logs.messages("ui.main_window.csv_export", log::Level::Info);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_TRUE(infos[0].starts_with("CSV export wrote 300 row(s) x 2 variable(s) in ")) << infos[0];
    EXPECT_TRUE(infos[0].ends_with("s -> " + written.string())) << infos[0];
    EXPECT_TRUE(window_->is_reviewing());  // the review keeps its reader
}

TEST_F(CsvExport, WithoutAReplacedChooserTheToolkitsSaveDialogAsksForTheFile) {
    make_window(false);
    const fs::path file = dir_.file("bench.hdf5");
    write_test_capture(file, {{"speed", 30}}, WALL);
    variable("speed");
    open_capture(file);
    answer_dialog = [](CSVExportDialog& dialog) { tick_labels(dialog, {"speed"}); };
    const fs::path out = dir_.file("chosen.csv");
    int choosers = 0;
    QTimer answer_chooser;
    QObject::connect(&answer_chooser, &QTimer::timeout, [&] {
        if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            ++choosers;
            chooser->selectFile(QString::fromStdString(out.string()));
            static_cast<QDialog*>(chooser)->accept();
        }
    });
    answer_chooser.start(10);

    run("capture.export_csv");

    EXPECT_EQ(choosers, 1);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(box_titles_, QStringList{"Export to CSV"});
}

TEST_F(CsvExport, AConstantAloneSpansTheRangeEndsAndEmptyVariablesAreNamed) {
    const fs::path file = dir_.file("c.hdf5");
    write_test_capture(file, {{"speed", 300}}, WALL);
    variable("speed");
    session_.ensure_registry(0)->add_constant_channel("gain", 2.5);
    open_capture(file);
    answer_dialog = [](CSVExportDialog& dialog) {
        tick_labels(dialog, {"gain"});
        dialog.custom_button()->setChecked(true);
        dialog.custom_start()->setText("0.5");
        dialog.custom_end()->setText("1.5");
    };
    save_answer_ = QString::fromStdString(dir_.file("gain.csv").string());
    run("capture.export_csv");
    auto rows = data_rows(lines_of(dir_.file("gain.csv")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].starts_with("0.500000,") && rows[0].ends_with(",2.5")) << rows[0];
    EXPECT_TRUE(rows[1].starts_with("1.500000,") && rows[1].ends_with(",2.5")) << rows[1];

    // With another variable the constant adds no rows; a span past the data
    // leaves it out of the file and the completion box names it.
    answer_dialog = [](CSVExportDialog& dialog) {
        tick_labels(dialog, {"gain", "speed"});
        dialog.custom_button()->setChecked(true);
        dialog.custom_start()->setText("2.985");
        dialog.custom_end()->setText("");
    };
    box_texts_.clear();
    run("capture.export_csv");
    rows = data_rows(lines_of(dir_.file("gain.csv")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].starts_with("2.990000,") && rows[0].ends_with(",299,2.5")) << rows[0];
}

TEST_F(CsvExport, LiveMemoryIsWrittenOnTheReferencePlotsAxis) {
    const std::string speed = variable("speed"), temp = variable("temp");
    window_->add_to_instrument(plot_, speed, ViewStyle{});
    AnalogPlotWidget* first_plot = plot(plot_);
    first_plot->set_time_origin(WALL);
    first_plot->on_samples(QString::fromStdString(speed), make_shared_array(std::vector<double>{100.0, 100.5, 101.0}),
                           make_shared_array(std::vector<double>{1, 2, 3}));
    window_->add_to_instrument(plot_, temp, ViewStyle{});
    first_plot->on_samples(QString::fromStdString(temp), make_shared_array(std::vector<double>{100.25, 100.5}),
                           make_shared_array(std::vector<double>{7, 8}));
    QStringList preselected;
    answer_dialog = [&](CSVExportDialog& dialog) {
        preselected = dialog.selected_ids();
        EXPECT_EQ(dialog.range_buttons().size(), 3u);
        EXPECT_FALSE(dialog.range_buttons()[2]->isEnabled());  // no cursor interval
        EXPECT_EQ(dialog.range_buttons()[0]->text(), "Everything   0.000 \u2013 1.000 s  (1.000 s)");
    };
    save_answer_ = QString::fromStdString(dir_.file("live.csv").string());
    run("view.export_csv");

    EXPECT_EQ(preselected, (QStringList{QString::fromStdString(speed), QString::fromStdString(temp)}));
    const auto lines = lines_of(dir_.file("live.csv"));
    EXPECT_TRUE(has_line(lines, "# Instrument: Plot 1"));
    EXPECT_TRUE(has_line(lines, "# Source: live plot history"));
    EXPECT_TRUE(has_line(lines, "# NOTE: read from live plot history, not from a capture file. History older than "
                                "the configured retention is stored as its envelope, so it is a reduction of what "
                                "was acquired."));
    const auto rows = data_rows(lines);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[0].starts_with("0.000000,") && rows[0].ends_with(",1,")) << rows[0];
    EXPECT_TRUE(rows[1].starts_with("0.250000,") && rows[1].ends_with(",,7")) << rows[1];
    EXPECT_TRUE(rows[2].starts_with("0.500000,") && rows[2].ends_with(",2,8")) << rows[2];
    ASSERT_EQ(save_asks_.size(), 1);
    EXPECT_TRUE(save_asks_[0].contains("untitled_Plot 1.csv") || save_asks_[0].contains("_Plot 1.csv"))
        << save_asks_[0].toStdString();
}

TEST_F(CsvExport, PlotsAreAlignedOnTheReferencePlotsAxis) {
    const std::string speed = variable("speed"), temp = variable("temp");
    window_->add_to_instrument(plot_, speed, ViewStyle{});
    plot(plot_)->set_time_origin(WALL);
    plot(plot_)->on_samples(QString::fromStdString(speed), make_shared_array(std::vector<double>{100.0, 101.0}),
                            make_shared_array(std::vector<double>{1, 2}));
    // A second plot (now the selected instrument) whose samples start half a second later.
    const std::string second = add_instrument("plot", "Plot 2");
    window_->add_to_instrument(second, temp, ViewStyle{});
    plot(second)->set_time_origin(WALL + 0.5);
    plot(second)->on_samples(QString::fromStdString(temp), make_shared_array(std::vector<double>{100.5, 101.5}),
                             make_shared_array(std::vector<double>{7, 8}));
    // A table-like instrument names no series of its own.
    add_instrument("table", "Table 1");
    // Export Data… is off while it is selected; the handler still refuses
    // it when reached another way.
    EXPECT_FALSE(window_->actions().action("view.export_csv")->isEnabled());
    window_->csv_export().on_export_csv_instrument();
    ASSERT_EQ(box_texts_.size(), 1);
    EXPECT_EQ(box_texts_[0], "'Table 1' draws no time series of its own.\n\nUse Capture → Export Variables to CSV… "
                             "to choose variables from the whole list.");
    EXPECT_EQ(export_dialogs_, 0);

    answer_dialog = [](CSVExportDialog& dialog) { tick_labels(dialog, {"speed", "temp"}); };
    save_answer_ = QString::fromStdString(dir_.file("all.csv").string());
    run("capture.export_csv");  // no plot: the first plot is the reference
    auto rows = data_rows(lines_of(dir_.file("all.csv")));
    // "Everything" is the reference plot's span: temp's sample at 1.5 lies past it.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].starts_with("0.000000,") && rows[0].ends_with(",1,")) << rows[0];
    EXPECT_TRUE(rows[1].starts_with("0.500000,") && rows[1].ends_with(",,7")) << rows[1];
    EXPECT_TRUE(rows[2].starts_with("1.000000,") && rows[2].ends_with(",2,")) << rows[2];

    select(second);
    ASSERT_EQ(window_->active_instrument_id(), second);
    run("view.export_csv");  // from the second plot: its axis, the first plot's samples shifted onto it
    rows = data_rows(lines_of(dir_.file("all.csv")));
    // The instrument's own members come first (temp, then speed); speed's
    // sample at -0.5 lies before the reference plot's span.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].starts_with("0.000000,") && rows[0].ends_with(",7,")) << rows[0];
    EXPECT_TRUE(rows[1].starts_with("0.500000,") && rows[1].ends_with(",,2")) << rows[1];
    EXPECT_TRUE(rows[2].starts_with("1.000000,") && rows[2].ends_with(",8,")) << rows[2];
    EXPECT_TRUE(has_line(lines_of(dir_.file("all.csv")), "# Instrument: Plot 2"));
}

TEST_F(CsvExport, RefusalsSayWhy) {
    run("capture.export_csv");
    ASSERT_EQ(box_texts_.size(), 1);
    EXPECT_EQ(box_texts_[0],
              "There is nothing to export yet — no capture is loaded and no variable has been acquired.");
    EXPECT_EQ(export_dialogs_, 0);

    box_texts_.clear();
    // The plot is selected and exports, but holds nothing yet.
    run("view.export_csv");
    ASSERT_EQ(box_texts_.size(), 1);
    EXPECT_TRUE(box_texts_[0].startsWith("There is nothing to export yet")) << box_texts_[0].toStdString();

    // With samples but no ticked variable holding any in the span.
    const std::string speed = variable("speed");
    window_->add_to_instrument(plot_, speed, ViewStyle{});
    plot(plot_)->on_samples(QString::fromStdString(speed), make_shared_array(std::vector<double>{5.0, 6.0}),
                            make_shared_array(std::vector<double>{1, 2}));
    answer_dialog = [](CSVExportDialog& dialog) {
        dialog.custom_button()->setChecked(true);
        dialog.custom_start()->setText("10");
        dialog.custom_end()->setText("20");
    };
    box_texts_.clear();
    run("view.export_csv");
    ASSERT_EQ(box_texts_.size(), 1);
    EXPECT_EQ(box_texts_[0], "None of the selected variables hold samples in that range.");
    EXPECT_TRUE(save_asks_.isEmpty());
}

TEST_F(CsvExport, CancelWhileReadingWritesNothingAndCancelWhileWritingRemovesTheFile) {
    const std::string speed = variable("speed");
    window_->add_to_instrument(plot_, speed, ViewStyle{});
    plot(plot_)->on_samples(QString::fromStdString(speed), make_shared_array(std::vector<double>{5.0, 6.0}),
                            make_shared_array(std::vector<double>{1, 2}));
    const fs::path out = dir_.file("cancel.csv");
    save_answer_ = QString::fromStdString(out.string());
    QString cancel_on = "Reading";
    csv_progress_observer() = [&](QProgressDialog& dialog) {
        if (dialog.labelText().startsWith(cancel_on)) dialog.cancel();
    };
    run("view.export_csv");
    EXPECT_TRUE(save_asks_.isEmpty());
    EXPECT_TRUE(box_texts_.isEmpty());
    EXPECT_FALSE(fs::exists(out));

    cancel_on = "Writing 2 rows";
    run("view.export_csv");
    EXPECT_EQ(save_asks_.size(), 1);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(box_texts_.isEmpty());
    EXPECT_EQ(window_->statusBar()->currentMessage(), "CSV export cancelled");
}

TEST_F(CsvExport, AFileThatCannotBeWrittenIsReported) {
    const std::string speed = variable("speed");
    window_->add_to_instrument(plot_, speed, ViewStyle{});
    plot(plot_)->on_samples(QString::fromStdString(speed), make_shared_array(std::vector<double>{5.0}),
                            make_shared_array(std::vector<double>{1}));
    save_answer_ = QString::fromStdString((dir_.path() / "missing" / "x.csv").string());
    kelvara::testing::LogCapture logs;
    run("view.export_csv");
    ASSERT_EQ(box_titles_.size(), 1);
    EXPECT_EQ(box_titles_[0], "Export to CSV failed");
    const auto errors = logs.messages("ui.main_window.csv_export", log::Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("CSV export to " + save_answer_.toStdString() + " failed: ")) << errors[0];
}

TEST_F(CsvExport, LargeExportsAskBeforeAFileIsChosen) {
    EXPECT_EQ(large_export_question(2'000'000, 3),
              "This will write about 2,000,000 rows × 3 variables — roughly 120 MB of text.\n\nContinue?");
    const fs::path file = dir_.file("big.hdf5");
    write_test_capture(file, {{"speed", 2'000'000}}, WALL);
    variable("speed");
    open_capture(file);
    answer_dialog = [](CSVExportDialog& dialog) { tick_labels(dialog, {"speed"}); };
    box_answer_ = QMessageBox::No;
    run("capture.export_csv");
    ASSERT_EQ(box_texts_.size(), 1);
    EXPECT_TRUE(box_texts_[0].startsWith("This will write about 2,000,000 rows × 1 variables")) << box_texts_[0].toStdString();
    EXPECT_TRUE(save_asks_.isEmpty());
}

TEST(CsvExportNames, SafeFileNamesAndThousands) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"capture_20240101_120000_Plot 1", "capture_20240101_120000_Plot 1"},
        {"A/B: test", "A_B_ test"},
        {" ..//.. ", "_"},
        {"...", "export"},
        {"Größe_测试", "Größe_测试"},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_safe_filename(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(thousands(0), "0");
    EXPECT_EQ(thousands(999), "999");
    EXPECT_EQ(thousands(1000), "1,000");
    EXPECT_EQ(thousands(1234567), "1,234,567");
}

}  // namespace
}  // namespace kelvara::ui
