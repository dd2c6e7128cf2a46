// The workspace document over a stand-in window: what a new document asks
// of capture review, that every step of an apply runs with edits silenced
// and that a step failing part-way leaves the file and flag as they were,
// how the suggested save name follows the document through its life, and
// fresh ids for a file that names one twice.
#include "support/test_paths.h"
#include "ui/main_window/workspace/workspace_document.h"

#include "core/variables/channel_registry.h"
#include "core/workspace/workspace.h"
#include "shared/program/config.h"
#include "support/isolated_settings.h"
#include "support/temp_dir.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/view_area.h"
#include "ui/main_window/elf_variables/elf_loading.h"
#include "ui/panels/variables/channel_browser.h"

#include <QDir>
#include <QMainWindow>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvara::ui {
namespace {

// A window of plain parts: it builds records only (no widgets), records what
// the document asks of it, and can make one named step throw.
class FakeWindow : public WorkspaceDocumentHost, public ElfLoadingHost {
public:
    // The raw pointers need no delete: setCentralWidget hands the view area to window_, and the
    // symbol panel is a child of that view area, so destroying window_ takes both down. This body
    // runs after the member initialisers, so both widgets exist by now.
    FakeWindow() {
        window_.setCentralWidget(view_area_);
        panels_.push_back(symbols_);
    }

    // ---- what the tests set and read -------------------------------------------
    WorkspaceDocument* document = nullptr;
    // Compared with the step's name in step(). Empty matches no step, so nothing throws until a
    // test names one, and clearing it lets the steps through again.
    std::string failing_step;
    bool reviewing = false;
    // Review hooks in call order.
    std::vector<std::string> review_calls;
    // Steps in call order, each with whether the document was loading.
    std::vector<std::pair<std::string, bool>> steps;
    // The ids exactly as the document passed them, noted before the model sees them. An empty
    // string here means the document left the choice of id to the model.
    std::vector<std::string> dashboard_ids_asked;
    std::vector<std::string> instrument_ids_asked;
    QMainWindow window_;
    // Declared after window_, so it is destroyed first, while the window that dialog_parent()
    // hands out still stands.
    std::unique_ptr<ElfLoading> elf = std::make_unique<ElfLoading>(*this, nullptr, nullptr, nullptr);

    // ---- the document's host ---------------------------------------------------------
    QMainWindow& main_window() override { return window_; }
    ViewArea* view_area() const override { return view_area_; }
    const std::vector<QDockWidget*>& panels() const override { return panels_; }
    ChannelBrowserPanel* symbol_panel() override { return symbols_; }
    ElfLoading& elf_loading() const override { return *elf; }
    // The registry exists from the start, so this never returns null and ensure_registry() has
    // nothing to create.
    ChannelRegistry* registry() override { return &registry_; }
    ChannelRegistry& ensure_registry() override { return registry_; }
    void registry_attached(ChannelRegistry*) override { step("registry_attached"); }

    DashboardModel& model() const override { return model_; }
    const OrderedMap<std::string, Dashboard>& dashboards() const { return model_.dashboards(); }
    const OrderedMap<std::string, View>& instruments() const { return model_.instruments(); }
    const Dashboard& new_dashboard(const QString& name, const std::string& id) override {
        // step() comes first here and in the other recorded calls, so a step made to fail throws
        // before it has changed the model.
        step("new_dashboard");
        dashboard_ids_asked.push_back(id);
        const std::string key = model_.add_dashboard(name.toStdString(), id).id;
        model_.select(key, std::nullopt);
        // Looked up again by the copied id, so the reference points at the dashboard held in the
        // model and not at a local.
        return *model_.dashboard(key);
    }
    const View& new_instrument(const QString& kind, const QString& title, const std::string& dashboard_id,
                               const std::string& id) override {
        step("new_instrument");
        instrument_ids_asked.push_back(id);
        View view;
        // An empty id is not written over the record, which then goes to the model with whatever
        // id a default View carries.
        if (!id.empty()) view.record.id = id;
        view.record.kind = kind.toStdString();
        view.record.title = title.toStdString();
        view.record.dashboard_id = dashboard_id;
        return model_.add_instrument(std::move(view));
    }
    void add_to_instrument(const std::string& instrument_id, const std::string& channel_id,
                           const ViewStyle& style) override {
        step("add_to_instrument");
        model_.set_member(instrument_id, channel_id, style);
    }
    void clear_dashboards() override {
        step("clear_dashboards");
        model_.clear();
    }
    void focus_dashboard(const std::string& dashboard_id) override {
        step("focus_dashboard");
        model_.select(dashboard_id, std::nullopt);
    }
    void on_reset_layout() override { step("on_reset_layout"); }
    QString acquisition_source() const override { return source_; }
    int sample_rate() const override { return rate_; }
    void restore_acquisition(const QString& source, std::int64_t rate) override {
        step("restore_acquisition");
        source_ = source;
        // A rate of 0 means none was given and keeps the current one: with the initial 200, a
        // restore with 0 still reports 200. The source has no such rule and is overwritten even by
        // an empty one.
        if (rate != 0) rate_ = static_cast<int>(rate);
    }
    bool is_reviewing() const override { return reviewing; }
    // Clears the flag besides noting the call, as leaving review would, so a test must set
    // reviewing again before its next round.
    void enter_live_plot() override {
        review_calls.push_back("leave review");
        reviewing = false;
    }
    void redraw_review_for_new_workspace() override { review_calls.push_back("redraw review"); }
    // The tests over this window read its modified flag, not its title, so there is nothing to do
    // here.
    void update_title() override {}

