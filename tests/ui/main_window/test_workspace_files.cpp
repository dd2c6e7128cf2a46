// The File menu's workspace commands: Save and Save As with the suffix rule,
// Open and its failures, Open Recent, the import of the earlier tool's
// projects, New Workspace and the Save question before any of them.
#include "support/test_paths.h"
#include "ui/main_window/main_window.h"

#include "core/elf/firmware_fixtures.h"
#include "core/workspace/workspace.h"
#include "support/event_pump.h"
#include "support/log_capture.h"
#include "ui/app/kelvara_app.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/view_area.h"
#include "ui/main_window/workspace/workspace_naming.h"
#include "ui/panels/variables/channel_browser.h"
#include "ui/panels/variables/symbol_tree.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "workspace_files_fixture.h"

namespace kelvara::ui {
namespace {

using workspace_files::WindowTest;

// Separators become a dash, so one list comparison checks both the entries and where the groups
// are divided.
QStringList menu_texts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

std::vector<std::string> recent_of(const AppConfig& config) { return config.recent_workspaces(); }

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete for whatever opens it next. Existing content is replaced.
void write_file(const QString& path, const std::string& text) { std::ofstream(path.toStdString()) << text; }

using WorkspaceFiles = WindowTest;

TEST_F(WorkspaceFiles, FileMenuHoldsTheCommandsWithOpenRecentBeforeSave) {
    struct Row {
        const char* id;
        const char* text;
        const char* shortcut;
        const char* group;
    };
    // New and Open replace the document and belong to the "idle" group; the two save commands have
    // no group.
    const Row rows[] = {{"file.new_workspace", "New Workspace", "Ctrl+N", "idle"},
                        {"file.open_workspace", "Open Workspace…", "Ctrl+Shift+O", "idle"},
                        {"file.save_workspace", "Save Workspace", "Ctrl+S", ""},
                        {"file.save_workspace_as", "Save Workspace As…", "Ctrl+Shift+S", ""}};
    for (const Row& row : rows) {
        const QString id = QString::fromLatin1(row.id);
        EXPECT_EQ(w().actions().spec(id).text, QString::fromUtf8(row.text)) << row.id;
        EXPECT_EQ(w().actions().action(id)->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut))) << row.id;
        EXPECT_EQ(w().actions().spec(id).group, QString::fromLatin1(row.group)) << row.id;
    }
    const QList<QAction*> bar = w().menuBar()->actions();
    ASSERT_FALSE(bar.isEmpty());
    EXPECT_EQ(bar[0]->text(), "&File");
    const QStringList file = menu_texts(bar[0]->menu());
    ASSERT_GE(file.size(), 6);
    // Only the first six entries are pinned, so the menu may go on with other commands after them.
    EXPECT_EQ(file.mid(0, 6), (QStringList{"New Workspace", "Open Workspace…", "Open Recent", "—", "Save Workspace",
                                           "Save Workspace As…"}));
    // Without recent workspaces the submenu is disabled.
    auto* recent = w().findChild<QMenu*>(QStringLiteral("recent_workspaces_menu"));
    ASSERT_NE(recent, nullptr);
    // Checked without opening the menu, so the disabled state must already hold once the window is
    // built.
    EXPECT_FALSE(recent->isEnabled());

    // Reset Panel Layout sits in View ▸ Panels, with View after Acquisition.
    QStringList titles;
    for (QAction* a : bar) titles << a->text();
    ASSERT_TRUE(titles.contains("&View"));
    EXPECT_GT(titles.indexOf("&View"), titles.indexOf("&Acquisition"));
    auto* panels = w().findChild<QMenu*>(QStringLiteral("panels_menu"));
    ASSERT_NE(panels, nullptr);
    // Compares the action object, not its text, so the menu must hold the very action that is
    // registered under this id.
    EXPECT_TRUE(panels->actions().contains(w().actions().action("view.reset_layout")));
}

