// The capture-folders part on a host the test controls: which capture is the
// current one, and when the last run's capture may be read for a calculated
// curve (never while the writer holds it, never during a review).
#include "ui/main_window/capture/capture_folders.h"

#include "core/variables/channel_registry.h"
#include "support/temp_dir.h"
#include "ui/dashboard/widgets/instrument_widget.h"

#include <QWidget>

#include <gtest/gtest.h>

#include "review_fixture.h"

namespace kelvara::ui {
namespace {

namespace fs = std::filesystem;

// Checks which file counts as the current capture, and when a calculated curve may be recomputed
// from the last run's file. The host's overrides hand back its public fields or a fixed answer, so
// a test moves it between live, writing and reviewing by assigning `reviewed`, `last` and
// `writing`. A probe widget placed in `views` notes the histories that reach it. Both tests build
// one CaptureFolders and change the host between cases, so they rely on the host being asked again
// at each call.
class FakeCaptureFoldersHost : public CaptureFoldersHost {
public:
    QWidget* dialog_parent() override { return &parent; }
    ChannelRegistry* registry() override { return &channels; }
    const OrderedMap<std::string, View>& instruments() const override { return views; }
    std::optional<QString> workspace_path() const override { return std::nullopt; }
    bool save_workspace() override { return false; }
    QStringList reviewed_capture_paths() const override { return reviewed; }
    // Derived from the path list, so the two answers cannot disagree: one reviewed path means
    // reviewing, an empty list means live.
    bool is_reviewing() const override { return !reviewed.isEmpty(); }
    std::optional<QString> last_capture_path() const override { return last; }
    bool writing_capture() const override { return writing; }

    QWidget parent;
    ChannelRegistry channels{0};
    OrderedMap<std::string, View> views;
    QStringList reviewed;
    std::optional<QString> last;
    bool writing = false;
};

// A live curve that records the history it is handed.
class ReplaceProbe : public review_fixture::QuietInstrument, public HistoryReplace {
public:
    void replace_history(const QString& id, const Samples& t, const Samples&) override {
        // Keeps the sample count per curve id; a second call for the same id overwrites the first.
        replaced[id] = t->size();
    }
    std::map<QString, size_t> replaced;
};

TEST(CaptureFoldersPart, TheCurrentCaptureIsTheFirstReviewedFileElseTheLastRunsOwn) {
    struct Case {
        const char* name;
        QStringList reviewed;
        std::optional<QString> last;
        std::optional<QString> expected;
    };
    // An empty `QString()` and `std::nullopt` are different inputs with the same result: a path
    // that is present but empty must not pass as a capture. In the first row both sources are set,
    // which shows that the reviewed file wins.
    const std::vector<Case> cases = {
        {"reviewing two files", {"/r/a.hdf5", "/r/b.hdf5"}, QString("/c/last.hdf5"), QString("/r/a.hdf5")},
        {"live after a run", {}, QString("/c/last.hdf5"), QString("/c/last.hdf5")},
        {"the session names an empty path", {}, QString(), std::nullopt},
        {"no run yet", {}, std::nullopt, std::nullopt},
    };
    FakeCaptureFoldersHost host;
    // Qualified: the window tests' fixture of this name would hide the class.
    ui::CaptureFolders folders(host, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.reviewed = c.reviewed;
        host.last = c.last;
        EXPECT_EQ(folders.current_capture_path(), c.expected);
    }
}

TEST(CaptureFoldersPart, CalculatedCurvesAreRecomputedOnlyWhileLiveWithTheWriterDone) {
    kelvara::testing::TempDir dir;
    const fs::path file = dir.file("last.hdf5");
    review_fixture::write_test_capture(file, {{"speed", 50}});
    FakeCaptureFoldersHost host;
    int next_address = 0;
    const std::string speed = review_fixture::add_word_variable(host.channels, "speed", next_address);
    const std::string twice = review_fixture::add_doubled(host.channels, "twice", speed);
    auto* probe = new ReplaceProbe;
    // The host's widget becomes the probe's parent and deletes it, so the test never does.
    probe->setParent(&host.parent);
    View view;
    view.widget = probe;
    // The plot holds `twice` alone, not the `speed` it is computed from.
    view.record.members.insert_or_assign(twice, ViewStyle{});
    host.views.insert_or_assign("plot", std::move(view));
    host.last = QString::fromStdString(file.string());
    ui::CaptureFolders folders(host, {});

    struct Case {
        const char* name;
        bool writing;
        QStringList reviewed;
        bool recomputed;
    };
    const std::vector<Case> cases = {
        {"live, stopped", false, {}, true},
        {"a run holds the file", true, {}, false},
        {"reviewing another capture", false, {QStringLiteral("/r/other.hdf5")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.writing = c.writing;
        host.reviewed = c.reviewed;
        // The first case leaves an entry behind; without clearing it, the two cases that expect no
        // recompute would find it and fail.
        probe->replaced.clear();
        folders.redraw_calc_live(twice);
        EXPECT_EQ(probe->replaced.contains(QString::fromStdString(twice)), c.recomputed);
        if (c.recomputed) {
            // The file holds 50 samples of `speed`, and doubling gives one value per sample, so 50
            // points arrive.
            EXPECT_EQ(probe->replaced.at(QString::fromStdString(twice)), 50u);
        }
    }
}

}  // namespace
}  // namespace kelvara::ui