    // ---- the ELF handling's host (only the document's restore reaches it) ------
    QWidget* dialog_parent() override { return &window_; }
    void remove_channel(const std::string&) override {}
    void show_elf_info(const elf::ElfInfo&, const elf::SymbolSummary&, bool) override {}
    bool has_instrument(const QString&) override { return false; }
    std::vector<std::string> ensure_registry_channels(const QStringList&) override { return {}; }
    void add_channels_to_instrument(const QString&, const std::vector<std::string>&) override {}

private:
    // Records the step; an edit it reports counts only outside an apply.
    void step(const std::string& name) {
        // The order matters: the step is noted and reported as an edit before it may throw, so
        // even a failing step has tried to mark the document. document is null until the fixture's
        // SetUp, and steps before that count as not loading.
        steps.emplace_back(name, document && document->loading());
        if (document) document->mark_dirty();
        if (name == failing_step) throw std::runtime_error(name + " failed");
    }

    ViewArea* view_area_ = new ViewArea();  // the window's central widget
    ChannelBrowserPanel* symbols_ = new ChannelBrowserPanel(view_area_);
    std::vector<QDockWidget*> panels_;
    ChannelRegistry registry_{0};
    // Mutable because the host interface hands out a modifiable model from a const method.
    mutable DashboardModel model_;
    QString source_;
    int rate_ = 200;
};

// What one modal dialog showed, kept so that a test can check its wording after the dialog is
// gone.
struct Box {
    QString title;
    QString text;
};

// Member order carries the set-up: the settings are isolated before config_ is built, and
// document_ comes last because it takes the host, the actions and the config by reference or
// pointer. Destruction runs the other way, so the document goes before everything it refers to.
class WorkspaceDocumentTest : public ::testing::Test {
protected:
    // Closes the circle between the two: the document was built with the host, and only now can
    // the host report edits back to it.
    void SetUp() override { host_.document = &document_; }

    WorkspaceDocumentSeams seams() {
        WorkspaceDocumentSeams s;
        // Discard lets a command that asks about unsaved work carry on without saving, so no test
        // here stops at that question.
        s.ask_save = [](QWidget*, const QString&, const QString&) { return QDialogButtonBox::Discard; };
        // chosen_ is read when the dialog would open, not when the seams are built, so a test can
        // set the file name just before it saves.
        s.save_file_name = [this](QWidget*, const QString&, const QString&, const QString&) { return chosen_; };
        return s;
    }
    QString path(const std::string& name) const { return QString::fromStdString((dir_.path() / name).string()); }
    // A project of the earlier tool with one plotted variable and no ELF, under the name given.
    void copy_project(const std::string& name) const {
        // The content stays the same whatever the name, so a test picks the suffix the document
        // sees, such as .conf.
        std::filesystem::copy_file(kelvara::testing::fixtures_dir() / "ulvero" / "clean.ulvero",
                                   dir_.path() / name);
    }
    bool modified() const { return host_.window_.isWindowModified(); }

