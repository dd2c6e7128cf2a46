// The statistics table and the overlay style dialog: value cells and their
// look, the row count and filter, the column arrangement through the header
// (drag, menu, hidden columns), and the row menu's overlay intents.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>

#include <cmath>

#include "shared/text/number_format.h"
#include "support/isolated_settings.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/configure/statistics_overlay_dialog.h"
#include "ui/panels/analysis/analysis_table.h"
#include "ui/theme/color_math.h"
#include "ui/theme/indicators.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_manager.h"

namespace kelvara::ui {
namespace {

using analysis::AnalysisSignal;
using analysis::OverlayKind;

// The labels serve the filter test: "acc" occurs in acc_x and, ignoring case, in ACCEL, but in
// none of the other three.
const std::vector<AnalysisSignal> FIVE{
    {"s1", "acc_x"}, {"s2", "speed"}, {"s3", "ACCEL"}, {"s4", "temp"}, {"s5", "volt"}};

// Fills count, mean and rms and leaves the other statistics and the timing at their defaults; a
// test that needs more sets it on the returned value.
analysis::SignalMeasurements measured(std::size_t n, double mean) {
    analysis::SignalMeasurements m;
    m.statistics.count = n;
    m.statistics.mean = mean;
    m.statistics.rms = mean;
    return m;
}

// The column is looked up by key on each call, because moving or hiding columns changes the
// indices. The id must have a row.
QString cell(const StatisticsTab& tab, const std::string& id, std::string_view key) {
    return tab.row_of(id)->text(tab.column_of(key));
}

// Searches depth first, so an entry inside a submenu is found by its text alone. An action that
// opens a submenu is compared by its own text before its entries are. Answers null when nothing
// matches.
QAction* action_named(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
        if (a->menu()) {
            if (QAction* inner = action_named(a->menu(), text)) return inner;
        }
    }
    return nullptr;
}

// Answers the first submenu, or null when the menu has none.
QMenu* draw_menu(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        if (a->menu()) return a->menu();
    }
    return nullptr;
}

std::vector<std::string> order_prefix(const analysis::ColumnConfig& config, std::size_t n) {
    std::vector<std::string> out;
    for (const auto& key : config.order) {
        // The three fixed columns are left out, so the result holds just the columns a user can
        // move, hidden ones included.
        if (key == "analyze" || key == "signal" || key == "status") continue;
        out.push_back(key);
        if (out.size() == n) break;
    }
    return out;
}

TEST(StatisticsTab, SwitchingARowOffBlanksItAndCountsItOut) {
    StatisticsTab tab;
    tab.set_signals(FIVE, {"s1", "s2", "s3", "s4", "s5"});
    tab.set_measurements({{"s2", measured(10, 2.5)}});
    EXPECT_EQ(cell(tab, "s2", "mean"), QStringLiteral("2.5"));
    EXPECT_EQ(tab.count_label()->text(), QStringLiteral("5 signals · 5 analysed"));

    QSignalSpy spy(&tab, &StatisticsTab::enabled_changed);
    // Changing the check state from code goes the same way as a click on the box, so it must
    // report the switch.
    tab.row_of("s2")->setCheckState(tab.column_of("analyze"), Qt::Unchecked);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("s2"));
    EXPECT_FALSE(spy[0][1].toBool());
    // The cells blank at once, with no new measurements set. Those that had no value before must
    // read the same.
    for (const char* key : {"count", "mean", "rms", "cursor_a", "update_rate"}) {
        EXPECT_EQ(cell(tab, "s2", key), QStringLiteral("--")) << key;
    }
    const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    EXPECT_EQ(tab.row_of("s2")->foreground(tab.column_of("mean")).color(), grey);
    EXPECT_EQ(tab.count_label()->text(), QStringLiteral("5 signals · 4 analysed"));
    // Writes of the table itself are no user intent.
    tab.set_enabled({"s1", "s3"});
    EXPECT_EQ(spy.count(), 1);
}

