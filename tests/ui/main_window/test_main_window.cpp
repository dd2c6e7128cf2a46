/*
 * Drives a real MainWindow over a scripted session and checks its first appearance, keyboard
 * focus, first probe scan, titles and closing. FakeSession and the seams built by seams_for write
 * into one journal, so session calls and thread waits can be compared as a single ordered list.
 * Answers carries the scripted replies in and the question and save counts out. Both are declared
 * ahead of the window because the seams keep references to them. Tests that close a window first
 * let the initial scan finish, so its entry precedes the close-time ones. BlockedThread supplies
 * workers that run until a test releases them.
 */
#include "ui/main_window/acquisition/detached_session.h"
#include "ui/main_window/main_window.h"

#include "ui/chrome/action_registry.h"
#include "ui/chrome/window_chrome.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/main_window/view/window_title.h"
#include "ui/panels/variables/channel_browser.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace kelvara::ui {
namespace {

// Records what the window asks of the session, in order, with the close-time
// waits written into the same journal.
class FakeSession : public DetachedSession {
public:
    // The lock lets a scan thread append to the journal while the test thread reads it. Tests fill
    // probes before building the window.
    std::vector<ProbeInfo> list_probes() override {
        std::lock_guard lock(mutex);
        journal.push_back("list_probes");
        return probes;
    }
    // Leaves no journal entry, so exact comparisons of calls() do not depend on how often the
    // window asks for the path.
    std::optional<QString> last_capture_path() const override { return capture; }
    void shutdown() override {
        std::lock_guard lock(mutex);
        journal.push_back("shutdown");
    }
    // Returns a copy taken under the lock, so a later call from another thread cannot change the
    // list a test is examining.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex);
        return journal;
    }
    // Lets code outside the session, here the wait seam, add its own lines between the session
    // calls.
    void note(const std::string& entry) {
        std::lock_guard lock(mutex);
        journal.push_back(entry);
    }

    std::mutex mutex;
    std::vector<std::string> journal;
    std::vector<ProbeInfo> probes;
    std::optional<QString> capture;
};

// A real thread that runs until released.
struct BlockedThread {
    // Shared with the thread's function, so the semaphore stays alive while the thread is blocked
    // on it, even if this struct has gone.
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
    // Turns null when the thread object is deleted, which is how the tests tell a deleted thread
    // from a surviving one.
    QPointer<QThread> thread;

    BlockedThread(const QString& name, QObject* parent) {
        // The lambda captures this local copy and not the struct, so the running thread never
        // reaches back into a BlockedThread that may be gone.
        auto g = gate;
        thread = QThread::create([g] { g->acquire(); });
        thread->setObjectName(name);
        thread->setParent(parent);
        thread->start();
    }
    // Adds one permit for the single acquire. A second call after the thread has ended only leaves
    // an unused permit, so releasing twice does no harm.
    void release() { gate->release(); }
};

ProbeInfo probe(const QString& id, const QString& description, const QString& product = {}, bool accessible = true) {
    ProbeInfo p;
    p.unique_id = id;
    p.description = description;
    p.product_name = product;
    p.accessible = accessible;
    return p;
}

// answer and save_ok are set by the test as the user's replies; questions, saves and text record
// what the window asked. The default reply, Cancel, keeps a modified window open.
struct Answers {
    QDialogButtonBox::StandardButton answer = QDialogButtonBox::Cancel;
    bool save_ok = false;
    int questions = 0;
    int saves = 0;
    QString text;
};

// session and answers are captured by reference and must outlive the window; ends is copied into
// the seam. Without ends, threads are really waited for.
MainWindowSeams seams_for(FakeSession& session, Answers& answers, std::function<bool(QThread&)> ends = {}) {
    MainWindowSeams seams;
    seams.ask_save = [&answers](QWidget*, const QString& title, const QString& text) {
        ++answers.questions;
        // Joins title and text with a bar so that one comparison covers both parts of the
        // question.
        answers.text = title + "|" + text;
        return answers.answer;
    };
    seams.save_workspace = [&answers](QWidget*) {
        ++answers.saves;
        return answers.save_ok;
    };
    seams.wait_thread = [&session, ends](QThread& thread, int timeout_ms) {
        // Written before the wait begins, so the journal gives the order in which waits start,
        // whatever their result. A scan thread with a 2000 ms limit gives "wait scan 2000".
        session.note("wait " + thread.objectName().toStdString() + " " + std::to_string(timeout_ms));
        // A negative timeout means no limit, which could hang the test, so it is capped here: -1
        // waits at most 10000 ms, while 5000 stays 5000.
        return ends ? ends(thread) : thread.wait(QDeadlineTimer(timeout_ms < 0 ? 10000 : timeout_ms));
    };
    return seams;
}

