// The window's Configure command as a user reaches it: Instrument ▸
// Configure… on the selected instrument and a widget's own configure request,
// the dialog's accepted result applied to the members, the live route and the
// widget in order, Cancel changing nothing, capture review configuring the
// recorded curves on the widget alone, and the edited names and styles
// surviving a save and reopen.
#include "support/event_pump.h"
#include "support/isolated_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/widgets/member_settings.h"
#include "ui/dashboard/widgets/table/numeric_table.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dialogs/common/color_button.h"
#include "ui/dialogs/configure/configure_view.h"
#include "ui/dialogs/configure/histogram_config.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/instruments/instrument_configure.h"

#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

#include "instrument_fixture.h"
#include "workspace_files_fixture.h"

namespace kelvara::ui {
namespace {

using namespace instrument_fixture;

// A recording widget that also has the XY settings, digital rows, a review
// state and the configure request.
class ConfigurableInstrument : public RecordingInstrument,
                               public XYAxisSettings,
                               public DigitalRowConfig,
                               public ReviewDisplay {
    Q_OBJECT
public:
    void update_channel(const QString& id, const QString& label, const ViewStyle& style) override {
        // The base class still records the label and style; the id is added here as well, so a
        // test can tell that an update was sent even if it changed nothing.
        RecordingInstrument::update_channel(id, label, style);
        updates << id;
    }
    void remove_channel(const QString& id) override {
        RecordingInstrument::remove_channel(id);
        removed << id;
    }
    void set_order(const QStringList& order_ids) override { order = order_ids; }
    QString x_channel() const override { return x; }
    void set_x_channel(const QString& id) override { x = id; }
    bool equal_scale() const override { return equal; }
    void set_equal_scale(bool on) override { equal = on; }
    DigitalMemberConfig digital_config_for(const QString& id) const override { return configs.value(id); }
    void set_digital_config(const QString& id, const DigitalMemberConfig& config) override { configs[id] = config; }
    void start_digital_row(const QString& id, const DigitalMemberConfig& config) override { configs[id] = config; }
    void show_static(const QString& id, const QString& label, const ViewStyle& style, const Samples&, const Samples&,
                     const std::optional<review::ReviewSeriesMeta>&) override {
        // Recorded like a live channel; the samples and the series data are dropped, since these
        // tests look only at ids, labels and styles.
        add_channel(id, label, style);
    }
    bool is_reviewing() const override { return reviewing; }
    std::vector<std::pair<QString, ViewStyle>> review_styles() const override {
        std::vector<std::pair<QString, ViewStyle>> out;
        // Built from the widget's own ids and styles rather than the instrument's record, so a
        // curve added directly to the widget is included.
        for (const QString& id : ids) out.emplace_back(id, styles.value(id));
        return out;
    }
    // The prefix sets the recorded name apart from the live one, so a test can tell which of the
    // two the dialog showed.
    QString review_label(const QString& id) const override { return QStringLiteral("rec ") + id; }

    QStringList updates;
    QStringList removed;
    QStringList order;
    QString x;
    bool equal = false;
    bool reviewing = false;
    QHash<QString, DigitalMemberConfig> configs;
};

struct ConfigureCommand : ::testing::Test {
    testing::IsolatedSettings settings;
    InstrumentWindow iw;
    MainWindow& w = iw.w();
    Answers answers;
    std::vector<ConfigurableInstrument*> doubles;

