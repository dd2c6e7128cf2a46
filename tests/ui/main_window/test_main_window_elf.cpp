// The window's ELF commands: Load ELF…, Reload ELF and ELF Information sit in
// the ELF menu and on the ELF Symbols dock, and a load through the window
// fills the dock and the session's registry; a broken file changes nothing.
#include "ui/main_window/acquisition/detached_session.h"
#include "ui/main_window/main_window.h"

#include "core/elf/firmware_fixtures.h"
#include "core/variables/channel_registry.h"
#include "shared/program/config.h"
#include "shared/threading/event_bus.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/target/elf_info_dialog.h"
#include "ui/panels/variables/channel_browser.h"
#include "ui/panels/variables/variable_registry.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using window_fixture::BusSession;
using window_fixture::DialogRecorder;
using window_fixture::quiet_seams;

// Separators become "—", so a menu's order and its grouping can be compared as one list.
QStringList menu_texts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// The session and the configuration are declared before the window, which uses both, so the window
// is destroyed first.
class MainWindowElf : public ::testing::Test {
protected:
    void SetUp() override {
        elf_ = testing::firmware_path("fw_dwarf5_O0.elf");
        // Starts from an empty list, so the later exact comparisons of recent files see only what
        // the test itself loaded.
        config_.clear_recent_elfs();
        window_ = std::make_unique<MainWindow>(session_, &config_, quiet_seams());
    }
    // Runs a load through `start` and waits for its reader thread.
    void wait(const std::function<void()>& start) {
        // The spy is connected before the load starts. Its wait counts only signals that arrive
        // while it runs the event loop, so this helper suits loads that finish asynchronously, not
        // ones that finish inside start().
        QSignalSpy done(&window_->elf_loading(), &ElfLoading::operation_finished);
        start();
        ASSERT_TRUE(done.wait(60000));
    }
    QAction* action(const char* id) const { return window_->actions().action(QString::fromLatin1(id)); }

    std::string elf_;
    BusSession session_;
    AppConfig config_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowElf, CommandsSitInTheElfMenuAndOnTheSymbolsDock) {
    struct Row {
        const char* id;
        const char* text;
        const char* shortcut;
        const char* tip;
    };
    const Row rows[] = {
        {"file.load_elf", "Load ELF…", "Ctrl+O", "Load an ELF and list its variables"},
        {"file.reload_elf", "Reload ELF", "Ctrl+R", "Re-read the current ELF from disk (e.g. after a rebuild)"},
        {"elf.info", "ELF Information…", "",
         "Show what the loaded ELF says about itself — build flags, memory map and debug info"},
    };
    for (const Row& row : rows) {
        const ActionSpec& spec = window_->actions().spec(QString::fromLatin1(row.id));
        EXPECT_EQ(spec.text, QString::fromUtf8(row.text)) << row.id;
        EXPECT_EQ(action(row.id)->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut))) << row.id;
        // Only the beginning is compared, which leaves room for further text after the tip.
        EXPECT_TRUE(action(row.id)->toolTip().startsWith(QString::fromUtf8(row.tip))) << row.id;
        EXPECT_EQ(spec.menu, "&ELF") << row.id;
    }
    // Both loading commands belong to the idle group, while ELF Information belongs to none.
    EXPECT_EQ(window_->actions().spec("file.load_elf").group, "idle");
    EXPECT_EQ(window_->actions().spec("file.reload_elf").group, "idle");
    EXPECT_TRUE(window_->actions().spec("elf.info").group.isEmpty());
    EXPECT_FALSE(action("file.load_elf")->icon().isNull());

    // The ELF menu follows File on the bar, with Load Recent before Reload ELF.
    const QList<QAction*> bar = window_->menuBar()->actions();
    ASSERT_GE(bar.size(), 2);
    EXPECT_EQ(bar[0]->text(), "&File");
    EXPECT_EQ(bar[1]->text(), "&ELF");
    EXPECT_EQ(menu_texts(bar[1]->menu()),
              (QStringList{"Load ELF…", "Load Recent", "Reload ELF", "—", "ELF Information…", "Symbol Search…"}));

    // The dock's buttons carry the very same actions.
    EXPECT_EQ(window_->symbol_panel()->load_button()->defaultAction(), action("file.load_elf"));
    EXPECT_EQ(window_->symbol_panel()->reload_button()->defaultAction(), action("file.reload_elf"));

    // Without an ELF only Load is available, even after the idle group is switched on.
    EXPECT_TRUE(action("file.load_elf")->isEnabled());
    EXPECT_FALSE(action("file.reload_elf")->isEnabled());
    EXPECT_FALSE(action("elf.info")->isEnabled());
}