QLabel* status_label(MainWindow& w, const char* name) { return w.findChild<QLabel*>(QString::fromLatin1(name)); }

// Looks through every tab bar below the area and returns the first visible one with a tab of that
// title, or null. The window must be shown first, since a bar in a hidden window is not visible.
QTabBar* tab_bar_holding(QMainWindow* area, const QString& title) {
    for (QTabBar* bar : area->findChildren<QTabBar*>()) {
        if (!bar->isVisible()) continue;  // the docking layout keeps spare bars hidden
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == title) return bar;
        }
    }
    return nullptr;
}

TEST(MainWindowFrame, FreshWindowShowsTheFirstDashboardPanelsAndLabels) {
    FakeSession session;
    Answers answers;
    MainWindow w(session, nullptr, seams_for(session, answers));
    w.show();
    // The checks of label positions and panel visibility below need a window that has been laid
    // out and put on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w.size(), QSize(1280, 800));
    // "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it raw, while the
    // window's own title label must resolve it to nothing or to "*".
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Untitled[*] — Kelvara"));
    EXPECT_EQ(w.title_bar()->title_label()->text(), QStringLiteral("Untitled — Kelvara"));
    w.setWindowModified(true);
    EXPECT_EQ(w.title_bar()->title_label()->text(), QStringLiteral("Untitled* — Kelvara"));
    w.setWindowModified(false);

    // Status labels in order with their empty forms.
    const std::pair<const char*, const char*> labels[] = {{"workspace_path_label", "(no workspace)"},
                                                          {"rate_label", "   avg: — Hz"},
                                                          {"period_label", "   period: —"},
                                                          {"elapsed_label", "   t: —"}};
    // Starts at -1 so that a first label at x = 0 still counts as being to the right.
    int last_x = -1;
    for (const auto& [name, text] : labels) {
        QLabel* label = status_label(w, name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), QString::fromUtf8(text)) << name;
        EXPECT_GT(label->x(), last_x) << name << " is out of order";
        last_x = label->x();
    }

    // The five panels, in menu order, never floatable.
    const std::pair<const char*, const char*> panels[] = {{"elf_symbols_dock", "ELF Symbols"},
                                                          {"workspace_explorer_dock", "Workspace Explorer"},
                                                          {"variables_dock", "Variables"},
                                                          {"analysis_dock", "Analysis"},
                                                          {"log_dock", "Log"}};
    // Stops the test on a wrong count, because the loop and the placement checks index panels()
    // directly.
    ASSERT_EQ(w.panels().size(), std::size(panels));
    for (size_t i = 0; i < std::size(panels); ++i) {
        QDockWidget* dock = w.panels()[i];
        EXPECT_EQ(dock->objectName(), QString::fromLatin1(panels[i].first));
        EXPECT_EQ(dock->windowTitle(), QString::fromUtf8(panels[i].second));
        EXPECT_FALSE(dock->features() & QDockWidget::DockWidgetFloatable) << panels[i].first;
    }

    // Placement: ELF Symbols over Workspace Explorer on the left, Variables
    // over Analysis on the right, the Log at the bottom.
    ViewArea* area = w.view_area();
    EXPECT_EQ(area->dockWidgetArea(w.panels()[0]), Qt::LeftDockWidgetArea);
    EXPECT_EQ(area->dockWidgetArea(w.panels()[2]), Qt::RightDockWidgetArea);
    EXPECT_EQ(area->dockWidgetArea(w.panels()[4]), Qt::BottomDockWidgetArea);
    // Indices 0, 2 and 4 are ELF Symbols, Variables and Log. Panels 1 and 3 are tabbed with 0 and
    // 2 and lie behind them, so they are not expected to be visible.
    for (int raised : {0, 2, 4}) EXPECT_TRUE(w.panels()[raised]->isVisible()) << raised;
    EXPECT_TRUE(area->tabifiedDockWidgets(w.panels()[0]).contains(w.panels()[1]));
    EXPECT_TRUE(area->tabifiedDockWidgets(w.panels()[2]).contains(w.panels()[3]));
    for (const auto& [raised, other] : {std::pair{"ELF Symbols", "Workspace Explorer"}, {"Variables", "Analysis"}}) {
        // The bar is found through the panel that lies behind, then its current tab must be the
        // raised one. This proves both that they share a bar and which is in front.
        QTabBar* bar = tab_bar_holding(area, QString::fromUtf8(other));
        ASSERT_NE(bar, nullptr) << other;
        EXPECT_EQ(bar->tabText(bar->currentIndex()), QString::fromUtf8(raised));
    }

    // One dashboard holding one time plot, both selected, docks named by id.
    ASSERT_EQ(w.dashboards().size(), 1u);
    const Dashboard& dash = w.dashboards().begin()->second;
    EXPECT_EQ(dash.name, "Dashboard 1");
    ASSERT_EQ(w.instruments().size(), 1u);
    const View& plot = w.instruments().begin()->second;
    EXPECT_EQ(plot.record.title, "Plot 1");
    EXPECT_EQ(plot.record.kind, "plot");
    EXPECT_EQ(plot.record.dashboard_id, dash.id);
    EXPECT_EQ(w.active_dashboard_id(), dash.id);
    EXPECT_EQ(w.active_instrument_id(), plot.record.id);
    const QString dash_id = QString::fromStdString(dash.id);
    ASSERT_NE(area->dashboard_dock(dash_id), nullptr);
    // Qt matches docks to a saved layout by object name, so the name must follow the dashboard's
    // id and not its title, which need not be unique.
    EXPECT_EQ(area->dashboard_dock(dash_id)->objectName(), "dashdock_" + dash_id);
    InstrumentDock* plot_dock = area->dashboard_area(dash_id)->dock(QString::fromStdString(plot.record.id));
    ASSERT_NE(plot_dock, nullptr);
    EXPECT_EQ(plot_dock->objectName(), "viewdock_" + QString::fromStdString(plot.record.id));

    // Menus live in the bar below the title bar; toolbars are named for saved states.
    EXPECT_NE(w.menuBar(), nullptr);
    EXPECT_EQ(w.menuBar()->actions().first()->text(), QStringLiteral("&File"));
    for (const char* name : {"acquisition_toolbar", "instrument_toolbar", "cursors_toolbar"}) {
        EXPECT_NE(w.findChild<QToolBar*>(QString::fromLatin1(name)), nullptr) << name;
    }
    EXPECT_FALSE(w.default_state().isEmpty());
}

