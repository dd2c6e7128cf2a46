// Loading and re-reading the firmware's ELF against two real builds of the
// fixture firmware: the later build moved variables, dropped some and renamed
// one. Questions are answered through the modal seam.
#include "ui/main_window/elf_variables/elf_loading.h"

#include "core/elf/firmware_fixtures.h"
#include "core/variables/channel_registry.h"
#include "shared/program/config.h"
#include "support/file_contents.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/common/modal_seams.h"
#include "ui/panels/variables/channel_browser.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>

#include <deque>
#include <filesystem>

namespace kelvara::ui {
namespace {

using kelvara::testing::LogCapture;

// Copies of a message box's texts, taken while the box exists, so tests can check them after the
// dialog is gone. Button labels are stored without their & mnemonic marks.
struct ShownBox {
    QString title;
    QString text;
    QStringList buttons;
};

// Answers every message box with the next scripted button text (an empty
// reply closes the box without a button) and records what was shown.
class BoxAnswers {
public:
    // The hook made here captures this, so the object has to stay where it was constructed for as
    // long as the hook is installed.
    BoxAnswers() : hooks_(make_hooks()) {}
    // Used up from the front, one per box, so the order must match the order in which the
    // questions appear. Once it runs out, further boxes are treated like an empty reply.
    std::deque<QString> replies;
    std::vector<ShownBox> shown;

private:
    ModalHooks make_hooks() {
        ModalHooks hooks;
        // Stands in for running the dialog: it records the box, clicks the button whose label
        // equals the reply and hands back the box's result. A dialog of another kind fails the
        // test and returns 0 without using up a reply.
        hooks.run_dialog = [this](QDialog& dialog) {
              auto* box = qobject_cast<QMessageBox*>(&dialog);
              EXPECT_NE(box, nullptr);
              if (!box) return 0;
              ShownBox seen{box->windowTitle(), box->text(), {}};
              // text() returns a copy, so stripping the & leaves the button's own label as it was.
              for (QAbstractButton* b : box->buttons()) seen.buttons << b->text().remove('&');
              shown.push_back(seen);
              const QString reply = replies.empty() ? QString() : replies.front();
              if (!replies.empty()) replies.pop_front();
              for (QAbstractButton* b : box->buttons()) {
                  // Clicking the real button lets QMessageBox set its result and clicked button as
                  // it would for a user. A reply that matches no label clicks nothing, just like
                  // an empty one.
                  if (!reply.isEmpty() && b->text().remove('&') == reply) b->click();
              }
              return box->result();
        };
        return hooks;
    }
    // Declared last, so replies and shown exist before the hook is built and the hook member is
    // destroyed before them.
    ScopedModalHooks hooks_;
};

// Host for the controller under test: it keeps a real registry and browser panel, and otherwise
// only records what it is told, so tests can check both the resulting state and the calls made.
class FakeElfLoadingHost : public ElfLoadingHost {
public:
    QWidget* dialog_parent() override { return nullptr; }
    // Null until ensure_registry() has run. Tests that go through host_.reg therefore need an
    // earlier load, or their own call to ensure_registry().
    ChannelRegistry* registry() override { return reg.get(); }
    ChannelRegistry& ensure_registry() override {
        if (!reg) reg = std::make_unique<ChannelRegistry>(0);
        return *reg;
    }
    ChannelBrowserPanel* symbol_panel() override { return &panel; }
    // Notes the id and also removes the channel for real, so a later reload in the same test no
    // longer finds it in the registry.
    void remove_channel(const std::string& id) override {
        removed.push_back(id);
        reg->remove_channel(id);
    }
    void show_elf_info(const elf::ElfInfo& info, const elf::SymbolSummary& summary, bool is_stale) override {
        info_path = info.path;
        summary_channels = summary.channels;
        stale = is_stale;
    }
    // "i1" is the one instrument that exists; any other id takes the path for an unknown
    // instrument.
    bool has_instrument(const QString& id) override { return id == "i1"; }
    std::vector<std::string> ensure_registry_channels(const QStringList& names) override {
        std::vector<std::string> ids;
        for (const QString& name : names) ids.push_back(ensure_registry().add_channel(name.toStdString())->id);
        return ids;
    }
    void add_channels_to_instrument(const QString& id, const std::vector<std::string>& ids) override {
        added_to = id;
        added_ids = ids;
    }
    void registry_attached(ChannelRegistry*) override { ++attached; }
    void sync_registry_state() override { ++synced; }
    void mark_modified() override { ++modified; }