    testing::IsolatedSettings settings_;
    AppConfig config_;
    testing::TempDir dir_{"kelvara-workspace-document"};
    FakeWindow host_;
    ActionRegistry actions_{&host_.window_};
    QString chosen_;
    std::vector<Box> boxes_;
    // Stands in for running the dialog: it notes the title and text and answers 0. A dialog that
    // is not a message box is still noted, with an empty text. Since boxes_ is declared earlier,
    // it outlives the hook that writes to it.
    ScopedModalHooks hooks_{ModalHooks{[this](QDialog& dialog) {
                                           auto* box = qobject_cast<QMessageBox*>(&dialog);
                                           boxes_.push_back({dialog.windowTitle(), box ? box->text() : QString()});
                                           return 0;
                                       },
                                       {}, {}, {}, {}}};
    WorkspaceDocument document_{host_, actions_, &config_, seams()};
};

TEST_F(WorkspaceDocumentTest, NewDocumentsLeaveOrRedrawTheReviewOnlyWhileOneIsShown) {
    Workspace{}.save(path("saved.kvws").toStdString());
    copy_project("rig.conf");
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> while_reviewing;
    };
    // Opening and importing both put another workspace under the review, which is then redrawn; a
    // new workspace leaves the review. The while_reviewing list is expected only when the flag was
    // set; a live window expects an empty list.
    const Case cases[] = {
        {"open", [&] { ASSERT_TRUE(document_.open_workspace_path(path("saved.kvws"))); }, {"redraw review"}},
        {"import", [&] { ASSERT_TRUE(document_.open_workspace_path(path("rig.conf"))); }, {"redraw review"}},
        {"new", [&] { document_.on_new_workspace(); }, {"leave review"}},
    };
    for (const Case& c : cases) {
        for (const bool reviewing : {false, true}) {
            // Set anew each round, because the "new" case clears the flag itself through
            // enter_live_plot().
            host_.reviewing = reviewing;
            host_.review_calls.clear();
            c.run();
            EXPECT_EQ(host_.review_calls, reviewing ? c.while_reviewing : std::vector<std::string>{})
                << c.name << (reviewing ? " while reviewing" : " while live");
        }
    }
}