TEST_F(WorkspaceFiles, SaveAsAppliesTheSuffixRuleAndRemembersThePath) {
    struct Case {
        const char* chosen;
        const char* written;
    };
    // A name ending in .kvws, in either case, or in .ondws is kept as typed. Anything else gets
    // .kvws added, even after another dot: "dotted.v2" becomes "dotted.v2.kvws" and does not lose
    // its "v2".
    const Case cases[] = {{"plain", "plain.kvws"},
                          {"older.ondws", "older.ondws"},
                          {"upper.KVWS", "upper.KVWS"},
                          {"dotted.v2", "dotted.v2.kvws"}};
    for (const Case& c : cases) {
        // Made anew for each case, so the "Saved workspace" line found below belongs to this save
        // and not to an earlier one.
        testing::LogCapture logs;
        // A dirty start makes the clean flag below the work of the save.
        w().mark_dirty();
        chosen_ = {path(c.chosen)};
        ASSERT_TRUE(w().document().on_save_workspace_as()) << c.chosen;
        const QString written = path(c.written);
        EXPECT_TRUE(std::filesystem::is_regular_file(written.toStdString())) << c.written;
        EXPECT_EQ(w().workspace_path(), std::optional<QString>(written));
        EXPECT_FALSE(w().isWindowModified());
        // The title carries the file name alone, with Qt's [*] placeholder, which shows the star
        // only while the window is modified.
        EXPECT_EQ(w().windowTitle(), QString::fromUtf8(c.written) + QStringLiteral("[*] — Kelvara"));
        EXPECT_EQ(config_.last_workspace(), written.toStdString());
        ASSERT_FALSE(recent_of(config_).empty());
        // The latest file goes to the front, so each case pushes the ones before it down.
        EXPECT_EQ(recent_of(config_).front(), written.toStdString());
        EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Info, "Saved workspace " + written.toStdString()));
    }
    EXPECT_EQ(file_dialogs_.back().title, "Save Workspace As");
    EXPECT_EQ(file_dialogs_.back().filters, "Kelvara workspace (*.kvws);;All files (*)");

    // With a path, Save writes there without asking for a name.
    const auto dialogs = file_dialogs_.size();
    w().mark_dirty();
    w().actions().action("file.save_workspace")->trigger();
    EXPECT_EQ(file_dialogs_.size(), dialogs);
    EXPECT_FALSE(w().isWindowModified());

    // A cancelled dialog writes nothing and changes nothing.
    w().mark_dirty();
    // An empty queue of chosen files stands for a dialog that is cancelled.
    chosen_.clear();
    EXPECT_FALSE(w().document().on_save_workspace_as());
    // Still the file of the last case in the table, since the cancelled Save As must not touch the
    // path.
    EXPECT_EQ(w().workspace_path(), std::optional<QString>(path("dotted.v2.kvws")));
    EXPECT_TRUE(w().isWindowModified());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(WorkspaceFiles, AddedSuffixNeverReplacesAnExistingFileUnasked) {
    // The content is no workspace on purpose: it can be recognised when read back, and any save
    // over it would show.
    write_file(path("bench.kvws"), "keep me");
    // The name typed is "bench", which does not exist, so a file dialog has nothing to ask about.
    // The clash with bench.kvws appears only once the suffix is added, and the document has to ask
    // by itself.
    chosen_ = {path("bench")};
    w().mark_dirty();
    EXPECT_FALSE(w().document().on_save_workspace_as());  // the recorder closes the question: No
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Replace workspace?");
    std::ifstream in(path("bench.kvws").toStdString());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    // The save counts as not done at all: no path is taken and the edits stay unsaved.
    EXPECT_FALSE(w().workspace_path());
    EXPECT_TRUE(w().isWindowModified());
}

