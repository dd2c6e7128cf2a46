// The shipped examples in the real window: the example workspace opens with
// its plot of four variables, and the example capture opened with its
// workspace draws every recorded variable on that plot, in its colour,
// without marking the workspace modified; leaving review returns the same
// members to live mode.
#include "support/event_pump.h"
#include "support/pixel_check.h"
#include "support/test_paths.h"
#include "ui/action_registry.h"
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/main_window/main_window.h"

#include <QAction>
#include <QColor>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <set>

#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using window_fixture::BusSession;
using window_fixture::DialogRecorder;
using window_fixture::quiet_seams;

const QString EXAMPLE_WORKSPACE = QString::fromStdString((kelvara::testing::binary_dir() / "examples/workspaces/kelvara_example.kvws").string());
const QString EXAMPLE_CAPTURE = QString::fromStdString((kelvara::testing::binary_dir() / "examples/captures/kelvara_example.hdf5").string());

TEST(ExamplesEndToEnd, TheExampleWorkspaceOpensAndItsCaptureIsReviewedOnItsPlot) {
    if (!QFileInfo::exists(EXAMPLE_WORKSPACE) || !QFileInfo::exists(EXAMPLE_CAPTURE))
        GTEST_SKIP() << "the examples are not built";
    BusSession session;
    DialogRecorder dialogs;
    MainWindowSeams seams = quiet_seams();
    seams.review.ask_capture_files = [](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{EXAMPLE_CAPTURE};
    };
    MainWindow w(session, nullptr, seams);
    w.resize(1280, 800);
    w.show();

    ASSERT_TRUE(w.open_workspace_path(EXAMPLE_WORKSPACE));
    ASSERT_EQ(w.instruments().size(), 1u);
    const auto& [plot_id, view] = *w.instruments().begin();
    EXPECT_EQ(view.record.title, "Plot 1");
    ASSERT_EQ(view.record.members.size(), 4u);
    EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("kelvara_example"))) << w.windowTitle().toStdString();
    EXPECT_FALSE(w.isWindowModified());
    std::set<std::string> member_ids;
    for (const auto& [id, style] : view.record.members) member_ids.insert(id);

    w.actions().action(QStringLiteral("capture.open_ws"))->trigger();
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return w.is_reviewing(); }));
    EXPECT_TRUE(dialogs.titles.empty()) << dialogs.titles.front().toStdString();
    EXPECT_TRUE(w.windowTitle().contains(QStringLiteral("kelvara_example.hdf5"))) << w.windowTitle().toStdString();
    EXPECT_FALSE(w.isWindowModified());

    // The embedded workspace rebuilt the same plot; every member is drawn.
    ASSERT_EQ(w.instruments().size(), 1u);
    const View& reviewed = w.instruments().begin()->second;
    auto* plot = dynamic_cast<AnalogPlotWidget*>(reviewed.widget.data());
    ASSERT_NE(plot, nullptr);
    ASSERT_TRUE(plot->is_reviewing());
    std::set<std::string> drawn;
    for (const auto& [id, style] : plot->review_styles()) drawn.insert(id.toStdString());
    EXPECT_EQ(drawn, member_ids);

    // Three seconds of sines run across the plot in each member's colour
    // (the curves drawn later cover much of the earlier ones).
    plot->refresh();
    const QImage image = kelvara::testing::grab_image(*plot);
    for (const auto& [id, style] : reviewed.record.members) {
        const QColor colour(QString::fromStdString(style.color));
        EXPECT_GT(kelvara::testing::columns_near(image, colour, 40), image.width() / 4)
            << "curve of " << id << " in " << style.color;
    }

    w.enter_live_plot();
    EXPECT_FALSE(w.is_reviewing());
    EXPECT_FALSE(plot->is_reviewing());
    EXPECT_EQ(plot->channel_ids().size(), 4);
    EXPECT_FALSE(w.windowTitle().contains(QStringLiteral("kelvara_example.hdf5")));
}

}  // namespace
}  // namespace kelvara::ui
