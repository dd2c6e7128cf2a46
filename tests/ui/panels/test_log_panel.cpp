// The Log panel: its capped store and view, the level and text filters,
// Pause and Clear, the line format with the probe id, literal text, and the
// theme colours of every shown line.
#include "support/event_pump.h"
#include "support/isolated_settings.h"
#include "ui/panels/log/log_panel.h"
#include "ui/theme/color_math.h"
#include "ui/panels/log/log_view.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_manager.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

namespace kelvara::ui {
namespace {

// The fraction would round to .124 but is cut to .123, so the expected line can tell the two
// apart.
constexpr double WALL = 1700000000.123987;

// The defaults give an INFO entry from ui.main without probe or exception. All entries share one
// time, so tests can compare line endings and ignore the time prefix.
LogEntryPtr log_entry(std::string message, int level = 20, std::string component = "ui.main",
                      std::optional<int> probe = std::nullopt, std::optional<std::string> exc = std::nullopt) {
    auto e = std::make_shared<LogEntry>();
    e->wall_time = WALL;
    e->level = level;
    e->component = std::move(component);
    e->message = std::move(message);
    e->probe_id = probe;
    e->exc_text = std::move(exc);
    return e;
}

// Reads the view and not the store, so entries held back by Pause, the level or the filter are
// missing from the result.
QStringList shown_lines(const LogWidget& log) {
    QStringList lines;
    for (int i = 0; i < log.view()->line_count(); ++i) lines << log.view()->line(i).plain_text();
    return lines;
}

// The first drawn run whose text is `text`.
std::optional<LogView::Segment> fragment(const LogWidget& log, const QString& text) {
    // Compares whole segment texts. A message segment starts with the space that separates it from
    // the level, so callers have to search for " hello" and not for "hello".
    for (int i = 0; i < log.view()->line_count(); ++i) {
        for (const LogView::Segment& s : log.view()->segments(i)) {
            if (s.text == text) return s;
        }
    }
    return std::nullopt;
}

class LogPanel : public ::testing::Test {
protected:
    // The theme manager is shared by the whole process, and one test below switches it, so each
    // test starts from a known scheme.
    void SetUp() override { theme_manager().set_theme(QStringLiteral("Light")); }
    // The entries, with their lines appended as at the end of a burst.
    void feed(std::initializer_list<LogEntryPtr> entries) {
        // receive alone leaves the lines waiting for the append delay; flush ends that wait so
        // that tests can read the view at once.
        for (const LogEntryPtr& e : entries) log.receive(e);
        log.flush();
    }
    int shown() const { return static_cast<int>(shown_lines(log).size()); }

    // Members are built in this order and destroyed in reverse: the settings are in place before
    // the widget is built, and the widget is gone before the bus it refers to.
    kelvara::testing::IsolatedSettings settings;
    EventBus bus;
    LogWidget log{bus};
};

TEST_F(LogPanel, StartsAtInfoWithAnEmptyFilterAndNoEntries) {
    EXPECT_EQ(log.level_box()->currentText(), QStringLiteral("INFO"));
    EXPECT_EQ(log.level_box()->count(), 5);
    EXPECT_EQ(log.level_box()->itemData(4).toInt(), 50);
    EXPECT_EQ(log.filter_edit()->placeholderText(), QStringLiteral("Filter text..."));
    EXPECT_EQ(log.status_label()->text(), QStringLiteral("0 entries"));
    EXPECT_EQ(log.pause_button()->text(), QStringLiteral("Pause"));
    EXPECT_EQ(log.view()->font().family(), QStringLiteral("Monospace"));
    EXPECT_EQ(log.view()->font().pointSize(), 9);
}

TEST_F(LogPanel, LineCarriesTruncatedTimeComponentProbeLevelAndMessage) {
    // The expected time is formatted in local time from the whole seconds, so the test holds in
    // any time zone.
    const QString time =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(WALL)) * 1000).toString("HH:mm:ss");
    // Probe 0 is a real id and must print as P0. Only an entry without a probe leaves the part
    // out.
    feed({log_entry("attached", 20, "acq.driver", 0), log_entry("ready", 30, "ui.main")});
    // 0.123987 s shows as .123: milliseconds are cut, not rounded.
    EXPECT_EQ(shown_lines(log), (QStringList{time + ".123 [acq.driver P0] INFO attached",
                                             time + ".123 [ui.main] WARNING ready"}));
    EXPECT_EQ(log.status_label()->text(), QStringLiteral("2 entries"));
}