TEST_F(WorkspaceFiles, SavedWorkspaceReopensCleanWithItsPathRemembered) {
    chosen_ = {path("bench.kvws")};
    ASSERT_TRUE(w().on_save_workspace());
    // The save has just filled both settings. Emptying them means that the values checked below
    // were written by the open.
    config_.clear_recent_workspaces();
    config_.set_last_workspace("");
    w().mark_dirty();

    testing::LogCapture logs;
    ASSERT_TRUE(w().open_workspace_path(path("bench.kvws")));
    EXPECT_EQ(w().workspace_path(), std::optional<QString>(path("bench.kvws")));
    EXPECT_FALSE(w().isWindowModified());
    EXPECT_EQ(w().windowTitle(), "bench.kvws[*] — Kelvara");
    // The label shows the full path, where the title shows only the file name.
    EXPECT_EQ(w().findChild<QLabel*>("workspace_path_label")->text(), path("bench.kvws"));
    EXPECT_EQ(config_.last_workspace(), path("bench.kvws").toStdString());
    // The whole list is compared, so opening adds the file exactly once.
    EXPECT_EQ(recent_of(config_), std::vector<std::string>{path("bench.kvws").toStdString()});
    const auto infos = logs.messages("ui.main_window", log::Level::Info);
    // The rest of the message after this prefix is the time taken, which varies, so the line is
    // found by its start and the time is checked by its form, such as "0.03s".
    const std::string prefix = "Opened workspace " + path("bench.kvws").toStdString() + " in ";
    const auto opened = std::find_if(infos.begin(), infos.end(), [&](const std::string& m) { return m.starts_with(prefix); });
    ASSERT_NE(opened, infos.end());
    // Seconds with two decimals.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d\\ds$").match(QString::fromStdString(opened->substr(prefix.size()))).hasMatch())
        << *opened;
    // A quick open never shows its progress window, nor leaves one behind.
    EXPECT_TRUE(w().findChildren<QProgressDialog*>().isEmpty());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(WorkspaceFiles, FailuresLeaveThePathAndFlagAndShowOneCriticalBox) {
    // Gives the window a path and one recent entry that the failures below must leave standing.
    chosen_ = {path("current.kvws")};
    ASSERT_TRUE(w().on_save_workspace());
    write_file(path("broken.kvws"), "{ not json");
    write_file(path("broken.ulvero"), "[General]\nversion=3\n");
    // A folder with the right suffix: the path exists, so a check for existence alone would let it
    // through.
    std::filesystem::create_directory(dir_.path() / "folder.kvws");
    struct Case {
        const char* name;
        std::function<bool()> run;
        const char* title;
        std::string log_prefix;
    };
    // The parent folder is never created, so the file cannot be written. The suffix is already
    // there, so the path in the log is the path chosen.
    const std::string missing_dir = (dir_.path() / "no-such-folder" / "x.kvws").string();
    const Case cases[] = {
        {"unreadable workspace", [&] { return w().open_workspace_path(path("broken.kvws")); }, "Open workspace failed",
         "Failed to open workspace " + path("broken.kvws").toStdString() + ": "},
        {"missing workspace", [&] { return w().open_workspace_path(path("gone.kvws")); }, "Open workspace failed",
         "Failed to open workspace " + path("gone.kvws").toStdString() + ": "},
        {"folder", [&] { return w().open_workspace_path(path("folder.kvws")); }, "Open workspace failed",
         "Failed to open workspace "},
        {"unusable project", [&] { return w().open_workspace_path(path("broken.ulvero")); }, "Import failed",
         "Failed to import Ulvero project " + path("broken.ulvero").toStdString() + ": "},
        {"unwritable save", [&] {
             chosen_ = {QString::fromStdString(missing_dir)};
             return w().document().on_save_workspace_as();
         },
         "Save workspace failed", "Failed to save workspace " + missing_dir + ": "},
    };
    for (const Case& c : cases) {
        // A save or open that succeeded would clear the flag, so a flag still set afterwards shows
        // that the failure left it alone.
        w().mark_dirty();
        boxes_.clear();
        // One capture per case, so the single error expected below is this case's own.
        testing::LogCapture logs;
        EXPECT_FALSE(c.run()) << c.name;
        EXPECT_EQ(w().workspace_path(), std::optional<QString>(path("current.kvws"))) << c.name;
        EXPECT_TRUE(w().isWindowModified()) << c.name;
        // Exactly one box: a failure must not be reported a second time by a caller further up.
        ASSERT_EQ(boxes_.size(), 1u) << c.name;
        EXPECT_EQ(boxes_[0].title, QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical) << c.name;
        EXPECT_FALSE(boxes_[0].text.isEmpty()) << c.name;
        const auto errors = logs.messages("ui.main_window", log::Level::Error);
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_TRUE(errors[0].starts_with(c.log_prefix)) << errors[0];
        // The box shows the error's own text, as logged.
        EXPECT_TRUE(errors[0].ends_with(boxes_[0].text.toStdString())) << errors[0];
    }
    // Looks at the list after all the failures together; none of the paths that failed has been
    // added.
    EXPECT_EQ(recent_of(config_), std::vector<std::string>{path("current.kvws").toStdString()});
}

TEST_F(WorkspaceFiles, SaveQuestionBeforeDiscardingStopsOnCancelOrAFailedSave) {
    chosen_ = {path("current.kvws")};
    ASSERT_TRUE(w().on_save_workspace());
    write_file(path("other.kvws"), Workspace{}.to_json());
    // Counted after the first save, so that the open below must add exactly one dialog.
    const auto dialogs_after_save = file_dialogs_.size();

    // Clean: no question at all.
    chosen_ = {path("other.kvws")};
    w().document().on_open_workspace();
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(w().workspace_path(), std::optional<QString>(path("other.kvws")));
    ASSERT_EQ(file_dialogs_.size(), dialogs_after_save + 1);
    EXPECT_EQ(file_dialogs_.back().title, "Open Workspace");
    // The dialog starts in the folder of the current workspace, which was saved as current.kvws in
    // the test's own folder.
    EXPECT_EQ(file_dialogs_.back().start, QString::fromStdString(dir_.path().string()));
    EXPECT_EQ(file_dialogs_.back().filters,
              "Kelvara workspace (*.kvws *.ondws);;Ulvero project (*.ulvero *.conf);;All files (*)");

    // A workspace without a file: Save asks for a name, a cancelled dialog stops everything.
    w().document().on_new_workspace();
    ASSERT_FALSE(w().workspace_path());
    w().mark_dirty();
    // From here on, the question is answered with Save. Without a path that leads to Save As,
    // whose cancel must stop the command that asked.
    save_answer_ = QDialogButtonBox::Save;
    struct Case {
        const char* name;
        std::function<bool()> run;
        const char* action;
        std::deque<QString> files;  // the files chosen before Save As is cancelled
    };
    // Opening needs one file in the queue because its own dialog comes before the question: it
    // takes other.kvws, the question is answered with Save, and the Save As dialog then finds the
    // queue empty. Closing and starting anew have no dialog of their own.
    const Case cases[] = {
        {"close", [&] { return w().confirm_close(); }, "closing", {}},
        {"open", [&] { w().document().on_open_workspace(); return true; }, "opening another workspace",
         {path("other.kvws")}},
        {"new", [&] { w().document().on_new_workspace(); return true; }, "starting a new workspace", {}},
    };
    for (const Case& c : cases) {
        questions_.clear();
        // Copied into the queue, so the table keeps its own list and the dialogs use up only the
        // copy.
        chosen_ = c.files;  // then the Save As dialog is cancelled
        testing::LogCapture logs;
        const bool answer = c.run();
        // Only closing reports an answer. The other two commands return nothing and their lambdas
        // say true just to fit the type, so they are judged by the state checked below.
        if (std::string_view(c.name) == "close") {
            EXPECT_FALSE(answer);
        }
        ASSERT_EQ(questions_.size(), 1u) << c.name;
        // The recorder joins title and text with a bar, so both are checked at once. For "close"
        // the text ends in "Save before closing?".
        EXPECT_EQ(questions_[0], QStringLiteral("Save workspace?|The workspace has unsaved changes. Save before %1?")
                                     .arg(QString::fromUtf8(c.action)));
        EXPECT_EQ(file_dialogs_.back().title, "Save Workspace As") << c.name;
        // These three checks also guard the next round, which relies on the window still being
        // dirty and without a file.
        EXPECT_TRUE(w().isWindowModified()) << c.name;
        EXPECT_FALSE(w().workspace_path()) << c.name;
        EXPECT_FALSE(logs.contains("ui.main_window", log::Level::Info, "Started a new workspace")) << c.name;
    }

    // Discard goes on; Cancel stops.
    save_answer_ = QDialogButtonBox::Cancel;
    chosen_ = {path("other.kvws")};
    w().document().on_open_workspace();
    // other.kvws was chosen and still not opened: the Cancel came after the choice.
    EXPECT_FALSE(w().workspace_path());
    save_answer_ = QDialogButtonBox::Discard;
    chosen_ = {path("other.kvws")};
    w().document().on_open_workspace();
    EXPECT_EQ(w().workspace_path(), std::optional<QString>(path("other.kvws")));
}

// Unsaved work is asked about once a workspace file was chosen, never for a
// file dialog that is cancelled (as Open Capture with its workspace asks only
// once a capture brings one).
TEST_F(WorkspaceFiles, OpenWorkspaceAsksAboutUnsavedWorkOnlyOnceAFileIsChosen) {
    write_file(path("other.kvws"), Workspace{}.to_json());
    w().mark_dirty();
    // Cancel would stop the open in either half, so what tells the halves apart is whether the
    // question was asked.
    save_answer_ = QDialogButtonBox::Cancel;

    chosen_.clear();
    w().document().on_open_workspace();
    // sequence_ notes file dialogs and questions in one list, so it shows their order as well as
    // their number.
    EXPECT_EQ(sequence_, std::vector<QString>{"Open Workspace"});
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(w().isWindowModified());

    // Emptied so that the second half is compared without the dialog of the first.
    sequence_.clear();
    chosen_ = {path("other.kvws")};
    w().document().on_open_workspace();
    EXPECT_EQ(sequence_, (std::vector<QString>{"Open Workspace", "question"}));
    EXPECT_FALSE(w().workspace_path()) << "Cancel keeps the unsaved workspace";
    EXPECT_TRUE(w().isWindowModified());
}

TEST_F(WorkspaceFiles, NewWorkspaceForgetsFileAndFirmware) {
    chosen_ = {path("current.kvws")};
    ASSERT_TRUE(w().on_save_workspace());
    {
        // The spy is connected before the load starts, and wait() runs the event loop until
        // operation_finished arrives or a minute passes. The ELF is read in the background, so the
        // checks after this need the wait.
        QSignalSpy done(&w().elf_loading(), &ElfLoading::operation_finished);
        w().elf_loading().load_elf_path(QString::fromStdString(testing::firmware_path("fw_dwarf5_O0.elf")));
        ASSERT_TRUE(done.wait(60000));
    }
    // Makes sure there are symbols to forget; otherwise the empty tree below would prove nothing.
    ASSERT_GT(w().symbol_panel()->tree()->topLevelItemCount(), 0);
    // Lets New Workspace go ahead should the window count as modified after the load.
    save_answer_ = QDialogButtonBox::Discard;
    w().show();
    testing::LogCapture logs;
    w().actions().action("file.new_workspace")->trigger();
    EXPECT_FALSE(w().workspace_path());
    EXPECT_FALSE(w().isWindowModified());
    EXPECT_EQ(w().windowTitle(), "Untitled[*] — Kelvara");
    // The firmware is dropped in several places at once: the path, the panel's label, its tree and
    // the Reload command, which has nothing left to reload.
    EXPECT_TRUE(w().elf_loading().elf_path().isEmpty());
    EXPECT_EQ(w().symbol_panel()->elf_label()->text(), "(no ELF loaded)");
    EXPECT_EQ(w().symbol_panel()->tree()->topLevelItemCount(), 0);
    EXPECT_FALSE(w().actions().action("file.reload_elf")->isEnabled());
    EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Info, "Started a new workspace"));
    // Save proposes "untitled.kvws" again, with no folder to put it in.
    chosen_.clear();
    // Save without a path turns into Save As, so this cancelled dialog makes it return false and
    // its start name can be read.
    EXPECT_FALSE(w().on_save_workspace());
    EXPECT_EQ(file_dialogs_.back().start, "untitled.kvws");
}

