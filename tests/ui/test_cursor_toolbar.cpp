// The Cursors toolbar borrows an instrument's cursor tools and always hands
// them back, so they live and die with their instrument (clean under
// AddressSanitizer whatever the order of deletion).
#include "ui/chrome/cursor_toolbar.h"

#include "support/log_capture.h"
#include "ui/chrome/cursor_tools_provider.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QStackedWidget>

#include <memory>
#include <stdexcept>

namespace kelvara::ui {
namespace {

using kelvara::testing::LogCapture;
using Level = kelvara::log::Level;

// An instrument widget with cursors: builds its tools once, hidden, as its child.
class FakePlot : public QWidget, public CursorToolsProvider {
public:
    // A hidden child of the plot is the resting state that at_home() checks and to which the
    // toolbar has to return the tools.
    FakePlot() : tools_(new QWidget(this)) { tools_->hide(); }
    // Counts the call before it can throw, so failed and empty requests are counted too.
    QWidget* cursor_tools() override {
        ++asked;
        if (fail) throw std::runtime_error("not ready");
        return give_nothing ? nullptr : tools_.data();
    }
    // Turns null by itself when the widget is deleted, whoever deletes it, which lets the tests
    // watch the tools' lifetime without touching freed memory.
    QPointer<QWidget> tools_;
    int asked = 0;
    bool fail = false;
    bool give_nothing = false;
};

// An instrument widget without cursors (a table).
class FakeTable : public QWidget {};

// The bar belongs to the fixture and so outlives plots that are local to a test. Several tests end
// with the bar still holding tools of a plot that has just been destroyed, and that order has to
// work as well.
class CursorToolbarTest : public ::testing::Test {
protected:
    bool at_home(const FakePlot& plot) const {
        return plot.tools_ && plot.tools_->parentWidget() == &plot && plot.tools_->isHidden();
    }
    // Asks for not hidden instead of visible, because the bar itself is not shown in these tests
    // and nothing inside it would count as visible.
    bool shown_in_bar(const FakePlot& plot) const {
        return plot.tools_ && bar_->stack()->currentWidget() == plot.tools_ && !plot.tools_->isHidden();
    }

    std::unique_ptr<CursorToolbar> bar_ = std::make_unique<CursorToolbar>();
};

TEST_F(CursorToolbarTest, StartsEmpty) {
    EXPECT_EQ(bar_->windowTitle(), "Cursors");
    EXPECT_EQ(bar_->objectName(), "cursors_toolbar");
    EXPECT_FALSE(bar_->has_tools());
    EXPECT_EQ(bar_->target_id(), std::nullopt);
    // The one page is the bar's own empty page. Borrowed tools add a second, so a count of 1
    // elsewhere means that nothing was left behind.
    EXPECT_EQ(bar_->stack()->count(), 1);
}

TEST_F(CursorToolbarTest, SelectingAPlotShowsItsToolsAndATableGivesThemBack) {
    FakePlot plot;
    FakeTable table;
    bar_->set_target("plot-1", &plot);
    EXPECT_TRUE(bar_->has_tools());
    EXPECT_TRUE(shown_in_bar(plot));
    // The table is no CursorToolsProvider, so the bar remembers its id as the target but has
    // nothing to borrow, and the plot's tools go home.
    bar_->set_target("table-1", &table);
    EXPECT_FALSE(bar_->has_tools());
    EXPECT_TRUE(at_home(plot));
    EXPECT_EQ(bar_->stack()->count(), 1);
    EXPECT_EQ(bar_->target_id(), "table-1");
}

TEST_F(CursorToolbarTest, SameTargetTwiceIsANoOp) {
    FakePlot plot;
    bar_->set_target("plot-1", &plot);
    bar_->set_target("plot-1", &plot);
    EXPECT_EQ(plot.asked, 1);
    EXPECT_EQ(bar_->stack()->count(), 2);
    EXPECT_TRUE(shown_in_bar(plot));
}

TEST_F(CursorToolbarTest, FailingOrEmptyToolsLeaveTheBarEmptyAndAreAskedAgain) {
    LogCapture capture;
    FakePlot plot;
    plot.fail = true;
    bar_->set_target("plot-1", &plot);
    EXPECT_FALSE(bar_->has_tools());
    EXPECT_TRUE(capture.contains("ui.cursor_toolbar", Level::Debug, "cursor tools unavailable"));
    plot.fail = false;
    plot.give_nothing = true;
    // The same id as before, yet not a no-op: the shortcut for an unchanged target holds only once
    // tools have been obtained. The three requests are one that throws, one that gives null and
    // one that succeeds, hence asked == 3.
    bar_->set_target("plot-1", &plot);
    EXPECT_FALSE(bar_->has_tools());
    plot.give_nothing = false;
    bar_->set_target("plot-1", &plot);
    EXPECT_EQ(plot.asked, 3);
    EXPECT_TRUE(bar_->has_tools());
    bar_->set_target("none", nullptr);
    EXPECT_FALSE(bar_->has_tools());
    EXPECT_TRUE(at_home(plot));
}

TEST_F(CursorToolbarTest, ForgetHandsBackSoToolsDieWithTheInstrument) {
    auto plot = std::make_unique<FakePlot>();
    FakePlot other;
    bar_->set_target("plot-1", plot.get());
    bar_->forget("plot-2");  // not the target
    EXPECT_TRUE(bar_->has_tools());
    bar_->forget("plot-1");
    EXPECT_FALSE(bar_->has_tools());
    EXPECT_EQ(bar_->target_id(), std::nullopt);
    // Copied out because the plot's own pointer is gone once the plot is destroyed.
    QPointer<QWidget> tools = plot->tools_;
    EXPECT_TRUE(at_home(*plot));
    plot.reset();
    EXPECT_TRUE(tools.isNull());
    // A forgotten target leaves the bar ready for the next instrument.
    bar_->set_target("plot-3", &other);
    EXPECT_TRUE(shown_in_bar(other));
}

TEST_F(CursorToolbarTest, InstrumentDeletedWithoutForgetHasItsToolsDiscarded) {
    LogCapture capture;
    auto plot = std::make_unique<FakePlot>();
    bar_->set_target("plot-1", plot.get());
    QPointer<QWidget> tools = plot->tools_;
    // While borrowed, the tools are children of the bar's stack, so the plot's destructor does not
    // delete them.
    plot.reset();
    ASSERT_FALSE(tools.isNull());  // still in the bar's stack
    // With the instrument gone there is no home to return to, so the bar has to delete the tools.
    // No events run before the next check, so they must go at once; deleteLater() would leave them
    // alive here.
    bar_->clear_target();
    EXPECT_TRUE(tools.isNull());
    EXPECT_TRUE(capture.contains("ui.cursor_toolbar", Level::Debug, "cursor tools released after their instrument"));
    EXPECT_EQ(bar_->stack()->count(), 1);
}

TEST_F(CursorToolbarTest, ToolbarDestroyedWhileBorrowingGivesTheToolsBack) {
    FakePlot plot;
    bar_->set_target("plot-1", &plot);
    // The bar has to hand the tools back before its child widgets are destroyed, or they would be
    // deleted along with its stack.
    bar_.reset();
    EXPECT_TRUE(at_home(plot));  // alive, at home, destroyed later with the plot
}

}  // namespace
}  // namespace kelvara::ui