    std::unique_ptr<ChannelRegistry> reg;
    ChannelBrowserPanel panel;
    std::vector<std::string> removed;
    std::string info_path;
    // -1 and the empty optional below mean that show_elf_info has not been called yet, which a
    // real count or a false could not express.
    std::int64_t summary_channels = -1;
    std::optional<bool> stale;
    QString added_to;
    std::vector<std::string> added_ids;
    int attached = 0;
    int synced = 0;
    int modified = 0;
};

// Runs the controller on a private copy of the firmware at one fixed path. Tests swap the build
// under that path and give each copy its own file time, which is how the controller is made to see
// an updated file.
class ElfLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        first_ = testing::firmware_path("fw_dwarf5_O0.elf");
        later_ = testing::firmware_path("fw_rebuilt_dwarf5_O0.elf");
        KELVARA_REQUIRE_FIRMWARE(first_);
        KELVARA_REQUIRE_FIRMWARE(later_);
        // Starts each test with an empty recent list, which the exact comparisons of recent_elfs()
        // depend on.
        config_.clear_recent_elfs();
        elf_ = QString::fromStdString((dir_.path() / "fw.elf").string());
        copy(first_);
        ctl_ = std::make_unique<ElfLoading>(host_, &config_, &reload_, &info_);
    }
    // Puts a build at the shared path and dates it age_seconds into the past. Successive copies in
    // a test use falling ages, such as 100, 50, 40, 30, so each one is clearly newer than the last
    // without sleeping.
    void copy(const std::string& from, int age_seconds = 0) {
        std::filesystem::copy_file(from, elf_.toStdString(), std::filesystem::copy_options::overwrite_existing);
        set_age(age_seconds);
    }
    // The file is opened because setFileTime works only on an open file. A failed ASSERT here
    // leaves just this helper, not the calling test.
    void set_age(int age_seconds) {
        QFile f(elf_);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-age_seconds),
                                  QFileDevice::FileModificationTime));
    }
    // Runs start and then spins the event loop until the operation reports its end, for at most 60
    // s. QSignalSpy::wait counts only signals that arrive after it is called, so start must not
    // finish synchronously; calls that return at once are made without this helper.
    void wait(const std::function<void()>& start) {
        QSignalSpy done(ctl_.get(), &ElfLoading::operation_finished);
        start();
        ASSERT_TRUE(done.wait(60000));
    }
    // Loads the first build and adds channels for it.
    void load_with_channels() {
        // An age of 100 s leaves room for later copies that are newer yet still in the past.
        copy(first_, 100);
        wait([&] { ctl_->load_elf_path(elf_); });
        // Chosen for what the later build does to them: g_u64 moves, while g_i64 and
        // g_matrix[1][2] disappear. The six names also give the channel count that the ELF
        // information test expects.
        for (const char* name : {"g_u32", "g_u64", "g_i32", "g_f32", "g_i64", "g_matrix[1][2]"}) {
            host_.reg->add_channel(name, "", std::string(name));
        }
        // The first build's address, the baseline for telling whether a later step kept or adopted
        // an address.
        old_u64_ = address("g_u64");
    }
    // Needs a channel that still has a source; after a load that no longer finds the variable, the
    // source is null.
    std::uint64_t address(const std::string& id) const { return host_.reg->channel(id)->source->read_address; }
    bool stale(const std::string& id) const { return host_.reg->channel(id)->stale; }

    testing::TempDir dir_;
    AppConfig config_;
    std::string first_;
    std::string later_;
    QString elf_;
    QAction reload_{"Reload ELF"};
    QAction info_{"ELF Information…"};
    FakeElfLoadingHost host_;
    // Declared after the host, config and actions it is given, so it is destroyed before them.
    std::unique_ptr<ElfLoading> ctl_;
    std::uint64_t old_u64_ = 0;
};