TEST_F(WorkspaceFiles, OpenRecentOnADeletedFileWarnsAndForgetsItWithoutTheSaveQuestion) {
    write_file(path("kept.kvws"), Workspace{}.to_json());
    // Only kept.kvws was written, so the first entry names a file that does not exist.
    config_.set_recent_workspaces({path("gone.kvws").toStdString(), path("kept.kvws").toStdString()});
    // With unsaved edits a normal open would ask first, which is what makes the missing question
    // below mean something.
    w().mark_dirty();
    save_answer_ = QDialogButtonBox::Discard;
    auto* recent = w().findChild<QMenu*>(QStringLiteral("recent_workspaces_menu"));
    ASSERT_NE(recent, nullptr);
    // The settings were changed behind the menu's back. The signal Qt sends before showing a menu
    // makes it fill itself again without being shown.
    emit recent->aboutToShow();
    ASSERT_TRUE(recent->isEnabled());
    ASSERT_EQ(menu_texts(recent), (QStringList{"&1  gone.kvws", "&2  kept.kvws", "—", "Clear Recent"}));
    // The label holds just the file name, so the full path is given as tool tip and status tip.
    EXPECT_EQ(recent->actions()[0]->toolTip(), path("gone.kvws"));
    EXPECT_EQ(recent->actions()[0]->statusTip(), path("gone.kvws"));

    recent->actions()[0]->trigger();
    // Lets work that was put off until the event loop runs finish before anything is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Workspace not found");
    EXPECT_EQ(boxes_[0].text,
              path("gone.kvws") + "\n\nThis workspace no longer exists — removing it from the recent list.");
    // The missing file is noticed before the question, so nobody is asked to give up edits for an
    // open that cannot happen.
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(w().isWindowModified());
    EXPECT_EQ(recent_of(config_), std::vector<std::string>{path("kept.kvws").toStdString()});
    // Read without sending aboutToShow again: the menu must have rebuilt itself when the entry was
    // dropped, and kept.kvws moves up from 2 to 1.
    EXPECT_EQ(menu_texts(recent), (QStringList{"&1  kept.kvws", "—", "Clear Recent"}));

    // An entry that exists asks first, then opens.
    recent->actions()[0]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(questions_.size(), 1u);
    // The question was answered with Discard, so the open went through and the earlier edits are
    // gone.
    EXPECT_EQ(w().workspace_path(), std::optional<QString>(path("kept.kvws")));
    EXPECT_FALSE(w().isWindowModified());

    // Clear Recent empties and disables the submenu.
    testing::LogCapture logs;
    // Clear Recent is the last entry, after the separator.
    recent->actions().back()->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(recent_of(config_).empty());
    EXPECT_FALSE(recent->isEnabled());
    EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Info, "Cleared the recent-workspace list"));
}