    ConfigureCommand() {
        // Returning nullptr leaves plot and table with their own widgets; other kinds get a
        // recording double. The doubles are kept in order of creation, so doubles.back() belongs
        // to the newest such instrument and has to be read before the next one is made.
        iw.replaced = [this](const QString& kind) -> QWidget* {
            if (kind == QLatin1String("plot") || kind == QLatin1String("table")) return nullptr;
            doubles.push_back(new ConfigurableInstrument);
            return doubles.back();
        };
    }
    // A new instrument of the kind holding the variables; its id.
    std::string instrument(const char* kind, const std::vector<std::string>& members) {
        const std::string id = w.new_instrument(QString::fromLatin1(kind), QString(), {}).record.id;
        w.add_channels_to_instrument(QString::fromStdString(id), members);
        return id;
    }
    std::vector<std::string> member_ids(const std::string& id) { return iw.view(id).record.members.keys(); }
    const ViewStyle& member(const std::string& id, const std::string& channel) {
        return *iw.view(id).record.members.find(channel);
    }
    bool routed(const std::string& instrument_id, const std::string& channel_id) {
        // Searches the targets under all names of the live route, so a caller needs no knowledge
        // of how the route is keyed.
        for (const auto& [name, targets] : w.fanout().route()) {
            if (targets.contains({instrument_id, channel_id})) return true;
        }
        return false;
    }
    bool configure() { return run_entry(w.actions().action(QStringLiteral("view.configure"))); }
};

// Finds a row of the dialog by its variable id.
int row_of(ConfigureViewDialog& d, const std::string& id) {
    // Column 0 carries the variable id under Qt::UserRole; the visible text cannot serve, since
    // tests rename it. The result is -1 when the variable has no row, as for the one chosen as X.
    for (int row = 0; row < d.table()->rowCount(); ++row) {
        if (d.table()->item(row, 0)->data(Qt::UserRole).toString().toStdString() == id) return row;
    }
    return -1;
}

void select_row(ConfigureViewDialog& d, int row) {
    // Clearing first matters: remove_selected() and move_selected_up() act on the selection, so a
    // row left over from an earlier step would be included. The Rows flag widens the column 0
    // index to the whole row.
    d.table()->clearSelection();
    d.table()->selectionModel()->select(d.table()->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

TEST_F(ConfigureCommand, OkAppliesNamesStylesVisibilityOrderAndRemoval) {
    struct Case {
        const char* kind;
        bool plot;
    };
    // The real plot and table are used here. The flag picks the cells to edit, which differ by
    // kind: Visible, Color and Line for the plot, Base for the table.
    for (const Case& c : {Case{"plot", true}, Case{"table", false}}) {
        SCOPED_TRACE(c.kind);
        const std::string a = iw.variable(std::string(c.kind) + ".a");
        const std::string b = iw.variable(std::string(c.kind) + ".b");
        const std::string gone = iw.variable(std::string(c.kind) + ".c");
        const std::string id = instrument(c.kind, {a, b, gone});
        // Cleared after the members are added, so the modified flag checked at the end can only
        // come from the dialog.
        w.set_modified(false);
        answers.answer = [&](QDialog& dialog) {
            auto& d = dynamic_cast<ConfigureViewDialog&>(dialog);
            d.table()->item(row_of(d, b), 0)->setText(QStringLiteral("Bee"));
            if (c.plot) {
                d.cell<QCheckBox>(row_of(d, b), "Visible")->setChecked(false);
                d.cell<ChannelColorButton>(row_of(d, b), "Color")->set_color("#123456");
                d.cell<QComboBox>(row_of(d, a), "Line")->setCurrentText("dash");
            } else {
                d.cell<QComboBox>(row_of(d, b), "Base")->setCurrentText("hex");
            }
            // Rows start as a, b, gone. Removing gone leaves a, b; moving b up gives b, a, the
            // order expected below. Rows are looked up anew for each step because removals and
            // moves shift them.
            select_row(d, row_of(d, gone));
            d.remove_selected();
            select_row(d, row_of(d, b));
            d.move_selected_up();
            return static_cast<int>(QDialog::Accepted);
        };
        ASSERT_TRUE(configure());
        ASSERT_FALSE(answers.titles.empty());
        EXPECT_EQ(answers.titles.back(),
                  QStringLiteral("Configure View \u2014 ") + QString::fromStdString(iw.view(id).record.title));
        // The result has to reach three places: the record's members, the live route and the
        // widget's row order. Each is checked on its own, since one could change without the
        // others.
        EXPECT_EQ(member_ids(id), (std::vector<std::string>{b, a}));
        EXPECT_FALSE(routed(id, gone));
        EXPECT_TRUE(routed(id, a));
        EXPECT_EQ(member(id, b).label, "Bee");
        // An untouched name stays empty in the record, so the display name is not saved as an
        // override.
        EXPECT_EQ(member(id, a).label, "");
        InstrumentWidget* widget = instrument_widget_of(iw.view(id).widget);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(capability<RowOrder>(*widget)->ordered_ids(),
                  (QStringList{QString::fromStdString(b), QString::fromStdString(a)}));
        if (c.plot) {
            EXPECT_EQ(member(id, b).color, "#123456");
            EXPECT_EQ(member(id, a).line_style, "dash");
            auto* plot = dynamic_cast<AnalogPlotWidget*>(iw.view(id).widget.data());
            EXPECT_FALSE(plot->is_channel_visible(QString::fromStdString(b)));
            EXPECT_TRUE(plot->is_channel_visible(QString::fromStdString(a)));
        } else {
            EXPECT_EQ(member(id, b).base, "hex");
        }
        EXPECT_TRUE(w.isWindowModified());
    }
}

TEST_F(ConfigureCommand, XYAndDigitalResultsReachTheWidgetsOperations) {
    const std::string a = iw.variable("a");
    const std::string b = iw.variable("b");
    const std::string xy = instrument("xy", {a, b});
    // Taken before the digital instrument is made, as that adds a double of its own.
    ConfigurableInstrument* xy_widget = doubles.back();
    const std::string digital = instrument("digital", {a, b});
    ConfigurableInstrument* digital_widget = doubles.back();
    const QString qa = QString::fromStdString(a);
    const QString qb = QString::fromStdString(b);
    // Set on the widget directly, because the dialog's X selector is expected to start from the
    // widget's own state.
    xy_widget->x = qa;

    // XY: B becomes X, A is renamed back to nothing and hidden, equal scale on.
    answers.answer = [&](QDialog& dialog) {
        auto& d = dynamic_cast<ConfigureViewDialog&>(dialog);
        // EXPECT rather than ASSERT: a failing ASSERT returns no value, which does not compile in
        // a lambda that returns the dialog's result.
        EXPECT_EQ(d.x_selector()->currentData().toString(), qa);
        // The variable chosen as X has no row. At first that is A, so the table lists only B;
        // choosing B swaps them. The selector has to change before row_of(d, a) is used, which
        // would give -1 until then.
        d.x_selector()->setCurrentIndex(d.x_selector()->findData(qb));
        d.cell<QCheckBox>(row_of(d, a), "Visible")->setChecked(false);
        d.table()->item(row_of(d, a), 0)->setText(QStringLiteral("Ay"));
        d.equal_scale_box()->setChecked(true);
        return static_cast<int>(QDialog::Accepted);
    };
    w.instrument_configure().on_configure_instrument(QString::fromStdString(xy));
    EXPECT_EQ(xy_widget->x, qb);
    EXPECT_TRUE(xy_widget->equal);
    EXPECT_TRUE(xy_widget->hidden.contains(qa));
    EXPECT_EQ(xy_widget->labels.value(qa), "Ay");
    // No override: the registry's display name.
    EXPECT_EQ(xy_widget->labels.value(qb), "b");
    EXPECT_EQ(xy_widget->order, (QStringList{qa, qb}));
    EXPECT_EQ(member(xy, a).label, "Ay");

    // Digital: row configurations go to the widget.
    digital_widget->configs[qb] = DigitalMemberConfig{DigitalRepresentation::STATE, DigitalDisplayMode::TEXT, 30};
    answers.answer = [&](QDialog& dialog) {
        auto& d = dynamic_cast<ConfigureViewDialog&>(dialog);
        // Text was set on the double, not in the record, so this shows the dialog starting from
        // the widget's digital configuration.
        EXPECT_EQ(d.cell<QComboBox>(row_of(d, b), "Display")->currentText(), "Text");
        d.cell<QComboBox>(row_of(d, a), "Representation")->setCurrentText("Numeric");
        return static_cast<int>(QDialog::Accepted);
    };
    w.instrument_configure().on_configure_instrument(QString::fromStdString(digital));
    // Only A's Representation was changed, and its display mode came out as NUMERIC with it; 24 is
    // a value the test did not set. B was left alone and keeps STATE, TEXT and 30, so applying one
    // row does not reset the other.
    EXPECT_EQ(digital_widget->configs.value(qa),
              (DigitalMemberConfig{DigitalRepresentation::NUMERIC, DigitalDisplayMode::NUMERIC, 24}));
    EXPECT_EQ(digital_widget->configs.value(qb),
              (DigitalMemberConfig{DigitalRepresentation::STATE, DigitalDisplayMode::TEXT, 30}));
}

// Every kind's own widget and dialog: a plain OK leaves what the workspace
// saves as it was, so the workspace stays unmodified (also once the
// instrument has recomputed); renaming a variable in the same dialog marks it.
TEST(ConfigureEveryKind, APlainOkWritesNothingWhileARenameMarksTheWorkspace) {
    testing::IsolatedSettings settings;
    // No replacement hook is set here, so each kind gets its own widget, and what the real one
    // reports back is part of the check.
    InstrumentWindow iw;
    MainWindow& w = iw.w();
    Answers answers;
    const std::string a = iw.variable("motor.speed");
    const std::string b = iw.variable("motor.torque");
    // The spectral kinds and the histogram read their variables off a time plot.
    w.add_channels_to_instrument(QString::fromStdString(iw.first_instrument()), {a, b});
    // The predicate never holds, so this pumps events for the full 400 ms; a recomputation that
    // would mark the workspace late then happens before the check rather than after it.
    const auto settle = [] { kelvara::testing::pump_until([] { return false; }, std::chrono::milliseconds(400)); };
    // Renames the first row of a dialog that lists names; false for one that does not.
    const auto rename_first = [](QDialog& dialog) {
        if (auto* view = dynamic_cast<ConfigureViewDialog*>(&dialog)) {
            view->table()->item(0, 0)->setText(QStringLiteral("renamed"));
            return true;
        }
        if (auto* histogram = dynamic_cast<HistogramConfigDialog*>(&dialog)) {
            histogram->table()->item(0, HistogramConfigDialog::COL_NAME)->setText(QStringLiteral("renamed"));
            return true;
        }
        // Reached for the FFT and the spectrogram, which have dialogs of their own. The loop then
        // expects nothing of their rename pass.
        return false;
    };
    for (const char* kind : {"plot", "table", "digital", "xy", "histogram", "fft", "spectrogram"}) {
        SCOPED_TRACE(kind);
        const std::string id = w.new_instrument(QString::fromLatin1(kind), QString(), {}).record.id;
        w.add_channels_to_instrument(QString::fromStdString(id), {a, b});
        settle();
        // Cleared only after settling, because work still pending from adding the variables could
        // set the flag again. The record is then copied, so the comparison keeps this state while
        // the instrument itself may change.
        w.set_modified(false);
        const Instrument before = iw.view(id).record;

        bool renamed = false;
        // The plain OK goes first, as the rename changes the same instrument and would spoil the
        // comparison with the saved copy.
        for (const bool rename : {false, true}) {
            answers.answer = [&](QDialog& dialog) {
                if (rename) renamed = rename_first(dialog);
                dialog.accept();
                return dialog.result();
            };
            const auto shown = answers.titles.size();
            w.instrument_configure().on_configure_instrument(QString::fromStdString(id));
            // ASSERT, because without a new dialog the answer never ran and the plain OK checks
            // below would pass for nothing.
            ASSERT_EQ(answers.titles.size(), shown + 1);
            settle();
            if (!rename) {
                EXPECT_EQ(iw.view(id).record, before);
                EXPECT_FALSE(w.isWindowModified()) << "a plain OK";
            } else if (renamed) {
                EXPECT_TRUE(w.isWindowModified()) << "a rename";
            }
        }
    }
}

TEST_F(ConfigureCommand, CancelChangesNothing) {
    const std::string a = iw.variable("a");
    const std::string b = iw.variable("b");
    const std::string id = instrument("xy", {a, b});
    ConfigurableInstrument* widget = doubles.back();
    const Instrument before = iw.view(id).record;
    w.set_modified(false);
    answers.answer = [&](QDialog& dialog) {
        auto& d = dynamic_cast<ConfigureViewDialog&>(dialog);
        // Two edits that OK would apply, a rename and a removal, are made before Rejected is
        // returned; an untouched dialog would prove little about cancelling. Row 0 serves for
        // both, since it does not matter which variable it holds.
        d.table()->item(0, 0)->setText(QStringLiteral("changed"));
        select_row(d, 0);
        d.remove_selected();
        return static_cast<int>(QDialog::Rejected);
    };
    ASSERT_TRUE(configure());
    EXPECT_EQ(answers.titles.size(), 1u);
    EXPECT_EQ(iw.view(id).record, before);
    EXPECT_TRUE(widget->updates.isEmpty());
    EXPECT_TRUE(widget->removed.isEmpty());
    EXPECT_TRUE(widget->x.isEmpty());
    EXPECT_TRUE(routed(id, a) && routed(id, b));
    EXPECT_FALSE(w.isWindowModified());
}

TEST_F(ConfigureCommand, WidgetsRequestOpensTheDialogForItsInstrument) {
    const std::string a = iw.variable("a");
    const std::string asking = instrument("xy", {a});
    ConfigurableInstrument* widget = doubles.back();
    const std::string selected = instrument("plot", {a});
    // The plot was made last and is selected. A request that opened the dialog for the selection
    // would therefore show the wrong title.
    ASSERT_EQ(w.active_instrument_id(), selected);
    answers.answer = [](QDialog&) { return static_cast<int>(QDialog::Accepted); };
    emit widget->configure_requested();
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.titles.size(), 1u);
    EXPECT_EQ(answers.titles.front(),
              QStringLiteral("Configure View \u2014 ") + QString::fromStdString(iw.view(asking).record.title));
    EXPECT_TRUE(widget->updates.contains(QString::fromStdString(a)));

    // The time plot asks the same way (a double-click in its legend).
    w.instrument_commands().focus_new_instrument(asking);
    // Focus has moved to the xy instrument, so the plot is again not the selected one when it
    // asks.
    auto* plot = dynamic_cast<AnalogPlotWidget*>(iw.view(selected).widget.data());
    ASSERT_NE(plot, nullptr);
    emit plot->configure_requested();
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.titles.size(), 2u);
    EXPECT_EQ(answers.titles.back(),
              QStringLiteral("Configure View \u2014 ") + QString::fromStdString(iw.view(selected).record.title));
}

// The FFT and the spectrogram open their own dialog; closing it unchanged marks nothing.
TEST_F(ConfigureCommand, SpectralKindsOpenTheirOwnDialog) {
    const std::string a = iw.variable("a");
    // The fixture's hook gives both kinds the same double as xy, so the choice of dialog cannot
    // depend on the widget's class.
    for (const auto& [kind, heading] : {std::pair{"fft", "Configure FFT \u2014 "},
                                        std::pair{"spectrogram", "Configure Spectrogram \u2014 "}}) {
        const std::string id = instrument(kind, {a});
        w.set_modified(false);
        ASSERT_TRUE(configure()) << kind;
        ASSERT_FALSE(answers.titles.empty()) << kind;
        EXPECT_EQ(answers.titles.back(), QString::fromUtf8(heading) + QString::fromStdString(iw.view(id).record.title));
        EXPECT_FALSE(w.isWindowModified());
    }
}

TEST_F(ConfigureCommand, UnderReviewTheRecordedCurvesAreConfiguredOnTheWidgetOnly) {
    const std::string a = iw.variable("a");
    const std::string id = instrument("xy", {a});
    ConfigurableInstrument* widget = doubles.back();
    // What the widget draws in review: a member and a curve read from a file.
    widget->reviewing = true;
    // Added to the widget only, not to the record, so the dialog can learn of this curve only from
    // the widget.
    widget->add_channel("file:run.csv/temp", "temp", ViewStyle{});
    const Instrument before = iw.view(id).record;
    w.set_modified(false);
    answers.answer = [&](QDialog& dialog) {
        auto& d = dynamic_cast<ConfigureViewDialog&>(dialog);
        // X is the member, so the file curve has the one row.
        EXPECT_EQ(d.table()->rowCount(), 1);
        const int row = row_of(d, "file:run.csv/temp");
        // The name comes from review_label() with its "rec " prefix, and the tool tip is the id
        // without "file:".
        EXPECT_EQ(d.table()->item(row, 0)->text(), "rec file:run.csv/temp");
        EXPECT_EQ(d.table()->item(row, 0)->toolTip(), "run.csv/temp");
        // Coloured while the curve still has a row. Making it X on the next line takes that row
        // away and gives the member one, which is then found and removed. The colour has to
        // survive the loss of the row.
        d.cell<ChannelColorButton>(row, "Color")->set_color("#00ff00");
        d.x_selector()->setCurrentIndex(d.x_selector()->findData(QStringLiteral("file:run.csv/temp")));
        select_row(d, row_of(d, a));
        d.remove_selected();
        return static_cast<int>(QDialog::Accepted);
    };
    ASSERT_TRUE(configure());
    ASSERT_EQ(answers.titles.size(), 1u);
    EXPECT_EQ(widget->removed, QStringList{QString::fromStdString(a)});
    EXPECT_EQ(widget->x, "file:run.csv/temp");
    EXPECT_EQ(widget->styles.value("file:run.csv/temp").color, "#00ff00");
    // Sent with the recorded name the dialog showed, not the "temp" it was added with.
    EXPECT_EQ(widget->labels.value("file:run.csv/temp"), "rec file:run.csv/temp");
    // The member is gone, and the curve, though now X and without a row, still counts in the
    // order.
    EXPECT_EQ(widget->order, QStringList{"file:run.csv/temp"});
    // The instrument, its route and the workspace are untouched.
    EXPECT_EQ(iw.view(id).record, before);
    EXPECT_TRUE(routed(id, a));
    EXPECT_FALSE(w.isWindowModified());
}

// ---- saved with the workspace ----------------------------------------------------

class ConfigureRoundTrip : public workspace_files::WindowTest {};

TEST_F(ConfigureRoundTrip, NamesStylesOrderAndVisibilitySurviveReopening) {
    Workspace ws;
    // The ids are given by hand, so the same c-a, c-b and i-plot can be looked up after reopening.
    ws.channels = {window_fixture::embedded_channel("c-a", "motor.speed", 0x20000000, "#ff0000"),
                   window_fixture::embedded_channel("c-b", "motor.torque", 0x20000004, "#00ff00")};
    WorkspaceView view;
    view.id = "i-plot";
    view.title = "Drive";
    for (const char* id : {"c-a", "c-b"}) {
        WorkspaceViewChannel member;
        member.channel_id = id;
        view.channels.push_back(member);
    }
    WorkspaceDashboard dashboard;
    dashboard.id = "d-1";
    dashboard.views = {view};
    ws.dashboards = {dashboard};
    w().apply_workspace(ws);
    ASSERT_EQ(w().active_instrument_id(), "i-plot");

    const ScopedModalHooks answer(ModalHooks{[](QDialog& dialog) {
                                                 auto& d = dynamic_cast<ConfigureViewDialog&>(dialog);
                                                 // Row 0 is c-a and row 1 is c-b. The move comes
                                                 // last, because afterwards c-b is in row 0 and index
                                                 // 1 would edit the other variable.
                                                 d.table()->item(1, 0)->setText(QStringLiteral("Torque"));
                                                 d.cell<ChannelColorButton>(1, "Color")->set_color("#abcdef");
                                                 d.cell<QComboBox>(1, "Marker")->setCurrentText("square");
                                                 d.cell<QCheckBox>(0, "Visible")->setChecked(false);
                                                 select_row(d, 1);
                                                 d.move_selected_up();
                                                 return static_cast<int>(QDialog::Accepted);
                                             },
                                             {},
                                             {},
                                             {},
                                             {}});
    ASSERT_TRUE(run_entry(w().actions().action(QStringLiteral("view.configure"))));
    ASSERT_TRUE(w().isWindowModified());

    // A failed ASSERT inside the helper leaves only the helper, so this wrapper ends the test as
    // well. The instrument and its widget are fetched anew below, as earlier pointers would belong
    // to the closed window.
    ASSERT_NO_FATAL_FAILURE(save_close_reopen("configured.kvws"));
    const View* reopened = w().instruments().find("i-plot");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->record.members.keys(), (std::vector<std::string>{"c-b", "c-a"}));
    const ViewStyle& torque = *reopened->record.members.find("c-b");
    EXPECT_EQ(torque.label, "Torque");
    EXPECT_EQ(torque.color, "#abcdef");
    EXPECT_EQ(torque.marker, "square");
    EXPECT_TRUE(reopened->record.members.find("c-a")->label.empty());
    auto* plot = dynamic_cast<AnalogPlotWidget*>(reopened->widget.data());
    ASSERT_NE(plot, nullptr);
    // Read from the new widget: the hidden state has to be restored on the plot, not just kept in
    // the file.
    EXPECT_FALSE(plot->is_channel_visible("c-a"));
    EXPECT_TRUE(plot->is_channel_visible("c-b"));
}

}  // namespace
}  // namespace kelvara::ui

#include "test_configure_command.moc"