TEST_F(ElfLoadingTest, LoadCommitsWithoutAskingAndFeedsTheDock) {
    BoxAnswers answers;
    // A QAction starts out enabled, so it is the controller that has switched both off while
    // nothing is loaded.
    EXPECT_FALSE(reload_.isEnabled());
    EXPECT_FALSE(info_.isEnabled());
    load_with_channels();
    copy(later_, 50);
    wait([&] { ctl_->load_elf_path(elf_); });
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_EQ(address("g_u64"), old_u64_);  // moved: keeps its old address until Start asks
    EXPECT_TRUE(stale("g_i64"));
    // A plain load leaves a vanished variable's channel in the registry, but marks it stale and
    // takes its source away.
    EXPECT_FALSE(host_.reg->channel("g_i64")->source);
    EXPECT_TRUE(reload_.isEnabled());
    EXPECT_TRUE(info_.isEnabled());
    EXPECT_EQ(ctl_->recent_elfs(), QStringList{elf_});
    EXPECT_NE(host_.panel.node("g_inserted"), nullptr);
    EXPECT_EQ(host_.panel.elf_label()->text(), "fw.elf");
    // The empty fallback keeps a missing symbol from being dereferenced as null.
    const ElfSymbol u32 = host_.reg->symbols()->find("g_u32") ? *host_.reg->symbols()->find("g_u32") : ElfSymbol{};
    ASSERT_NE(ctl_->name_at(u32.address), nullptr);
    EXPECT_EQ(*ctl_->name_at(u32.address), "g_u32");
    // One mark for each of the two loads; the channels were added straight to the registry and do
    // not count.
    EXPECT_EQ(host_.modified, 2);
}

// An image built for another machine (the fixture firmware with its machine
// field set to x86-64) still loads, so that its variables can be browsed,
// and the window says that it is no Cortex-M firmware, at a reload too.
TEST_F(ElfLoadingTest, AnImageForAnotherMachineLoadsWithAWarningInTheWindow) {
    std::string bytes = testing::file_contents(first_);
    // Covers offsets 18 and 19, the two bytes overwritten below. The field is little-endian, so 62
    // goes into the low byte and 0 into the high one. The class and byte order fields stay
    // untouched, which is why the message still says 32-bit, little-endian.
    ASSERT_GT(bytes.size(), 20u);
    bytes[18] = 62;  // e_machine: EM_X86_64
    bytes[19] = 0;
    {
        // The inner scope closes the file, and so flushes it, before the load reads it.
        QFile f(elf_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    BoxAnswers answers;
    LogCapture logs;
    wait([&] { ctl_->load_elf_path(elf_); });
    const QString why = "fw.elf is not an ARM Cortex-M image: it is built for X86_64, 32-bit, little-endian.\n\n"
                        "Its variables can be browsed, but their addresses are not those of a Cortex-M target.";
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].title, "Load ELF");
    EXPECT_EQ(answers.shown[0].text, why);
    EXPECT_EQ(ctl_->elf_path(), elf_);
    EXPECT_NE(host_.panel.node("g_u32"), nullptr);
    EXPECT_EQ(logs.messages("ui.main_window", log::Level::Warning).size(), 1u);
    wait([&] { ctl_->on_reload_elf(); });
    ASSERT_EQ(answers.shown.size(), 2u);
    EXPECT_EQ(answers.shown[1].title, "Reload ELF");
    EXPECT_EQ(answers.shown[1].text, why);
}

TEST_F(ElfLoadingTest, LoadFailureShowsTheErrorAndChangesNothing) {
    BoxAnswers answers;
    LogCapture logs;
    // A separate path, so the valid copy at elf_ plays no part in this test.
    const QString junk = QString::fromStdString((dir_.path() / "junk.elf").string());
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an elf");
    f.close();
    wait([&] { ctl_->load_elf_path(junk); });
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].title, "Load ELF failed");
    EXPECT_TRUE(ctl_->elf_path().isEmpty());
    // Reads the registry through host_.reg, so it relies on the failed load having created one.
    EXPECT_FALSE(host_.reg->has_pending_elf());
    EXPECT_FALSE(reload_.isEnabled());
    EXPECT_EQ(logs.messages("ui.main_window", log::Level::Error).size(), 1u);
}