TEST_F(WorkspaceFiles, RecentLabelsShowParentFoldersOfTwinsAndLiteralAmpersands) {
    // Two files share a name and differ in their folder, and one name holds an ampersand. None of
    // them exists on disk, so the menu must list entries without looking for the files.
    std::vector<std::string> paths{"/work/a/bench.kvws", "/work/b/bench.kvws", "/work/R&D.kvws"};
    // Adds w0 to w7, which makes eleven paths, one more than the menu shows.
    for (int i = 0; i < 8; ++i) paths.push_back("/work/more/w" + std::to_string(i) + ".kvws");
    config_.set_recent_workspaces(paths);
    auto* recent = w().findChild<QMenu*>(QStringLiteral("recent_workspaces_menu"));
    emit recent->aboutToShow();
    const QStringList texts = menu_texts(recent);
    // Ten files, the separator and Clear Recent. The eleventh path, w7, has dropped out.
    ASSERT_EQ(texts.size(), 12);
    // Only names that occur twice get their parent folder added; the others stay short.
    EXPECT_EQ(texts[0], "&1  bench.kvws  —  a");
    EXPECT_EQ(texts[1], "&2  bench.kvws  —  b");
    // Qt takes a single ampersand in a menu text as the mark of a mnemonic, so a literal one has
    // to be doubled.
    EXPECT_EQ(texts[2], "&3  R&&D.kvws");
    // The first three paths take the numbers 1 to 3, so w0 is 4 and w5 is 9, the last entry with a
    // single digit to press.
    EXPECT_EQ(texts[8], "&9  w5.kvws");
    EXPECT_EQ(texts[9], "    w6.kvws");  // past nine: no mnemonic
    EXPECT_EQ(texts[11], "Clear Recent");
}