TEST_F(MainWindowElf, LoadFillsTheSymbolsDockAndTheRegistry) {
    KELVARA_REQUIRE_FIRMWARE(elf_);
    // Fetched before the load and kept, so the checks below also show that the load fills this
    // registry and does not replace it.
    const auto registry = session_.ensure_registry(0);
    // The Load ELF… command asks for a file, then reads it.
    window_->elf_loading().choose_file = [this](QWidget*) { return QString::fromStdString(elf_); };
    // Collects the titles of dialogs shown while it lives; an empty list after the load means that
    // no error or question came up.
    DialogRecorder dialogs;
    wait([this] { action("file.load_elf")->trigger(); });

    EXPECT_TRUE(dialogs.titles.empty());
    ASSERT_TRUE(registry->symbols());
    EXPECT_FALSE(registry->symbols()->empty());
    EXPECT_NE(window_->symbol_panel()->node("g_f32"), nullptr);
    EXPECT_EQ(window_->symbol_panel()->elf_label()->text(), "fw_dwarf5_O0.elf");
    EXPECT_EQ(window_->elf_loading().elf_path(), QString::fromStdString(elf_));
    EXPECT_TRUE(action("file.reload_elf")->isEnabled());
    EXPECT_TRUE(action("elf.info")->isEnabled());
    EXPECT_TRUE(window_->isWindowModified());
    EXPECT_EQ(config_.recent_elfs(), std::vector<std::string>{elf_});

    // Symbols entered from the dock land in the registry and the Variables dock.
    emit window_->symbol_panel()->add_to_registry({QStringLiteral("g_f32")});
    ASSERT_EQ(registry->channels().size(), 1u);
    const QString id = QString::fromStdString(registry->channels()[0]->id);
    EXPECT_NE(window_->variables_panel()->row(id), nullptr);

    // "Add to…" an instrument puts the symbols on it, entering the missing ones.
    const QString plot = QString::fromStdString(window_->instruments().begin()->first);
    emit window_->symbol_panel()->add_to_instrument_requested({QStringLiteral("g_f32"), QStringLiteral("g_u64")},
                                                             plot);
    // g_f32 was entered above, so only g_u64 is new: the count goes from one to two, not three,
    // and both become members.
    ASSERT_EQ(registry->channels().size(), 2u);
    const View& view = window_->instruments().begin()->second;
    EXPECT_EQ(view.record.members.size(), 2u);
    EXPECT_TRUE(view.record.members.contains(id.toStdString()));

    // Reload re-reads the same file without a question; ELF Information shows the readout.
    dialogs.titles.clear();
    wait([this] { action("file.reload_elf")->trigger(); });
    EXPECT_TRUE(dialogs.titles.empty());
    // Reading the file again must keep the existing variables, neither dropping nor duplicating
    // them.
    EXPECT_EQ(registry->channels().size(), 2u);
    action("elf.info")->trigger();
    EXPECT_EQ(dialogs.titles, std::vector<QString>{QStringLiteral("ELF Information")});

    // It is the report window over the file as it is on disk, and Copy places
    // the record's own text.
    QString copied;
    QString own;
    // Installed over the recorder for the rest of the test. The hook takes the place of the modal
    // loop, so it can work on the open dialog without blocking, and it copies the strings out
    // while the dialog exists.
    ScopedModalHooks report_hooks{ModalHooks{[&](QDialog& dialog) {
                                                 if (auto* report = qobject_cast<ElfInfoDialog*>(&dialog)) {
                                                     report->copy();
                                                     copied = QGuiApplication::clipboard()->text();
                                                     own = report->report_text();
                                                 }
                                                 return 0;
                                             },
                                             {}, {}, {}, {}}};
    action("elf.info")->trigger();
    // Two strings left empty would also be equal, so the check of the heading below is what proves
    // that the report was really opened and copied.
    EXPECT_EQ(copied, own);
    EXPECT_TRUE(copied.startsWith("ELF Information\n")) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QString::fromStdString(elf_)));
}