TEST_F(ElfLoadingTest, ReloadAdoptsConfirmedAddressesAndKeepsVanishedOnes) {
    load_with_channels();
    copy(later_, 50);
    BoxAnswers answers;
    // The question about moved addresses comes first, the one about vanished variables second.
    answers.replies = {"Yes", "Keep"};
    wait([&] { ctl_->on_reload_elf(); });
    ASSERT_EQ(answers.shown.size(), 2u);
    EXPECT_EQ(answers.shown[0].title, "ELF addresses changed");
    EXPECT_TRUE(answers.shown[0].text.contains("  • g_u64"));
    EXPECT_EQ(answers.shown[1].title, "Variables no longer in ELF");
    QStringList buttons = answers.shown[1].buttons;
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Keep", "Remove"}));
    // The two are g_i64 and g_matrix[1][2]; the line break after g_i64 shows that another entry
    // follows.
    EXPECT_TRUE(answers.shown[1].text.startsWith("2 variable(s) no longer exist in the reloaded ELF:\n\n  • g_i64\n"));
    EXPECT_NE(address("g_u64"), old_u64_);
    EXPECT_EQ(address("g_u64"), host_.reg->symbols()->find("g_u64")->address);
    EXPECT_TRUE(stale("g_i64"));
    EXPECT_TRUE(host_.removed.empty());
    // The counter runs from the start of the test, so the load and the reload together sync once.
    EXPECT_EQ(host_.synced, 1);
}

TEST_F(ElfLoadingTest, ReloadDeclinedKeepsOldAddressesAndRemoveDeletes) {
    load_with_channels();
    copy(later_, 50);
    BoxAnswers answers;
    answers.replies = {"No", "Remove"};
    wait([&] { ctl_->on_reload_elf(); });
    EXPECT_EQ(address("g_u64"), old_u64_);
    // Declining the new addresses does not skip the second question: both vanished channels are
    // still removed, through the host.
    EXPECT_EQ(host_.removed, (std::vector<std::string>{"g_i64", "g_matrix[1][2]"}));
    // Closing the address question without a button also keeps the old addresses.
    copy(first_, 40);
    wait([&] { ctl_->on_reload_elf(); });  // back to the first build: g_u64 healthy again
    copy(later_, 30);
    // The vanished channels were removed by the first reload, so only the address question needs a
    // reply here.
    answers.replies = {""};
    wait([&] { ctl_->on_reload_elf(); });
    EXPECT_EQ(address("g_u64"), old_u64_);
}

TEST_F(ElfLoadingTest, ReloadRefusesWithoutElfOrFile) {
    BoxAnswers answers;
    // Refusals show their box before the call returns, so there is nothing to wait for.
    ctl_->on_reload_elf();
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].title, "Reload ELF");
    EXPECT_EQ(answers.shown[0].text, "No ELF is loaded to reload.");
    ctl_->set_elf_path(elf_);
    std::filesystem::remove(elf_.toStdString());
    ctl_->on_reload_elf();
    ASSERT_EQ(answers.shown.size(), 2u);
    EXPECT_EQ(answers.shown[1].text, "ELF file no longer exists:\n" + elf_);
}

TEST_F(ElfLoadingTest, StartRereadIsSilentWhenNothingMoved) {
    load_with_channels();
    const int modified = host_.modified;
    bool continued = false;
    // With the file time unchanged the continuation runs inside the call, so it can be checked on
    // the next line.
    ctl_->reconcile_if_updated([&] { continued = true; });  // unchanged file: nothing to do
    EXPECT_TRUE(continued);
    set_age(10);  // same content, newer time
    BoxAnswers answers;
    continued = false;
    wait([&] { ctl_->reconcile_if_updated([&] { continued = true; }); });
    EXPECT_TRUE(continued);
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_EQ(host_.modified, modified);
    // The silent re-read still takes over the new file time, now 10 s old instead of 100 s.
    EXPECT_EQ(ctl_->elf_mtime(), safe_mtime(elf_));
}

TEST_F(ElfLoadingTest, DecliningTheStartUpdateSuppressesItUntilTheNextCommit) {
    load_with_channels();
    copy(later_, 50);
    BoxAnswers answers;
    answers.replies = {"No", "Keep"};
    LogCapture logs;
    // An empty continuation is accepted.
    wait([&] { ctl_->reconcile_if_updated({}); });
    ASSERT_EQ(answers.shown.size(), 2u);
    EXPECT_TRUE(ctl_->update_declined());
    EXPECT_FALSE(host_.reg->has_pending_elf());
    EXPECT_EQ(address("g_u64"), old_u64_);
    // The later build has no such variable, so finding it proves that the declined table was
    // dropped and the first build's table is still in use.
    EXPECT_NE(host_.reg->symbols()->find("g_matrix[1][2]"), nullptr);  // the old table stays
    EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Info,
                              "User declined ELF address update — suppressed until reload"));
    bool continued = false;
    ctl_->reconcile_if_updated([&] { continued = true; });
    EXPECT_TRUE(continued);
    // Still the two boxes from before: the declined file is not asked about again, and the
    // continuation ran at once.
    EXPECT_EQ(answers.shown.size(), 2u);
    // ELF Information now reports the file as changed since loading.
    ctl_->on_elf_info();
    EXPECT_EQ(host_.stale, true);
}