TEST_F(WorkspaceFiles, ImportedProjectIsANewUnsavedWorkspaceWithItsReport) {
    const std::filesystem::path projects = kelvara::testing::fixtures_dir() / "ulvero";
    std::filesystem::copy_file(projects / "clean.ulvero", dir_.path() / "clean.ulvero");
    // Copied under a .conf name, so both suffixes of the earlier tool are covered, and the name
    // proposed at the end comes from the copy, not from project.ulvero.
    std::filesystem::copy_file(projects / "project.ulvero", dir_.path() / "rig.conf");
    struct Case {
        const char* file;
        bool skipped_line;
    };
    for (const Case c : {Case{"clean.ulvero", false}, Case{"rig.conf", true}}) {
        boxes_.clear();
        ASSERT_TRUE(w().open_workspace_path(path(c.file))) << c.file;
        EXPECT_FALSE(w().workspace_path());
        // The import counts as unsaved from the start, because nothing has been written in the new
        // format yet.
        EXPECT_TRUE(w().isWindowModified());
        EXPECT_EQ(w().windowTitle(), "Untitled[*] — Kelvara");
        // Counted by title, since other boxes may have been recorded during the import; there must
        // be exactly one report among them.
        const auto reports = std::count_if(boxes_.begin(), boxes_.end(), [](const auto& b) {
            return b.title == "Ulvero project imported";
        });
        ASSERT_EQ(reports, 1);
        const auto& box = *std::find_if(boxes_.begin(), boxes_.end(), [](const auto& b) {
            return b.title == "Ulvero project imported";
        });
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.text, "Imported " + QString::fromUtf8(c.file));
        const QStringList lines = box.informative.split('\n');
        // The line about skipped entries is present only when there were some: five lines for the
        // clean project, six for the other. The three counts come first, so that line, when there,
        // has index 3, and the hint to save is always the last.
        EXPECT_EQ(lines.size(), c.skipped_line ? 6 : 5) << box.informative.toStdString();
        EXPECT_TRUE(lines[0].endsWith(" variable(s)"));
        EXPECT_TRUE(lines[1].endsWith(" calculated variable(s)"));
        EXPECT_TRUE(lines[2].endsWith(" instrument(s)"));
        if (c.skipped_line) {
            EXPECT_EQ(lines[3], "5 entr(y/ies) skipped");
        }
        EXPECT_EQ(lines.back(), "Save the workspace to keep it in Kelvara's format.");
        // The details name what was skipped, so they are empty exactly when nothing was.
        EXPECT_EQ(box.details.isEmpty(), !c.skipped_line) << box.details.toStdString();
    }
    // Neither remembered as the last workspace nor in the recent list.
    EXPECT_TRUE(config_.last_workspace().empty());
    EXPECT_TRUE(recent_of(config_).empty());
    // The first Save asks for a name, proposed from the project's stem.
    chosen_.clear();
    // The second import is the current document, so the stem is that of rig.conf.
    EXPECT_FALSE(w().on_save_workspace());
    // Named after the project, in the folder of its ELF when that exists.
    const QString elf = w().elf_loading().elf_path();
    const QString folder = QFileInfo(elf).absolutePath();
    // The project may name an ELF from a folder this machine does not have. The expected start
    // therefore depends on whether that folder is there: a full path if so, the bare name if not.
    EXPECT_EQ(file_dialogs_.back().start,
              !elf.isEmpty() && QFileInfo(folder).isDir() ? QDir(folder).filePath("rig.kvws") : QString("rig.kvws"));
}