TEST_F(WorkspaceDocumentTest, ApplyStepsRunSilencedAndAFailingStepLeavesFileAndFlag) {
    Workspace ws;
    WorkspaceChannel speed;
    // The id ties the records together: the plot's member below names "c-speed", and it can only
    // be added to the instrument if a channel carries that id.
    speed.id = "c-speed";
    speed.qualified_name = "motor.speed";
    speed.address = 0x20000000;
    speed.size_bytes = 4;
    speed.sym_type = "UINT32";
    ws.channels = {speed};
    WorkspaceView plot;
    plot.id = "i-1";
    plot.title = "Speed";
    WorkspaceViewChannel member;
    member.channel_id = "c-speed";
    plot.channels = {member};
    WorkspaceDashboard main;
    main.id = "d-1";
    main.name = "Main";
    // Gives the apply a dashboard to focus at the end, one of the steps expected below.
    main.focused = true;
    main.views = {plot};
    ws.dashboards = {main};
    ws.source = "swd:ABC";
    // The same workspace is used twice: applied from memory for the clean run, then opened from
    // this file in the failing runs, where a path is at stake.
    ws.save(path("bench.kvws").toStdString());

    // Every step of a clean apply runs while the document loads; what the
    // steps report as edits does not mark it.
    document_.apply_workspace(ws);
    // Each recorded step called mark_dirty(), so a clean flag here shows that those calls were
    // ignored during the apply.
    EXPECT_FALSE(modified());
    EXPECT_FALSE(document_.loading());
    std::vector<std::string> names;
    for (const auto& [name, loading] : host_.steps) {
        // Copied out because the applies further down add to host_.steps; looping over that list
        // there would walk a vector that grows. A step that ran twice appears twice.
        names.push_back(name);
        EXPECT_TRUE(loading) << name;
    }
    // Without this list the loop above would also pass for an apply that skipped a step or ran
    // none.
    for (const char* expected : {"clear_dashboards", "restore_acquisition", "new_dashboard", "new_instrument",
                                 "add_to_instrument", "focus_dashboard", "registry_attached", "on_reset_layout"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }

    // A step that throws part-way: Open fails with the step's own text, and
    // the document is neither left loading nor given the file.
    const QString current = path("current.kvws");
    // The names come from the clean run, so each step the document takes gets its turn to fail.
    // With "new_instrument", the steps before it succeed, the first new_instrument throws
    // "new_instrument failed", and Open must return false with that text in its box.
    for (const std::string& failing : names) {
        host_.failing_step = failing;
        document_.set_path(current);
        // Set on the window directly, so the document starts each round as an unsaved one with a
        // known path, whatever the previous round left behind.
        host_.window_.setWindowModified(true);
        boxes_.clear();
        EXPECT_FALSE(document_.open_workspace_path(path("bench.kvws"))) << failing;
        EXPECT_FALSE(document_.loading()) << failing;
        EXPECT_EQ(document_.path(), std::optional<QString>(current)) << failing;
        EXPECT_TRUE(modified()) << failing;
        ASSERT_EQ(boxes_.size(), 1u) << failing;
        EXPECT_EQ(boxes_[0].title, "Open workspace failed");
        EXPECT_EQ(boxes_[0].text, QString::fromStdString(failing + " failed"));
        // Edits count again at once.
        host_.failing_step.clear();
        // Starting from clean, the flag can only come back through mark_dirty(), which would do
        // nothing if the failed apply had left edits silenced.
        document_.set_modified(false);
        document_.mark_dirty();
        EXPECT_TRUE(modified()) << failing;
    }
}

TEST_F(WorkspaceDocumentTest, SuggestedNameFollowsImportSaveOpenAndNew) {
    std::filesystem::create_directories(dir_.path() / "fw");
    std::filesystem::create_directories(dir_.path() / "rigs");
    const QString fw = path("fw");
    // Only the folder fw exists; no ELF file is written into it. The path alone supplies the stem
    // "app.v2" and the folder for the proposals.
    host_.elf->set_elf_path(fw + "/app.v2.elf");
    copy_project("motor.conf");
    // Steps in order, each followed by the Save As proposal and the capture subfolder.
    struct Step {
        const char* what;
        std::function<void()> run;
        QString proposal;
        QString subfolder;
    };
    // Each step builds on the state the one before it left, so the order cannot be changed. The
    // name comes from the imported project, else the ELF, else "untitled"; the folder from the
    // workspace file, else the ELF, else none. After the save, that gives the folder rigs with the
    // name bench, while the capture subfolder follows the file itself: lab.
    const Step steps[] = {
        {"fresh, with an ELF", [] {}, fw + "/app.v2.kvws", "Untitled"},
        {"a capture's project names it", [&] { document_.set_imported_name("bench"); }, fw + "/bench.kvws",
         "Untitled"},
        {"saved: the file's folder, the project's name",
         [&] {
             chosen_ = path("rigs/lab.kvws");
             ASSERT_TRUE(document_.on_save_workspace_as());
         },
         path("rigs/bench.kvws"), "lab"},
        {"reopened: the project is forgotten, the ELF names it",
         [&] { ASSERT_TRUE(document_.open_workspace_path(path("rigs/lab.kvws"))); }, path("rigs/app.v2.kvws"), "lab"},
        {"imported: unsaved, named after the project",
         [&] { ASSERT_TRUE(document_.open_workspace_path(path("motor.conf"))); }, "motor.kvws", "Untitled"},
        {"new: no project, no ELF", [&] { document_.on_new_workspace(); }, "untitled.kvws", "Untitled"},
    };
    for (const Step& s : steps) {
        s.run();
        EXPECT_EQ(document_.suggested_workspace_path().toStdString(), s.proposal.toStdString()) << s.what;
        EXPECT_EQ(document_.workspace_subfolder().toStdString(), s.subfolder.toStdString()) << s.what;
    }
}

TEST_F(WorkspaceDocumentTest, IdsNamedTwiceOrNotAtAllAreDrawnAfresh) {
    WorkspaceView a;
    a.id = "i-1";
    a.title = "A";
    // The copy takes over "i-1" too, so one dashboard names the same instrument id twice.
    WorkspaceView b = a;
    b.title = "B";
    WorkspaceView c;
    c.title = "C";
    WorkspaceDashboard one;
    one.id = "d-1";
    one.name = "One";
    one.views = {a, b};
    // Repeats "d-1" in the same way; its views are then replaced by one that was never given an
    // id.
    WorkspaceDashboard two = one;
    two.name = "Two";
    two.views = {c};
    Workspace ws;
    ws.dashboards = {one, two};

    document_.apply_workspace(ws);
    // The first holder of an id keeps it. The second "d-1" is asked for with an empty id, and so
    // are the second "i-1" and the instrument without one.
    EXPECT_EQ(host_.dashboard_ids_asked, (std::vector<std::string>{"d-1", ""}));
    EXPECT_EQ(host_.instrument_ids_asked, (std::vector<std::string>{"i-1", "", ""}));
    // Had a repeated id reached the model, two records would have shared one key; the full counts
    // show that each kept its own.
    ASSERT_EQ(host_.dashboards().size(), 2u);
    EXPECT_EQ(host_.instruments().size(), 3u);
}

}  // namespace
}  // namespace kelvara::ui