TEST_F(ElfLoadingTest, StartRereadOfABrokenFileLogsAndContinues) {
    load_with_channels();
    QFile f(elf_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("broken");
    f.close();
    set_age(5);
    BoxAnswers answers;
    LogCapture logs;
    bool continued = false;
    wait([&] { ctl_->reconcile_if_updated([&] { continued = true; }); });
    EXPECT_TRUE(continued);
    // Unlike an explicit load, which shows an error box, a failed re-read at Start is only logged
    // and the continuation still runs.
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_FALSE(host_.reg->has_pending_elf());
    EXPECT_EQ(logs.messages("ui.main_window", log::Level::Error).size(), 1u);
}

TEST_F(ElfLoadingTest, MismatchQuestionOffersAdoptionOnlyWithTheFile) {
    struct Case {
        bool exists;
        QString reply;
        MismatchAnswer answer;
        QStringList buttons;
    };
    const Case cases[] = {
        {true, "Adopt ELF addresses", MismatchAnswer::Adopt, {"Use current addresses", "Adopt ELF addresses", "Cancel"}},
        {true, "Use current addresses", MismatchAnswer::Keep, {"Use current addresses", "Adopt ELF addresses", "Cancel"}},
        {false, "", MismatchAnswer::Cancel, {"Use current addresses", "Cancel"}},
    };
    for (const Case& c : cases) {
        // Created anew for each case, so shown holds just that case's box.
        BoxAnswers answers;
        answers.replies = {c.reply};
        // The 3 and the 2 reappear in the text as the mismatched and the skipped variables. In the
        // last case the empty reply closes the box without a button, which counts as Cancel.
        EXPECT_EQ(ctl_->prompt_address_mismatch(3, 2, c.exists), c.answer);
        ASSERT_EQ(answers.shown.size(), 1u);
        QStringList sorted = answers.shown[0].buttons;
        std::sort(sorted.begin(), sorted.end());
        QStringList expected = c.buttons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
        EXPECT_TRUE(answers.shown[0].text.startsWith(
            "3 traced variable(s) no longer match the loaded ELF — their address moved or they were removed (2 more "
            "have no usable address and will be skipped).\n\n"));
    }
}

TEST_F(ElfLoadingTest, AdoptionAtStartTakesEveryAddressThatStillExists) {
    load_with_channels();
    copy(later_, 50);
    wait([&] { ctl_->load_elf_path(elf_); });
    // Confirms that the load alone left the old address in place, so the change checked below
    // comes from the adoption.
    ASSERT_EQ(address("g_u64"), old_u64_);
    EXPECT_TRUE(ctl_->adopt_elf_addresses(*host_.reg));
    EXPECT_EQ(address("g_u64"), host_.reg->symbols()->find("g_u64")->address);
}

TEST_F(ElfLoadingTest, WorkspaceRestoreKeepsSavedAddresses) {
    ChannelRegistry& reg = host_.ensure_registry();
    DetachedChannelSpec saved;
    saved.qualified_name = "g_u64";
    // A made-up address that the restore must not replace with the one in the ELF. The channel id
    // differs from the variable name, so lookups below use "u64".
    saved.address = 0x1234;
    saved.size_bytes = 8;
    saved.type = SymbolType::UINT64;
    saved.channel_id = "u64";
    reg.add_channel_detached(saved);
    BoxAnswers answers;
    EXPECT_TRUE(ctl_->reconcile_workspace_elf(elf_, reg));
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_EQ(address("u64"), 0x1234u);
    EXPECT_NE(host_.panel.node("g_u64"), nullptr);
    EXPECT_TRUE(reload_.isEnabled());

    ChannelBrowserPanel& panel = host_.panel;
    // Empties the browser first, so the check below shows that a restore from a missing file does
    // not fill it again.
    panel.populate_symbols({});
    EXPECT_FALSE(ctl_->reconcile_workspace_elf(elf_ + ".missing", reg));
    EXPECT_EQ(panel.node("g_u64"), nullptr);
    EXPECT_FALSE(reg.has_pending_elf());
}

TEST(ElfPreview, ListsTwelveNamesThenCountsTheRest) {
    QStringList names;
    // Thirteen is the smallest count that gets cut: twelve names plus the summary line. That is
    // again 13 lines, so the text of the last line is what proves the cut.
    for (int i = 1; i <= 13; ++i) names << QString("v%1").arg(i);
    const QStringList lines = preview_list(names).split('\n');
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[0], "  • v1");
    EXPECT_EQ(lines[11], "  • v12");
    EXPECT_EQ(lines[12], "  … and 1 more");
    EXPECT_EQ(preview_list({"a"}), "  • a");
}