TEST(WorkspaceNaming, SuggestedNamesPathsAndSubfolders) {
    testing::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    // The ELF itself is never created. Only its folder is, and that is enough for the path rules
    // below.
    const QString elf = folder + "/fw/app.v2.elf";
    std::filesystem::create_directory(dir.path() / "fw");
    // The project's name wins over the ELF's. Without one, the ELF gives its name less the last
    // suffix only, so app.v2.elf becomes app.v2.
    EXPECT_EQ(suggested_workspace_name("rig", elf), "rig.kvws");
    EXPECT_EQ(suggested_workspace_name("", elf), "app.v2.kvws");
    EXPECT_EQ(suggested_workspace_name("", ""), "untitled.kvws");

    // The name is passed in ready made and only the folder is worked out. The workspace's own
    // folder comes first, although bench.kvws itself does not exist in it.
    EXPECT_EQ(suggested_workspace_path("x.kvws", folder + "/bench.kvws", elf), folder + "/x.kvws");
    // The workspace's folder is gone: the ELF's folder is next.
    EXPECT_EQ(suggested_workspace_path("x.kvws", folder + "/gone/bench.kvws", elf), folder + "/fw/x.kvws");
    EXPECT_EQ(suggested_workspace_path("x.kvws", std::nullopt, elf), folder + "/fw/x.kvws");
    // With neither folder there, the bare name is left and no folder is made up.
    EXPECT_EQ(suggested_workspace_path("x.kvws", std::nullopt, folder + "/gone/app.elf"), "x.kvws");
    EXPECT_EQ(suggested_workspace_path("x.kvws", std::nullopt, ""), "x.kvws");

    EXPECT_EQ(workspace_subfolder(std::nullopt), "Untitled");
    // Only the last suffix is taken off, so the dot inside "motor.rig" stays. Without a workspace
    // file the subfolder is "Untitled".
    EXPECT_EQ(workspace_subfolder(QString(folder + "/motor.rig.kvws")), "motor.rig");
}