// A number wider than its column is written with fewer significant digits
// and its exponent kept, never cut by the view to "4.733796…"; the tooltip
// keeps every digit, and a resized column writes it again.
TEST(StatisticsTab, NumbersAreWrittenToFitTheirColumnNeverCut) {
    // The format is shared by the whole program. Setting the default here keeps the expected texts
    // independent of what ran before.
    set_number_format(NumberFormat{});
    StatisticsTab tab;
    tab.set_signals({{"s1", "sine"}}, {"s1"});
    analysis::SignalMeasurements m = measured(1000, 4.7337963e-18);  // the mean of a ±1 sine
    m.statistics.integral = -1.3877787807814457e-17;
    m.statistics.maximum = 0.5;
    tab.set_measurements({{"s1", m}});
    tab.set_cursor_values({{"s1", {123456.123456, std::nullopt}}});
    QTreeWidget* tree = tab.tree();
    // The space a Qt item view leaves on either side of a cell's text: the style's focus margin
    // plus one pixel.
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    // The font a cell is drawn in.
    const auto metrics_of = [&](std::string_view key) {
        // An item's font holds just the attributes set on it; resolving fills in the rest from the
        // tree. Measuring with another font would give wrong widths.
        return QFontMetrics(tab.row_of("s1")->font(tab.column_of(key)).resolve(tree->font()));
    };
    // Checks that the text fits the cell in pixels, that eliding leaves it alone, and that it
    // still parses to the value within 5 %. For 4.7337963e-18 the text 4.73e-18 passes, whereas
    // 5e-18 is 5.6 % off and a lost exponent is off by many orders of magnitude.
    const auto shown_whole = [&](std::string_view key, double value) {
        SCOPED_TRACE(std::string(key));
        const QString text = cell(tab, "s1", key);
        const QFontMetrics metrics = metrics_of(key);
        const int room = tree->columnWidth(tab.column_of(key)) - 2 * margin;
        EXPECT_LE(metrics.horizontalAdvance(text), room) << text.toStdString();
        EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, room), text);
        bool ok = false;
        EXPECT_NEAR(text.toDouble(&ok), value, std::fabs(value) * 0.05) << text.toStdString();
        EXPECT_TRUE(ok) << text.toStdString();
        return text;
    };
    // Each column just wide enough for the text expected in it: the most
    // significant digits that fit, the exponent kept.
    struct Case {
        const char* key;
        double value;
        const char* text;
    };
    for (const Case& c : {Case{"mean", 4.7337963e-18, "4.73e-18"}, Case{"integral", -1.3877787807814457e-17, "-1.39e-17"},
                          Case{"cursor_a", 123456.123456, "123456"}}) {
        // Exactly the width of the expected text, so one more digit would not fit and one fewer
        // would waste room.
        const int width = metrics_of(c.key).horizontalAdvance(QString::fromUtf8(c.text)) + 2 * margin;
        // The resize alone has to rewrite the cell, as no new measurements are set between here
        // and the check.
        tree->setColumnWidth(tab.column_of(c.key), width);
        EXPECT_EQ(shown_whole(c.key, c.value), QString::fromUtf8(c.text));
        // The cell is shortened, so the tooltip carries the number as the format writes it in
        // full.
        EXPECT_EQ(tab.row_of("s1")->toolTip(tab.column_of(c.key)), QString::fromStdString(format_number(c.value)));
    }
    // New measurements are written to the narrowed column at once.
    m.statistics.mean = 5.5511151231257827e-17;
    // The column is still as narrow as "4.73e-18" needs, so the new mean has to be shortened on
    // arrival, without a resize.
    tab.set_measurements({{"s1", m}});
    shown_whole("mean", 5.5511151231257827e-17);
    // Room enough: the number as the format writes it, no tooltip.
    tree->setColumnWidth(tab.column_of("mean"), 300);
    EXPECT_EQ(cell(tab, "s1", "mean"), QStringLiteral("5.551115e-17"));
    EXPECT_EQ(tab.row_of("s1")->toolTip(tab.column_of("mean")), QString());
    EXPECT_EQ(cell(tab, "s1", "maximum"), QStringLiteral("0.5"));
    // A row switched off shows the placeholder, and no stale tooltip.
    tab.set_enabled({});
    EXPECT_EQ(cell(tab, "s1", "cursor_a"), QStringLiteral("--"));
    EXPECT_EQ(tab.row_of("s1")->toolTip(tab.column_of("cursor_a")), QString());
}