// The keyboard starts where a user types: in the ELF Symbols filter when
// that panel is on screen, else in the selected instrument; never in the
// rate box, whose arrow keys would change the sample rate unseen.
TEST(MainWindowFrame, KeyboardFocusStartsInTheSymbolFilterOrTheInstrument) {
    struct Case {
        const char* name;
        bool symbols_closed;
    };
    for (const Case c : {Case{"ELF Symbols on screen", false}, Case{"ELF Symbols closed", true}}) {
        SCOPED_TRACE(c.name);
        FakeSession session;
        Answers answers;
        MainWindow w(session, nullptr, seams_for(session, answers));
        // Closed before the window is shown, so the initial choice of focus already finds the
        // panel off screen.
        if (c.symbols_closed) w.symbol_panel()->close();
        w.show();
        // QApplication::focusWidget() is null while no window of the application is active, so
        // exposure alone would not be enough here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        QWidget* expected = c.symbols_closed ? w.instruments().begin()->second.widget.data()
                                                  : static_cast<QWidget*>(w.symbol_panel()->filter_edit());
        EXPECT_EQ(QApplication::focusWidget(), expected);
        const int rate = w.rate_box()->value();
        // One Up and two Downs do not cancel out: a spin box at 100 with a step of 1 would end at
        // 99, so focus in the rate box would show.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(w.rate_box()->value(), rate);
        EXPECT_FALSE(w.isWindowModified());
    }
}

TEST(MainWindowFrame, FirstProbeScanRunsOnTheFirstEventLoopPassOffTheMainThread) {
    FakeSession session;
    session.probes = {probe("0669FF", "ST-Link")};
    Answers answers;
    MainWindow w(session, nullptr, seams_for(session, answers));
    // spy.wait below is the first thing here to run the event loop, so an entry at this point
    // could only come from construction.
    EXPECT_TRUE(session.calls().empty()) << "no probe is touched inside the constructor";
    EXPECT_TRUE(w.acquisition().initial_scan());

    QSignalSpy spy(&w, &MainWindow::probes_scanned);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(session.calls(), (std::vector<std::string>{"list_probes"}));
    ASSERT_EQ(w.acquisition().known_probes().size(), 1u);
    EXPECT_EQ(w.acquisition().known_probes()[0].source_id(), QStringLiteral("swd:0669FF"));
    EXPECT_FALSE(w.acquisition().initial_scan());
    // By the time the signal arrives the worker slot must already be idle.
    EXPECT_FALSE(w.workers().probe_scan.running());
}