// A wrong firmware leaves the variables without a symbol; loading the right
// one again binds them again whichever command loads it.
TEST_F(MainWindowElf, TheRightElfAfterAWrongOneResolvesTheVariablesWhateverLoadsIt) {
    const std::string wrong = testing::firmware_path("newlib_app.elf");
    KELVARA_REQUIRE_FIRMWARE(elf_);
    KELVARA_REQUIRE_FIRMWARE(wrong);
    const QString right = QString::fromStdString(elf_);
    const auto registry = session_.ensure_registry(0);
    wait([&] { window_->elf_loading().load_elf_path(right); });
    emit window_->symbol_panel()->add_to_registry({QStringLiteral("g_f32"), QStringLiteral("g_u32")});
    ASSERT_EQ(registry->channels().size(), 2u);

    // Each entry is one way to load the right file; the name labels failures in the loop below.
    struct Command {
        const char* name;
        std::function<void()> load_right;
    };
    const Command commands[] = {
        {"ELF > Load Recent",
         [&] {
             QMenu* recent = window_->elf_loading().recent_menu();
             // Sends the signal a menu emits before it opens, so its entries are brought up to
             // date without a popup on screen.
             emit recent->aboutToShow();
             QAction* entry = nullptr;
             for (QAction* action : recent->actions()) {
                 // The entry is recognised by the full path in its tool tip.
                 if (action->toolTip() == right) entry = action;
             }
             // Leaves only this lambda when it fails; the load then never starts, and the wait
             // around it reports a timeout.
             ASSERT_NE(entry, nullptr);
             entry->trigger();
         }},
        {"ELF > Load ELF…",
         [&] {
             window_->elf_loading().choose_file = [&](QWidget*) { return right; };
             action("file.load_elf")->trigger();
         }},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        DialogRecorder dialogs;
        // Each pass loads the wrong file first, so the second command also starts from unbound
        // variables and cannot profit from the first one's success.
        wait([&] { window_->elf_loading().load_elf_path(QString::fromStdString(wrong)); });
        for (const ChannelPtr& channel : registry->channels()) {
            // Confirms that the variables really lost their symbols; otherwise the checks after
            // the right load could pass without any rebinding.
            ASSERT_TRUE(channel->stale) << channel->qualified_name;
            ASSERT_FALSE(channel->source) << channel->qualified_name;
        }

        wait(command.load_right);

        EXPECT_TRUE(dialogs.titles.empty());
        EXPECT_EQ(registry->active_channels().size(), 2u);
        for (const ChannelPtr& channel : registry->channels()) {
            EXPECT_EQ(registry->health_of(channel->id), ChannelHealth::OK) << channel->qualified_name;
            EXPECT_FALSE(channel->stale) << channel->qualified_name;
            ASSERT_TRUE(channel->source) << channel->qualified_name;
            // The address must equal the one in the symbols now loaded, which rules out a binding
            // left from another file.
            EXPECT_EQ(channel->source->read_address, registry->symbols()->find(channel->qualified_name)->address);
        }
    }
}

// One file that exists but cannot be parsed and one that does not exist must end alike: one
// dialog, one logged error and no change of state.
TEST_F(MainWindowElf, BrokenElfShowsTheErrorAndChangesNothing) {
    testing::TempDir dir;
    const QString broken = QString::fromStdString((dir.path() / "broken.elf").string());
    {
        // The enclosing block destroys the QFile, which flushes and closes it before the loader
        // reads the path.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The literal is split because E is a hexadecimal digit: written as one, the escape would
        // run on to \x7fE, which does not fit a char. The bytes begin with the ELF signature, so a
        // check of the signature alone would not reject the file.
        file.write("\x7f" "ELF this is no firmware image");
    }
    const QString missing = QString::fromStdString((dir.path() / "missing.elf").string());
    const auto registry = session_.ensure_registry(0);
    // Without an ELF, "Add to…" an instrument refuses and an unknown instrument is ignored.
    {
        DialogRecorder dialogs;
        const QString plot = QString::fromStdString(window_->instruments().begin()->first);
        emit window_->symbol_panel()->add_to_instrument_requested({QStringLiteral("g_f32")}, plot);
        // Two requests but one title expected: the known plot brings up the refusal, and the
        // unknown id passes silently.
        emit window_->symbol_panel()->add_to_instrument_requested({QStringLiteral("g_f32")}, QStringLiteral("nope"));
        EXPECT_EQ(dialogs.titles, std::vector<QString>{QStringLiteral("No ELF loaded")});
        EXPECT_TRUE(window_->instruments().begin()->second.record.members.empty());
    }
    for (const QString& path : {broken, missing}) {
        // New for each path, so the counts of exactly one error and one dialog belong to this load
        // alone.
        testing::LogCapture logs;
        DialogRecorder dialogs;
        // Cleared here so that the check at the end of the pass shows whether this failed load
        // marked the window.
        window_->setWindowModified(false);
        wait([this, &path] { window_->elf_loading().load_elf_path(path); });

        // Stops on a wrong count, since texts[0] is read next.
        ASSERT_EQ(dialogs.titles, std::vector<QString>{QStringLiteral("Load ELF failed")}) << path.toStdString();
        EXPECT_FALSE(dialogs.texts[0].isEmpty());
        const auto errors = logs.messages("ui.main_window", log::Level::Error);
        ASSERT_EQ(errors.size(), 1u);
        // The prefix and path are fixed; the reason after the colon differs between the two files
        // and is not compared.
        EXPECT_TRUE(errors[0].starts_with("Failed to load ELF " + path.toStdString() + ": ")) << errors[0];
        // Before a first successful load the registry may hold no symbol table or an empty one,
        // and either is accepted.
        EXPECT_TRUE(!registry->symbols() || registry->symbols()->empty());
        EXPECT_TRUE(window_->elf_loading().elf_path().isEmpty());
        EXPECT_EQ(window_->symbol_panel()->tree()->topLevelItemCount(), 0);
        EXPECT_FALSE(action("file.reload_elf")->isEnabled());
        EXPECT_FALSE(window_->isWindowModified());
        EXPECT_TRUE(config_.recent_elfs().empty());
    }
}

}  // namespace
}  // namespace kelvara::ui