TEST(StatisticsTab, FilterHidesRowsButNeverWhatIsMeasured) {
    StatisticsTab tab;
    tab.set_signals(FIVE, {"s1", "s2", "s3", "s4"});
    // The filter trims its blanks and ignores case, so this matches acc_x and ACCEL: 2 of 5 shown.
    // The 4 analysed are unaffected, as they count ticks and not visible rows.
    tab.set_filter(QStringLiteral("  Acc "));
    EXPECT_EQ(tab.count_label()->text(), QStringLiteral("2/5 shown · 4 analysed"));
    EXPECT_TRUE(tab.row_of("s2")->isHidden());
    EXPECT_FALSE(tab.row_of("s3")->isHidden());
    // s2 is hidden by the filter but still ticked, so it goes on being measured.
    EXPECT_EQ(tab.enabled().size(), 4u);
    tab.set_filter({});
    EXPECT_EQ(tab.count_label()->text(), QStringLiteral("5 signals · 4 analysed"));
    tab.set_signals({}, {});
    // An empty table shows no count at all rather than one of zero signals.
    EXPECT_EQ(tab.count_label()->text(), QString());
}

TEST(StatisticsTab, EmptyWindowShowsPlaceholdersWhileCursorValuesStay) {
    StatisticsTab tab;
    tab.set_signals({{"s1", "speed"}}, {"s1"});
    // The signal has an entry, but one measured over no samples. Even its count reads as the
    // placeholder, not as 0.
    tab.set_measurements({{"s1", analysis::SignalMeasurements{}}});
    tab.set_cursor_values({{"s1", {1.5, std::nullopt}}});
    for (const char* key : {"count", "mean", "stddev", "rms", "integral", "minimum", "update_rate", "confidence"}) {
        EXPECT_EQ(cell(tab, "s1", key), QStringLiteral("--")) << key;
    }
    // Cursor values come from a separate call and do not depend on the window, so A stays while
    // the statistics are blank.
    EXPECT_EQ(cell(tab, "s1", "cursor_a"), QStringLiteral("1.5"));
    EXPECT_EQ(cell(tab, "s1", "cursor_b"), QStringLiteral("--"));
}

// The grades below High are drawn in colour, readable on the table in every
// built-in scheme (Light's amber alone is 1.19:1 on its background).
TEST(StatisticsTab, ConstantSignalHasUnknownRateAndReadableConfidenceGrades) {
    StatisticsTab tab;
    tab.set_signals({{"s1", "speed"}}, {"s1"});
    analysis::SignalMeasurements m = measured(100, 3.0);
    // The samples and their rate are known, but no update rate is given. The cell then says
    // Unknown, unlike the placeholder of a row with nothing measured.
    m.timing.sample_count = 100;
    m.timing.acquisition_rate = 1000.0;
    m.timing.confidence = analysis::TimingConfidence::Low;
    tab.set_measurements({{"s1", m}});
    EXPECT_EQ(cell(tab, "s1", "update_rate"), QStringLiteral("Unknown"));
    const int conf = tab.column_of("confidence");
    // The item is kept for the whole test, which relies on new measurements being written into the
    // existing row instead of rebuilding it.
    QTreeWidgetItem* row = tab.row_of("s1");
    EXPECT_FALSE(row->toolTip(conf).isEmpty());
    // The theme is shared by the program, so the current one is put back at the end for the tests
    // that follow.
    const QString previous = theme_manager().current_name();
    for (const QString& scheme : {QStringLiteral("Dark"), QStringLiteral("Light")}) {
        theme_manager().set_theme(scheme);
        for (const auto& [grade, text] : {std::pair{analysis::TimingConfidence::Low, "Low"},
                                          std::pair{analysis::TimingConfidence::Limited, "Limited"},
                                          std::pair{analysis::TimingConfidence::Medium, "Medium"}}) {
            SCOPED_TRACE(scheme.toStdString() + " " + text);
            m.timing.confidence = grade;
            // Set after the theme change, so the grade's colour is chosen against the new
            // background.
            tab.set_measurements({{"s1", m}});
            EXPECT_EQ(row->text(conf), QString::fromUtf8(text));
            const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
            // Makes sure that the palette has followed the theme; otherwise the contrast below
            // would be worked out against the wrong background.
            EXPECT_EQ(base, QColor(current_theme().surface));
            const QColor drawn = row->foreground(conf).color();
            EXPECT_GE(contrast_ratio(drawn, base), MIN_TEXT_CONTRAST) << drawn.name().toStdString();
            // Plain text colour would pass the contrast check too, but the grade would no longer
            // stand out.
            EXPECT_NE(drawn, row->foreground(tab.column_of("signal")).color()) << "drawn like the plain text";
        }
    }
    theme_manager().set_theme(previous);
}