TEST(MainWindowFrame, ProbeLabels) {
    const std::pair<ProbeInfo, const char*> cases[] = {
        {probe("A1", "CMSIS-DAP", "X"), "CMSIS-DAP (A1)"},
        {probe("A1", "", "ST-LINK/V3"), "ST-LINK/V3 (A1)"},
        {probe("A1", "", "", false), "SWD probe (A1) — busy"},
    };
    // The description wins over the product name, "SWD probe" stands in when both are empty, and
    // an inaccessible probe gets the busy suffix.
    for (const auto& [p, label] : cases) EXPECT_EQ(p.label(), QString::fromUtf8(label));
}

TEST(MainWindowTitle, WorkspaceNameMarkerAndCaptureSegment) {
    struct Case {
        std::optional<QString> workspace;
        QStringList reviewed;
        std::optional<QString> session_capture;
        const char* title;
    };
    const Case cases[] = {
        {std::nullopt, {}, std::nullopt, "Untitled[*] — Kelvara"},
        {QString("/home/u/rigs/bench.kvw"), {}, std::nullopt, "bench.kvw[*] — Kelvara"},
        {std::nullopt, {}, QString("/caps/run_1.h5"), "Untitled[*] — run_1.h5 — Kelvara"},
        {QString("/w/a.kvw"), {"/c/one.h5"}, QString("/caps/run_1.h5"), "a.kvw[*] — one.h5 — Kelvara"},
        {QString("/w/a.kvw"), {"/c/one.h5", "/c/two.h5", "/d/three.h5"}, std::nullopt,
         "a.kvw[*] — one.h5 +2 — Kelvara"},
    };
    for (const Case& c : cases) {
        // Reviewed files take precedence over the session's capture. Only the first is named and
        // the rest are counted, so three files give "one.h5 +2". Directories are dropped from both
        // names.
        EXPECT_EQ(compose_window_title(c.workspace, capture_title_segment(c.reviewed, c.session_capture)),
                  QString::fromUtf8(c.title));
    }

    FakeSession session;
    Answers answers;
    MainWindow w(session, nullptr, seams_for(session, answers));
    w.set_workspace_path(QString("/home/u/rigs/bench.kvw"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("bench.kvw[*] — Kelvara"));
    // The status label keeps the full path, while the title shows just the file name.
    EXPECT_EQ(status_label(w, "workspace_path_label")->text(), QStringLiteral("/home/u/rigs/bench.kvw"));
}

// Sends a close event and reports whether the window accepted it.
bool send_close(MainWindow& w) {
    // A new event starts out accepted, so a window that refuses to close must ignore it. sendEvent
    // delivers at once, so the result can be read on return.
    QCloseEvent event;
    QCoreApplication::sendEvent(&w, &event);
    return event.isAccepted();
}

TEST(MainWindowClose, UnsavedChangesDecideWhetherTheWindowCloses) {
    struct Case {
        bool modified;
        QDialogButtonBox::StandardButton answer;
        // Only matters when the answer is Save; it is what the save seam reports back.
        bool save_ok;
        bool closes;
        int saves;
    };
    const Case cases[] = {
        {false, QDialogButtonBox::Cancel, false, true, 0},   // nothing to ask
        {true, QDialogButtonBox::Cancel, false, false, 0},
        {true, QDialogButtonBox::Discard, false, true, 0},
        {true, QDialogButtonBox::Save, true, true, 1},
        {true, QDialogButtonBox::Save, false, false, 1},      // a failed save keeps the window
    };
    for (const Case& c : cases) {
        FakeSession session;
        Answers answers;
        answers.answer = c.answer;
        answers.save_ok = c.save_ok;
        MainWindow w(session, nullptr, seams_for(session, answers));
        QSignalSpy scanned(&w, &MainWindow::probes_scanned);
        ASSERT_TRUE(scanned.wait(5000));
        // Set after the scan has ended, so the flag at closing time is the one from the table.
        w.setWindowModified(c.modified);

        EXPECT_EQ(send_close(w), c.closes);
        EXPECT_EQ(answers.questions, c.modified ? 1 : 0);
        EXPECT_EQ(answers.saves, c.saves);
        // Kept in a variable because calls() returns a fresh copy each time, and begin and end
        // must come from the same vector.
        const auto calls = session.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "shutdown"), c.closes ? 1 : 0);
        if (c.modified) {
            EXPECT_EQ(answers.text,
                      QStringLiteral("Save workspace?|The workspace has unsaved changes. Save before closing?"));
        }
    }
}