TEST(ElfRecent, LabelsNameTheFolderOnlyForSameFileNames) {
    const QStringList all{"/a/fw.elf", "/b/fw.elf", "/c/R&D.elf"};
    EXPECT_EQ(recent_label("/a/fw.elf", all), "fw.elf  —  a");
    EXPECT_EQ(recent_label("/b/fw.elf", all), "fw.elf  —  b");
    // The & is doubled because a menu would otherwise take it as a mnemonic mark. This file name
    // occurs once, so no folder is added.
    EXPECT_EQ(recent_label("/c/R&D.elf", all), "R&&D.elf");
}

TEST_F(ElfLoadingTest, RecentMenuNumbersNineEntriesAndDropsVanishedFiles) {
    std::vector<std::string> paths;
    // None of these files exist; building the menu lists them anyway, and a missing one is dropped
    // only when it is opened.
    for (int i = 0; i < 10; ++i) paths.push_back("/nowhere/fw" + std::to_string(i) + ".elf");
    config_.set_recent_elfs(paths);
    QMenu elf_menu;
    QAction* reload = elf_menu.addAction("Reload ELF");
    ctl_->build_recent_menu(elf_menu, reload);
    QMenu* recent = ctl_->recent_menu();
    ASSERT_EQ(elf_menu.actions().front()->menu(), recent);
    const QList<QAction*> actions = recent->actions();
    ASSERT_EQ(actions.size(), 12);  // ten entries, a separator, Clear Recent
    EXPECT_EQ(actions[0]->text(), "&1  fw0.elf");
    EXPECT_EQ(actions[8]->text(), "&9  fw8.elf");
    // The tenth entry gets no digit shortcut, only blanks in its place.
    EXPECT_EQ(actions[9]->text(), "    fw9.elf");
    EXPECT_EQ(actions[0]->toolTip(), "/nowhere/fw0.elf");
    EXPECT_EQ(actions[11]->text(), "Clear Recent");

    BoxAnswers answers;
    ctl_->open_recent_elf("/nowhere/fw3.elf");
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].title, "ELF not found");
    // Ten entries less the one that could not be opened.
    EXPECT_EQ(ctl_->recent_elfs().size(), 9);
    EXPECT_FALSE(ctl_->recent_elfs().contains("/nowhere/fw3.elf"));
    ctl_->clear_recent_elfs();
    EXPECT_FALSE(recent->isEnabled());
}

TEST_F(ElfLoadingTest, ElfInformationRereadsTheFileEachTime) {
    BoxAnswers answers;
    ctl_->on_elf_info();
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].text, "No ELF is loaded.");
    load_with_channels();
    ctl_->on_elf_info();
    EXPECT_EQ(host_.info_path, elf_.toStdString());
    EXPECT_EQ(host_.stale, false);
    EXPECT_EQ(host_.summary_channels, 6);
    // Swaps the file without loading it, so the information now describes a newer file than the
    // loaded one and is reported as stale.
    copy(later_, 20);
    ctl_->on_elf_info();
    EXPECT_EQ(host_.stale, true);
    std::filesystem::remove(elf_.toStdString());
    ctl_->on_elf_info();
    EXPECT_EQ(answers.shown.back().text, "ELF file no longer exists:\n" + elf_);
    ctl_->sync_elf_info_action();
    EXPECT_FALSE(info_.isEnabled());
}

TEST_F(ElfLoadingTest, SymbolsGoToAnExistingInstrumentOnly) {
    load_with_channels();
    ctl_->on_add_symbols_to_instrument({"g_u8"}, "nope");
    EXPECT_TRUE(host_.added_to.isEmpty());
    // Neither name was added as a channel by the setup, so the ids come from
    // ensure_registry_channels, one for each dropped name.
    ctl_->on_symbols_dropped("i1", {"g_u8", "g_u16"});
    EXPECT_EQ(host_.added_to, "i1");
    EXPECT_EQ(host_.added_ids.size(), 2u);
}

}  // namespace
}  // namespace kelvara::ui