// Start-up opens the last workspace through the window's own Open.
TEST(WorkspaceStartup, LastWorkspaceOpensThroughTheWindow) {
    // Keeps the last workspace written below out of the user's real settings, and is shared by
    // this test's AppConfig and the one start-up reads.
    testing::IsolatedSettings settings;
    testing::TempDir dir;
    const QString file = QString::fromStdString((dir.path() / "last.kvws").string());
    Workspace{}.save(file.toStdString());
    // Written through a temporary config, as an earlier run of the program would have left it;
    // start-up has to read it back from the settings.
    AppConfig().set_last_workspace(file.toStdString());

    StartupHooks hooks;
    // Answers yes at once, so that start-up does not stop at this gate.
    hooks.legal_gate = [] { return true; };
    hooks.make_session = [](AppConfig&, std::shared_ptr<logging_setup::RotatingFileSink>) {
        return std::make_unique<window_fixture::BusSession>();
    };
    // Hands the path to the window's own method, so path, flag and title are set as in an open
    // from the menu.
    hooks.open_workspace = [](MainWindow& window, const QString& path) { return window.open_workspace_path(path); };
    hooks.data_folder = dir.path();
    hooks.show_window = false;
    // The start-up work is done in the constructor, so the window and its workspace can be checked
    // right after it.
    AppStartup startup(*qApp, std::move(hooks));
    // Stops the test here if start-up gave no window, as the lines below use the pointer.
    ASSERT_NE(startup.window(), nullptr);
    EXPECT_EQ(startup.window()->workspace_path(), std::optional<QString>(file));
    EXPECT_FALSE(startup.window()->isWindowModified());
    EXPECT_EQ(startup.window()->windowTitle(), "last.kvws[*] — Kelvara");
}

}  // namespace
}  // namespace kelvara::ui
