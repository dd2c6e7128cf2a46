// The capture-review part on a host the test controls: what happens when
// the window changes under a review (an instrument removed while its detail
// read is in flight) or refuses a step (an embedded workspace it cannot
// apply), which a real window does not let a test arrange.
#include "ui/main_window/capture/capture_review.h"

#include "core/variables/channel_registry.h"
#include "core/workspace/workspace.h"
#include "services/review/capture_loader.h"
#include "support/event_pump.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

#include "review_fixture.h"
#include "window_fixture.h"

namespace kelvara::ui {
namespace {

namespace fs = std::filesystem;
using review_fixture::ReviewProbe;
using review_fixture::write_test_capture;

// A window stand-in: a registry, instruments the test edits, and a record of
// what the part asked.
class FakeCaptureReviewHost : public CaptureReviewHost {
public:
    QWidget* dialog_parent() override { return &parent; }
    // Never null here: registry() and ensure_registry() hand out the same object, so the part has
    // a registry from the start.
    ChannelRegistry* registry() override { return &channels; }
    ChannelRegistry& ensure_registry() override { return channels; }
    const OrderedMap<std::string, View>& instruments() const override { return views; }
    void run_quietly(const std::function<void()>& edits) override { edits(); }
    void capture_variables_added(ChannelRegistry&) override {}
    bool confirm_replace_workspace() override { return true; }
    void apply_capture_workspace(const Workspace&, const QString&, const UlveroImport*) override {
        // Counted before the throw, so a refused workspace still shows as one attempt. With
        // apply_error empty the call succeeds.
        ++applies;
        if (!apply_error.empty()) throw std::runtime_error(apply_error);
    }
    void recompute_dependencies() override {}
    void update_title() override {}
    QString capture_browse_dir() const override { return {}; }
    void reload_live() override {}

    // A plot showing `members`, its detail requests wired to `review` (the class
    // goes qualified: the window tests' fixture of its name would hide it).
    ReviewProbe* add_plot(ui::CaptureReview& review, const std::string& id, const std::vector<std::string>& members) {
        // The view goes into the map before connect_detail is called, because that call gets only
        // the id. The probe's parent is the host's widget, so the probe outlives its entry in the
        // map.
        View view;
        view.record.id = id;
        view.record.kind = "plot";
        auto* probe = new ReviewProbe;
        probe->setParent(&parent);
        view.widget = probe;
        for (const std::string& member : members) view.record.members.insert_or_assign(member, ViewStyle{});
        views.insert_or_assign(id, std::move(view));
        review.connect_detail(id);
        return probe;
    }

    QWidget parent;
    ChannelRegistry channels{0};
    OrderedMap<std::string, View> views;
    std::string apply_error;
    int applies = 0;
};

class CaptureReviewPart : public ::testing::Test {
protected:
    CaptureReviewPart() {
        CaptureReviewSeams seams;
        // Reads file_ when the part asks, not when the fixture is built, so a test sets file_
        // first and then opens the capture.
        seams.ask_capture_files = [this](QWidget*, const QString&, const QString&, const QString&) {
            return QStringList{QString::fromStdString(file_.string())};
        };
        review_ = std::make_unique<ui::CaptureReview>(host_, seams);
    }
    ~CaptureReviewPart() override {
        // The part goes first, while the host it refers to still exists. The predicate never
        // holds, so the pump then runs its full 50 ms, giving events still queued a chance to be
        // delivered before the host and the temporary directory are destroyed.
        review_.reset();
        kelvara::testing::pump_until([] { return false; }, std::chrono::milliseconds(50));
    }
    std::string variable(const std::string& name) {
        return review_fixture::add_word_variable(host_.channels, name, next_address_);
    }
    void wait_for_load() {
        // A failed ASSERT leaves only this helper, not the calling test, so the tests check
        // is_reviewing() themselves.
        ASSERT_TRUE(kelvara::testing::pump_until([this] { return !review_->loading(); }));
    }

    // Members are destroyed in reverse order: review_ has to stay below host_, and dir_ at the top
    // outlives the members that may still use its files.
    kelvara::testing::TempDir dir_;
    window_fixture::DialogRecorder dialogs_;
    FakeCaptureReviewHost host_;
    fs::path file_;
    std::unique_ptr<ui::CaptureReview> review_;
    int next_address_ = 0;
};

TEST_F(CaptureReviewPart, AnAnswerForAnInstrumentRemovedMeanwhileGoesNowhere) {
    file_ = dir_.file("detail.hdf5");
    write_test_capture(file_, {{"speed", 1000}});
    const std::string speed = variable("speed");
    ReviewProbe* probe = host_.add_plot(*review_, "first", {speed});
    ReviewProbe* other = host_.add_plot(*review_, "second", {speed});
    review_->on_open_capture();
    wait_for_load();
    ASSERT_TRUE(review_->is_reviewing());
    const QString id = QString::fromStdString(speed);
    emit probe->review_detail_requested(id, 0.995, 2.005, 0);
    // Waiting for the first plot's answer shows that requests are served at all; without it,
    // silence from the second plot would prove nothing.
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !probe->details.empty(); }));

    // The request is sent while the instrument exists, and the view is erased before events are
    // pumped again, so an answer delivered through the event loop meets a missing view. The probe
    // itself survives, which lets the test read its details afterwards.
    emit other->review_detail_requested(id, 0.0, 1.0, 0);
    host_.views.erase("second");
    kelvara::testing::pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(other->details.empty());
    // Still the one answer from before: both plots show the same variable, and the late answer
    // must not land on the other plot.
    EXPECT_EQ(probe->details.size(), 1u);
}

TEST_F(CaptureReviewPart, AnEmbeddedWorkspaceTheWindowCannotApplyIsLoggedAndTheCaptureStillDrawn) {
    file_ = dir_.file("embedded.hdf5");
    write_test_capture(file_, {{"speed", 40}}, 1'700'000'000.0, Workspace{}.to_json());
    const std::string speed = variable("speed");
    ReviewProbe* probe = host_.add_plot(*review_, "plot", {speed});
    // Makes the host throw when it is asked to apply the embedded workspace, so the refusal comes
    // from the window and not from reading the file.
    host_.apply_error = "the dashboards could not be rebuilt";
    kelvara::testing::LogCapture logs;

    review_->on_open_capture_ws();
    wait_for_load();

    EXPECT_EQ(host_.applies, 1);
    EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Error,
                              "Failed to apply embedded workspace: the dashboards could not be rebuilt"));
    EXPECT_TRUE(dialogs_.titles.empty());
    ASSERT_TRUE(review_->is_reviewing());
    EXPECT_EQ(probe->drawn_ids(), QStringList{QString::fromStdString(speed)});
}

}  // namespace
}  // namespace kelvara::ui