TEST(StatisticsTab, UnavailableRowsAreItalicWithTheReasonInTheSignalTooltip) {
    StatisticsTab tab;
    tab.set_signals({{"s1", "speed"}, {"s2", "temp"}}, {"s1", "s2"});
    tab.set_unavailable({"s2"});
    const int signal = tab.column_of("signal");
    // The whole row is italic, not just the signal's name, so a column far from the name is
    // checked as well.
    EXPECT_TRUE(tab.row_of("s2")->font(tab.column_of("mean")).italic());
    EXPECT_TRUE(tab.row_of("s2")->font(signal).italic());
    EXPECT_FALSE(tab.row_of("s1")->font(signal).italic());
    EXPECT_EQ(tab.row_of("s2")->foreground(signal).color(),
              QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    // The first line repeats the label and the reason follows on the next.
    EXPECT_EQ(tab.row_of("s2")->toolTip(signal), QStringLiteral("temp\n") + UNAVAILABLE_TOOLTIP);
    // A row without a state entry.
    EXPECT_EQ(tab.row_of("s1")->toolTip(tab.column_of("status")), QStringLiteral("State unknown"));
    tab.set_statuses({{"s1", DependencyState{RuntimeState::Active, QStringLiteral("Acquired")}}});
    EXPECT_EQ(tab.row_of("s1")->toolTip(tab.column_of("status")), QStringLiteral("Acquired"));
}

TEST(StatisticsTab, HeaderDragsKeepTheLeadingBlockAndHiddenNeighbours) {
    struct Case {
        const char* name;
        std::string dragged;
        std::string to_after;  // the visible column it lands behind ("" = first)
        // A column that bounces is put back where it was: no signal goes out and the stored order
        // stays the same.
        bool bounces;
        // The stored order includes hidden columns. Dropping rms behind mean moves it ahead of
        // stddev and the hidden sem alike, and those two keep their order.
        std::vector<std::string> order;  // stored non-fixed order prefix
    };
    const Case cases[] = {
        {"mean between analyze and signal", "mean", "analyze", true, {"count", "mean", "stddev", "sem", "rms"}},
        {"signal elsewhere", "signal", "mean", true, {"count", "mean", "stddev", "sem", "rms"}},
        {"rms after mean", "rms", "mean", false, {"count", "mean", "rms", "stddev", "sem", "integral"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatisticsTab tab;
        tab.set_signals({{"s1", "speed"}}, {"s1"});
        QSignalSpy changed(&tab, &StatisticsTab::columns_changed);
        QHeaderView* header = tab.tree()->header();
        const int from = header->visualIndex(tab.column_of(c.dragged));
        // The slot right behind the named column, in positions as the user sees them.
        int to = header->visualIndex(tab.column_of(c.to_after)) + 1;
        // moveSection expects the final position, and taking a section out shifts those to its
        // right down by one. Moving section 1 behind section 4 first gives 5, which is lowered to
        // 4.
        if (to > from) --to;
        header->moveSection(from, to);
        EXPECT_EQ(changed.count(), c.bounces ? 0 : 1);
        EXPECT_EQ(order_prefix(tab.column_config(), c.order.size()), c.order);
        // After a drag the header is in plain order again, with each logical index at the same
        // visual position. The new order lives in the column configuration, and code that takes
        // column indices from it needs no mapping.
        for (int logical = 0; logical < header->count(); ++logical) EXPECT_EQ(header->visualIndex(logical), logical);
    }
}

TEST(StatisticsTab, HeaderMenuMovesPastHiddenColumnsAndTogglesVisibility) {
    StatisticsTab tab;
    tab.set_signals({{"s1", "speed"}}, {"s1"});
    const std::vector<std::string> shown = tab.column_config().visible_keys();
    QSignalSpy changed(&tab, &StatisticsTab::columns_changed);
    // The caller owns the menu that is returned.
    std::unique_ptr<QMenu> menu(tab.make_header_menu(tab.column_of("rms")));
    ASSERT_TRUE(action_named(menu.get(), QStringLiteral("Hide “RMS”")));
    // One step left passes the hidden SEM. The stored order changes from stddev, sem, rms to
    // stddev, rms, sem, the visible columns look the same, and the change is still reported.
    action_named(menu.get(), QStringLiteral("Move “RMS” left"))->trigger();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(order_prefix(tab.column_config(), 5),
              (std::vector<std::string>{"count", "mean", "stddev", "rms", "sem"}));
    EXPECT_EQ(tab.column_config().visible_keys(), shown);

    // A fixed column's menu only lists the column toggles.
    std::unique_ptr<QMenu> fixed(tab.make_header_menu(tab.column_of("signal")));
    // The name column cannot be hidden, so its menu has no such entry.
    EXPECT_FALSE(action_named(fixed.get(), QStringLiteral("Hide “Signal”")));
    QAction* sem = action_named(fixed.get(), QStringLiteral("SEM"));
    ASSERT_TRUE(sem);
    EXPECT_FALSE(sem->isChecked());
    // Triggering the unticked entry shows the column, which then has an index of its own.
    sem->trigger();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_GE(tab.column_of("sem"), 0);
    EXPECT_EQ(tab.row_of("s1")->checkState(tab.column_of("analyze")), Qt::Checked);  // rows rebuilt
}

TEST(StatisticsTab, RowMenuAppliesToTheRightRows) {
    StatisticsTab tab;
    tab.set_signals(FIVE, {"s1", "s2", "s3", "s4", "s5"});
    analysis::SignalOverlayConfig with_mean("s1");
    with_mean.set_visible(OverlayKind::MEAN, true);
    analysis::SignalOverlayConfig also_mean("s2");
    also_mean.set_visible(OverlayKind::MEAN, true);
    tab.set_overlays({{"s1", with_mean}, {"s2", also_mean}});
    for (const char* id : {"s1", "s2", "s3"}) tab.row_of(id)->setSelected(true);

    // A row outside the selection stands for itself alone, a row inside it stands for the whole
    // selection, and no row at all also means the selection.
    EXPECT_EQ(tab.chosen_rows(tab.row_of("s5")), QStringList{"s5"});
    EXPECT_EQ(tab.chosen_rows(tab.row_of("s2")), (QStringList{"s1", "s2", "s3"}));
    EXPECT_EQ(tab.chosen_rows(nullptr), (QStringList{"s1", "s2", "s3"}));

    std::unique_ptr<QMenu> three(tab.make_row_menu({"s1", "s2", "s3"}));
    EXPECT_EQ(draw_menu(three.get())->title(), QStringLiteral("Draw on plot (3 signals)"));
    QAction* mean = action_named(three.get(), QStringLiteral("Mean"));
    EXPECT_FALSE(mean->isChecked());  // s3 has no mean
    // Hide all needs just one of the rows to have something drawn, while the tick at Mean needs it
    // on all of them.
    EXPECT_TRUE(action_named(three.get(), QStringLiteral("Hide all"))->isEnabled());
    QSignalSpy toggled(&tab, &StatisticsTab::overlay_toggled);
    // Mean is not ticked for the group, so triggering it switches it on for all three, including
    // the two that already have it.
    mean->trigger();
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled[0][0].toStringList(), (QStringList{"s1", "s2", "s3"}));
    EXPECT_EQ(toggled[0][1].toString(), QStringLiteral("mean"));
    EXPECT_TRUE(toggled[0][2].toBool());

    std::unique_ptr<QMenu> two(tab.make_row_menu({"s1", "s2"}));
    EXPECT_TRUE(action_named(two.get(), QStringLiteral("Mean"))->isChecked());
    // Drops the signal from the Mean entry so that the next count covers Hide all alone.
    toggled.clear();
    action_named(two.get(), QStringLiteral("Hide all"))->trigger();
    // One signal goes out per overlay kind, not one for the single kind that is drawn. The rows
    // travel together in each.
    EXPECT_EQ(toggled.count(), 7);

    std::unique_ptr<QMenu> one(tab.make_row_menu({"s5"}));
    EXPECT_EQ(draw_menu(one.get())->title(), QStringLiteral("Draw on plot"));
    EXPECT_FALSE(action_named(one.get(), QStringLiteral("Hide all"))->isEnabled());
    // The overlay mark: icon and tooltip line.
    const int signal = tab.column_of("signal");
    EXPECT_FALSE(tab.row_of("s1")->icon(signal).isNull());
    EXPECT_TRUE(tab.row_of("s3")->icon(signal).isNull());
    // The drawn kinds are listed on a second line below the label.
    EXPECT_EQ(tab.row_of("s1")->toolTip(signal), QStringLiteral("acc_x\nDrawn on the plot: Mean"));
}

TEST(StatisticsTab, OverlayStyleDialogSeedsFromTheFirstRowAndReportsEveryRow) {
    StatisticsTab tab;
    tab.set_signals({{"s1", "speed"}, {"s2", "temp"}}, {"s1", "s2"});
    analysis::SignalOverlayConfig seed("s1");
    analysis::OverlayStyle red = analysis::default_style(OverlayKind::MAXIMUM);
    red.color = "#ff0000";
    // s1 gets the red maximum and s2 no configuration, so red in the reported styles can have come
    // only from s1.
    seed.set_style(OverlayKind::MAXIMUM, red);
    tab.set_overlays({{"s1", seed}});
    QString heading;
    int runs = 0;
    ModalHooks answer;
    // Answers in place of a user: it reads the heading, ticks Mean, then accepts the first dialog
    // and cancels the second. The cast relies on no other dialog being opened here.
    answer.run_dialog = [&](QDialog& dialog) {
        ++runs;
        auto& d = static_cast<StatisticsOverlayDialog&>(dialog);
        heading = d.heading()->text();
        d.row(OverlayKind::MEAN).show->setChecked(true);
        return runs == 1 ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    ScopedModalHooks hooks(answer);
    std::vector<std::pair<QStringList, OverlayStyles>> styled;
    QObject::connect(&tab, &StatisticsTab::overlay_styles_changed,
                     [&](const QStringList& ids, const OverlayStyles& styles) { styled.emplace_back(ids, styles); });
    tab.open_overlay_style({"s1", "s2"});
    EXPECT_EQ(heading, QStringLiteral("Overlays for <b>2 signals</b>"));
    ASSERT_EQ(styled.size(), 1u);
    EXPECT_EQ(styled[0].first, (QStringList{"s1", "s2"}));
    const OverlayStyles& styles = styled[0].second;
    // All kinds are reported, not just the one that was ticked, and the same styles go to both
    // rows.
    EXPECT_EQ(styles.size(), 7u);
    EXPECT_TRUE(styles.at(OverlayKind::MEAN).visible);
    EXPECT_EQ(styles.at(OverlayKind::MAXIMUM).color, "#ff0000");
    // Mean is ticked in this dialog too, but cancelling throws the edit away and nothing is
    // reported.
    tab.open_overlay_style({"s2"});  // cancelled
    EXPECT_EQ(styled.size(), 1u);
}

TEST(StatisticsOverlayDialog, RowsFollowTheSeedAndBandKindsAlone) {
    analysis::SignalOverlayConfig seed("s1");
    // Three things at once: the mean is switched on, carries the hidden flag, and has a line style
    // the dialog cannot know.
    analysis::OverlayStyle hidden_mean =
        analysis::default_style(OverlayKind::MEAN).with_visible(true).with_hidden(true);
    hidden_mean.line_style = "not a style";
    seed.set_style(OverlayKind::MEAN, hidden_mean);
    StatisticsOverlayDialog dialog(seed, {QStringLiteral("speed")});
    EXPECT_EQ(dialog.heading()->text(), QStringLiteral("Overlays for <b>speed</b>"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Statistics overlays"));
    for (OverlayKind kind : analysis::ALL_OVERLAY_KINDS) {
        SCOPED_TRACE(std::string(analysis::kind_value(kind)));
        // Only the two bands enclose an area, so fill and border can be edited for them and are
        // disabled for the other kinds.
        const bool band = kind == OverlayKind::STDDEV_BAND || kind == OverlayKind::SEM_BAND;
        EXPECT_EQ(dialog.row(kind).fill->isEnabled(), band);
        EXPECT_EQ(dialog.row(kind).border->isEnabled(), band);
    }
    // Accepted unchanged: the seed, normalised, with its hidden flag.
    const auto styles = dialog.styles();
    // The unknown line style comes back in normalised form, and the rest of the style must survive
    // the round trip unchanged.
    EXPECT_EQ(styles.at(OverlayKind::MEAN), seed.style(OverlayKind::MEAN).normalized());
    EXPECT_TRUE(styles.at(OverlayKind::MEAN).hidden);
    // A kind the seed does not set is filled in from its default.
    EXPECT_EQ(styles.at(OverlayKind::RMS), analysis::default_style(OverlayKind::RMS).normalized());

    dialog.row(OverlayKind::MEAN).show->setChecked(false);
    EXPECT_FALSE(dialog.styles().at(OverlayKind::MEAN).visible);
    // Without any label there is nothing to name, so no heading is made and the accessor answers
    // null.
    EXPECT_FALSE(StatisticsOverlayDialog(seed, {}).heading());
}

TEST(StatisticsOverlayDialog, ColourButtonPicksAndResets) {
    analysis::SignalOverlayConfig seed("s1");
    StatisticsOverlayDialog dialog(seed, {"a", "b", "c"});
    EXPECT_EQ(dialog.heading()->text(), QStringLiteral("Overlays for <b>3 signals</b>"));
    const auto& rms = dialog.row(OverlayKind::RMS);
    // An overlay without a colour of its own takes the signal's, and the button says so instead of
    // showing a value.
    EXPECT_EQ(rms.color->text(), StatisticsOverlayDialog::FOLLOW_SIGNAL);
    QColor started;
    QColor answer(0x12, 0x34, 0x56);
    ModalHooks picker;
    // The answer is captured by reference, so the test can change it between clicks. The initial
    // colour is recorded to show where the picker opened.
    picker.pick_color = [&](const QColor& initial, QWidget*, const QString& title) {
        started = initial;
        EXPECT_EQ(title, QStringLiteral("Overlay colour"));
        return answer;
    };
    ScopedModalHooks hooks(picker);
    rms.color->click();
    // With no colour set the picker opens on a neutral grey; once one has been picked it opens on
    // that.
    EXPECT_EQ(started, QColor("#888888"));
    EXPECT_EQ(rms.color->text(), QStringLiteral("#123456"));
    EXPECT_EQ(dialog.styles().at(OverlayKind::RMS).color, "#123456");
    // An invalid QColor is how a colour picker reports cancelling, and the earlier choice must
    // stay.
    answer = QColor();  // cancelled
    rms.color->click();
    EXPECT_EQ(started, QColor("#123456"));
    EXPECT_EQ(dialog.styles().at(OverlayKind::RMS).color, "#123456");
    rms.reset->click();
    EXPECT_EQ(rms.color->text(), StatisticsOverlayDialog::FOLLOW_SIGNAL);
    // Reset stores an empty string, which means following the signal, rather than the grey the
    // picker opens with.
    EXPECT_EQ(dialog.styles().at(OverlayKind::RMS).color, "");
}

}  // namespace
}  // namespace kelvara::ui