TEST_F(LogPanel, ABurstIsAppendedOnceWithinTheAppendDelay) {
    // No flush here: the lines must first be held back and then appear through the event loop
    // alone.
    log.receive(log_entry("first"));
    log.receive(log_entry("second"));
    EXPECT_EQ(shown(), 0) << "waiting for the rest of the burst";
    ASSERT_TRUE(kelvara::testing::pump_until([this] { return shown() == 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(log.status_label()->text(), QStringLiteral("2 entries"));
    // A burst larger than the view keeps only the newest lines.
    for (int i = 0; i < LogWidget::STORE_CAPACITY + 10; ++i) log.receive(log_entry("b" + std::to_string(i)));
    log.flush();
    EXPECT_EQ(log.view()->line_count(), LogWidget::STORE_CAPACITY);
    // The burst runs from b0 to b5009, together with the two earlier entries. The newest 5000
    // lines therefore start at b10.
    EXPECT_TRUE(shown_lines(log).first().endsWith(QStringLiteral("INFO b10")));
}

TEST_F(LogPanel, OneEntryCountsAsEntries) {
    feed({log_entry("one")});
    // The label uses the plural for every count, including 1.
    EXPECT_EQ(log.status_label()->text(), QStringLiteral("1 entries"));
}

TEST_F(LogPanel, MarkupAndTracebacksShowAsTyped) {
    // The text holds tags and an ampersand that a rich-text view would interpret or escape, and a
    // traceback whose indentation must survive.
    feed({log_entry("<b>bold</b> & <i>", 30, "x<y>", std::nullopt, "Traceback:\n  line 1\n  line 2")});
    ASSERT_EQ(log.view()->line_count(), 1) << "an entry with an exception is one paragraph";
    const QString text = log.view()->to_plain_text();
    EXPECT_TRUE(text.contains(QStringLiteral("[x<y>] WARNING <b>bold</b> & <i>")));
    EXPECT_TRUE(text.contains(QStringLiteral("Traceback:\n  line 1\n  line 2"))) << text.toStdString();
    // The exception is one segment with its line breaks inside, so it can be found by its complete
    // text.
    const auto exc = fragment(log, QStringLiteral("Traceback:\n  line 1\n  line 2"));
    ASSERT_TRUE(exc.has_value());
    // The entry is a WARNING, yet its exception part takes the error role, adjusted to be readable
    // on the surface colour.
    EXPECT_EQ(exc->color, readable_on(theme_manager().color(u"error"), theme_manager().color(u"surface")));
}

TEST_F(LogPanel, TheEntryAfterTheCapacityDropsTheOldestFromStoreAndView) {
    // The loop includes its upper bound, so it sends m0 to m5000, which is one entry more than
    // fits. m0 is the one to go.
    for (int i = 0; i <= LogWidget::STORE_CAPACITY; ++i) log.receive(log_entry("m" + std::to_string(i)));
    log.flush();
    EXPECT_EQ(log.stored_count(), LogWidget::STORE_CAPACITY);
    EXPECT_EQ(log.view()->line_count(), LogWidget::STORE_CAPACITY);
    EXPECT_TRUE(shown_lines(log).first().endsWith(QStringLiteral("INFO m1")));
    EXPECT_TRUE(shown_lines(log).last().endsWith(QStringLiteral("INFO m5000")));
    EXPECT_EQ(log.status_label()->text(), QStringLiteral("5000 entries"));
    // A rebuild draws from the store: still the newest 5000.
    log.filter_edit()->setText(QStringLiteral("m"));
    EXPECT_TRUE(shown_lines(log).first().endsWith(QStringLiteral("INFO m1")));
}

TEST_F(LogPanel, LevelSelectionHidesAndBringsBackStoredLines) {
    // The levels are numbers, and 25 lies between INFO at 20 and WARNING at 30. It is shown at
    // INFO along with 20, 30 and 50, which makes four lines.
    feed({log_entry("d", 10), log_entry("i", 20), log_entry("w", 30), log_entry("c", 50), log_entry("odd", 25)});
    EXPECT_EQ(shown(), 4) << "DEBUG hidden at INFO";
    log.level_box()->setCurrentText(QStringLiteral("WARNING"));
    // Only 30 and 50 reach WARNING; 25 falls below it.
    EXPECT_EQ(shown(), 2);
    log.level_box()->setCurrentText(QStringLiteral("DEBUG"));
    EXPECT_EQ(shown(), 5);
    // A level without a name is printed as its number.
    EXPECT_TRUE(shown_lines(log)[4].endsWith(QStringLiteral(" 25 odd")));
    EXPECT_EQ(log.status_label()->text(), QStringLiteral("5 entries"));
}

TEST_F(LogPanel, FilterSearchesMessageAndComponentCaseInsensitively) {
    // Each entry has the word in a different place: the first in its component, the second only in
    // its exception text, the third in its message.
    feed({log_entry("Probe opened", 20, "acq.Driver"), log_entry("other", 20, "ui.panel", std::nullopt, "driver trace"),
          log_entry("driver restarted", 20, "ui.main")});
    log.filter_edit()->setText(QStringLiteral("DRIVER"));
    const QStringList lines = shown_lines(log);
    ASSERT_EQ(lines.size(), 2) << "exception texts are not searched";
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Probe opened")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("driver restarted")));
    // All three entries have level INFO, but neither a message nor a component contains that word.
    log.filter_edit()->setText(QStringLiteral("INFO"));
    EXPECT_EQ(shown(), 0) << "the level name is not searched";
    EXPECT_EQ(log.status_label()->text(), QStringLiteral("3 entries")) << "the status counts the store";
}

TEST_F(LogPanel, PausedEntriesAreStoredAndShownOnResumeOrOnAFilterChange) {
    feed({log_entry("before")});
    log.pause_button()->click();
    EXPECT_EQ(log.pause_button()->text(), QStringLiteral("Resume"));
    // The flush inside feed must not bring out the line: Pause holds back the display while the
    // store goes on collecting.
    feed({log_entry("during")});
    EXPECT_EQ(shown(), 1);
    EXPECT_EQ(log.status_label()->text(), QStringLiteral("1 entries")) << "not counted while paused";
    // A filter change redraws from the store, so it shows an entry that arrived during the pause
    // although the panel is still paused.
    log.filter_edit()->setText(QStringLiteral("dur"));
    EXPECT_EQ(shown_lines(log).size(), 1);
    EXPECT_TRUE(shown_lines(log)[0].endsWith(QStringLiteral("during")));
    // Clearing the filter redraws again and shows both stored entries. The next one arrives after
    // that redraw and stays out of view until Resume.
    log.filter_edit()->clear();
    feed({log_entry("later")});
    log.pause_button()->click();
    EXPECT_EQ(log.pause_button()->text(), QStringLiteral("Pause"));
    EXPECT_EQ(shown(), 3);
    EXPECT_EQ(log.status_label()->text(), QStringLiteral("3 entries"));
}

TEST_F(LogPanel, ClearWhilePausedEmptiesTheStoreAndStaysPaused) {
    feed({log_entry("a"), log_entry("b")});
    log.pause_button()->click();
    // This entry is in the store but was not shown. If Clear emptied just the view, it would turn
    // up on Resume.
    feed({log_entry("c")});
    log.clear_button()->click();
    EXPECT_TRUE(log.paused());
    EXPECT_EQ(log.status_label()->text(), QStringLiteral("0 entries"));
    log.pause_button()->click();
    EXPECT_EQ(shown(), 0);
    EXPECT_EQ(log.stored_count(), 0);
    EXPECT_EQ(log.status_label()->text(), QStringLiteral("0 entries"));
}

// Each level is drawn in its scheme role made readable on the view's
// background (the Light scheme's pale accent would read at 1.3:1).
TEST_F(LogPanel, LinesUseTheSchemeRolesReadablyAndARecolourFollowsTheScheme) {
    feed({log_entry("hello", 20), log_entry("careful", 30), log_entry("fine", 10),
          log_entry("broken", 40, "ui.main", std::nullopt, std::string("Traceback: boom"))});
    // At the initial INFO level the DEBUG line would not be drawn and its fragment could not be
    // found.
    log.level_box()->setCurrentText(QStringLiteral("DEBUG"));
    // Pairs the exact text of a drawn segment with the scheme role that its colour is derived
    // from.
    struct Case {
        QString fragment;
        QStringView role;
    };
    std::vector<QColor> infos;
    for (const Theme& theme : THEMES) {
        // No entry is added inside the loop, so a matching colour shows that lines already in the
        // view were recoloured.
        theme_manager().set_theme(theme.name);
        // The application palette draws the view's base in the scheme's surface colour.
        const QColor background(theme.surface);
        for (const Case& c : {Case{"INFO", u"accent"}, Case{" hello", u"accent"}, Case{"WARNING", u"warning"},
                              Case{"ERROR", u"error"}, Case{"Traceback: boom", u"error"},
                              Case{"DEBUG", u"text_secondary"}}) {
            const auto run = fragment(log, c.fragment);
            ASSERT_TRUE(run.has_value()) << c.fragment.toStdString();
            EXPECT_EQ(run->color, readable_on(theme.color(c.role), background))
                << theme.name.toStdString() << " " << c.fragment.toStdString();
            // The check above uses readable_on for its expected value. This one measures the
            // contrast itself, so a wrong result of that function would show here.
            EXPECT_GE(contrast_ratio(run->color, background), MIN_TEXT_CONTRAST)
                << theme.name.toStdString() << " " << c.fragment.toStdString();
        }
        EXPECT_EQ(fragment(log, "INFO")->weight, QFont::Medium);
        infos.push_back(fragment(log, "INFO")->color);
    }
    // If a scheme switch left the old colours in place, both values would be equal.
    EXPECT_NE(infos[0], infos[1]) << "the two schemes differ";
}

TEST_F(LogPanel, EntriesFromAnotherThreadArriveThroughTheBus) {
    std::thread worker([this] { emit bus.entry_received(log_entry("from worker", 20, "acq.router", 3)); });
    // The worker has finished before the event loop runs, so the line has to appear through the
    // events handled on this thread.
    worker.join();
    ASSERT_TRUE(kelvara::testing::pump_until([this] { return shown() == 1; }));
    EXPECT_TRUE(shown_lines(log)[0].endsWith(QStringLiteral("[acq.router P3] INFO from worker")));
}

}  // namespace
}  // namespace kelvara::ui