// Covers the order of the waits, the time limits, the cancel request and what becomes of threads
// that do not end in time.
TEST(MainWindowClose, WaitsForWorkersInOrderThenShutsTheSessionDown) {
    FakeSession session;
    Answers answers;
    // Every wait "times out" except flashing and pack installation, which
    // are waited for until they end.
    std::vector<std::unique_ptr<BlockedThread>> threads;
    // Returning false reports a timeout without spending the time. For flash and pack it releases
    // the matching thread first and then really waits, so these two end inside the close.
    auto ends = [&threads](QThread& thread) {
        const QString name = thread.objectName();
        if (name != "flash" && name != "pack") return false;
        for (auto& t : threads) {
            if (t->thread == &thread) t->release();
        }
        return thread.wait(QDeadlineTimer(10000));
    };
    MainWindow w(session, nullptr, seams_for(session, answers, ends));
    QSignalSpy scanned(&w, &MainWindow::probes_scanned);
    ASSERT_TRUE(scanned.wait(5000));

    // Set up in a different order from the expected waits: pack comes first here but is waited for
    // last. The journal therefore shows the window's own order, not the order of setup.
    const std::pair<WorkerKind, const char*> kinds[] = {
        {WorkerKind::PackInstall, "pack"}, {WorkerKind::Compare, "compare"}, {WorkerKind::Flash, "flash"},
        {WorkerKind::TargetInfo, "info"},  {WorkerKind::Reset, "reset"},     {WorkerKind::Stop, "stop"},
        {WorkerKind::ProbeScan, "scan"},
    };
    for (const auto& [kind, name] : kinds) {
        threads.push_back(std::make_unique<BlockedThread>(QString::fromLatin1(name), &w));
        w.workers().at(kind).thread = threads.back()->thread;
    }
    // Taken before the close, so the test checks the very flag the window held at that moment.
    const auto compare_cancel = w.workers().compare.cancel;

    ASSERT_TRUE(send_close(w));
    // Limits are in milliseconds and -1 stands for no limit. The shutdown must come last, after
    // every wait has returned.
    const std::vector<std::string> expected{
        "list_probes",  "wait scan 2000", "wait stop 5000",   "wait reset 5000", "wait info 5000",
        "wait flash -1", "wait compare 5000", "wait pack -1", "shutdown"};
    EXPECT_EQ(session.calls(), expected);
    EXPECT_TRUE(compare_cancel->load()) << "a comparison is asked to cancel before the wait";

    // Threads that outlived their wait were handed out of the window's
    // ownership and survive it; once released they are deleted.
    std::vector<QPointer<QThread>> abandoned;
    for (auto& t : threads) {
        ASSERT_TRUE(t->thread) << "a thread was destroyed";
        const std::string name = t->thread->objectName().toStdString();
        if (name == "flash" || name == "pack") {
            EXPECT_TRUE(t->thread->isFinished()) << name;
        } else {
            EXPECT_TRUE(t->thread->isRunning()) << name;
            // A thread still parented to the window would be destroyed with it, and Qt aborts the
            // program when a running QThread is destroyed.
            EXPECT_EQ(t->thread->parent(), nullptr) << name;
            abandoned.push_back(t->thread);
        }
    }
    // Seven workers less flash and pack, which ended.
    EXPECT_EQ(abandoned.size(), 5u);
    // Releases all seven; flash and pack have already finished, so their extra permit is simply
    // left over.
    for (auto& t : threads) t->release();
    for (auto& t : abandoned) {
        // Keeps processing events while it waits, so a deletion posted to the event loop can take
        // place.
        QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 5000);
    }
}

TEST(MainWindowClose, AbandonedThreadOutlivesItsOwner) {
    BlockedThread blocked("worker", nullptr);
    {
        QObject owner;
        // Without the hand-over in the next step, this parent would delete the running thread at
        // the end of the block.
        blocked.thread->setParent(&owner);
        abandon_thread(blocked.thread);
    }  // the owner dies with the thread still running
    ASSERT_TRUE(blocked.thread);
    EXPECT_TRUE(blocked.thread->isRunning());
    blocked.release();
    QTRY_VERIFY_WITH_TIMEOUT(blocked.thread.isNull(), 5000);
}

}  // namespace
}  // namespace kelvara::ui

