// The shipped examples in the real window: the example workspace opens with
// its instruments, and the example capture opened with its workspace draws
// every recorded variable on "Plot 1", in its colour, without marking the
// workspace modified; the capture is long enough that its first view is
// reduced and zooming into it reads finer samples from the file; leaving
// review returns the same members to live mode.
#include "support/event_pump.h"
#include "support/pixel_check.h"
#include "support/test_paths.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dialogs/variables/value_aliases.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/variables/variable_registry.h"

#include <QAction>
#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QTableWidget>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "menu_instruments.h"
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
    ASSERT_EQ(w.instruments().size(), 6u);
    const auto plot_1 = [&]() -> const View& {
        for (const auto& [id, view] : w.instruments())
            if (view.record.title == "Plot 1") return view;
        throw std::runtime_error("no Plot 1");
    };
    ASSERT_EQ(plot_1().record.members.size(), 4u);
    EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("kelvara_example"))) << w.windowTitle().toStdString();
    EXPECT_FALSE(w.isWindowModified());
    std::set<std::string> member_ids;
    for (const auto& [id, style] : plot_1().record.members) member_ids.insert(id);

    w.actions().action(QStringLiteral("capture.open_ws"))->trigger();
    // Minutes of samples: reading them in a sanitizer build on a busy
    // machine takes a while.
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return w.is_reviewing(); }, std::chrono::seconds(90)));
    EXPECT_TRUE(dialogs.titles.empty()) << dialogs.titles.front().toStdString();
    EXPECT_TRUE(w.windowTitle().contains(QStringLiteral("kelvara_example.hdf5"))) << w.windowTitle().toStdString();
    EXPECT_FALSE(w.isWindowModified());

    // The embedded workspace rebuilt the same plot; every member is drawn.
    ASSERT_EQ(w.instruments().size(), 6u);
    const View& reviewed = plot_1();
    auto* plot = dynamic_cast<AnalogPlotWidget*>(reviewed.widget.data());
    ASSERT_NE(plot, nullptr);
    ASSERT_TRUE(plot->is_reviewing());
    std::set<std::string> drawn;
    for (const auto& [id, style] : plot->review_styles()) drawn.insert(id.toStdString());
    EXPECT_EQ(drawn, member_ids);

    // Minutes of the run across the plot, each member in its colour (the
    // set-point is dashed, so the amplitude settling on it shows between
    // the dashes; curves drawn later cover much of the earlier ones).
    plot->refresh();
    const QImage image = kelvara::testing::grab_image(*plot);
    for (const auto& [id, style] : reviewed.record.members) {
        const QColor colour(QString::fromStdString(style.color));
        EXPECT_GT(kelvara::testing::columns_near(image, colour, 40), image.width() / 4)
            << "curve of " << id << " in " << style.color;
    }

    // The first view is reduced; ten seconds in the middle read every
    // sample of that window from the file.
    for (const auto& id : member_ids) {
        const auto meta = plot->review_meta(QString::fromStdString(id));
        ASSERT_TRUE(meta);
        EXPECT_TRUE(meta->decimated) << id;
        EXPECT_FALSE(plot->detail_window(QString::fromStdString(id))) << id;
    }
    const auto [lo, hi] = plot->x_range();
    const double middle = (lo + hi) / 2.0;
    plot->set_x_range(middle - 5.0, middle + 5.0);
    ASSERT_TRUE(kelvara::testing::pump_until([&] {
        return std::all_of(member_ids.begin(), member_ids.end(), [&](const std::string& id) {
            return plot->detail_window(QString::fromStdString(id)).has_value();
        });
    })) << "a zoom into the reduced capture reads its finer samples";

    w.enter_live_plot();
    EXPECT_FALSE(w.is_reviewing());
    EXPECT_FALSE(plot->is_reviewing());
    EXPECT_EQ(plot->channel_ids().size(), 4);
    EXPECT_FALSE(w.windowTitle().contains(QStringLiteral("kelvara_example.hdf5")));
    // Back to live (as Start does) changes nothing the workspace stores.
    EXPECT_FALSE(w.isWindowModified());
}

TEST(ExamplesEndToEnd, TheExampleWorkspaceKeepsItsStateNamesAndStartsItsDigitalRows) {
    if (!QFileInfo::exists(EXAMPLE_WORKSPACE)) GTEST_SKIP() << "the examples are not built";
    BusSession session;
    MainWindow w(session, nullptr, quiet_seams());
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(w.open_workspace_path(EXAMPLE_WORKSPACE));
    ChannelRegistry& registry = *session.ensure_registry(0);
    std::map<std::string, std::string> ids;  // qualified name to channel id
    for (const ChannelPtr& ch : registry.channels()) ids[ch->qualified_name] = ch->id;

    // Variable > Edit Value Aliases… on demo.state lists the five states.
    w.variables_panel()->tree()->clearSelection();
    w.variables_panel()->row(QString::fromStdString(ids.at("demo.state")))->setSelected(true);
    std::vector<std::vector<QString>> rows;
    {
        ScopedModalHooks hooks(ModalHooks{[&](QDialog& dialog) {
                                              auto* aliases = qobject_cast<ValueAliasDialog*>(&dialog);
                                              if (!aliases) return 0;
                                              QTableWidget* table = aliases->table();
                                              for (int r = 0; r < table->rowCount(); ++r) {
                                                  rows.push_back({table->item(r, 0)->text(), table->item(r, 1)->text(),
                                                                  table->item(r, 2)->text()});
                                              }
                                              return 0;
                                          },
                                          {}, {}, {}, {}});
        QMenu* variable = menu_instruments::top_menu(w, QStringLiteral("&Variable"));
        ASSERT_NE(variable, nullptr);
        emit variable->aboutToShow();  // the menu follows the selection as it opens
        QAction* edit = w.actions().action(QStringLiteral("var.edit_value_aliases"));
        ASSERT_TRUE(edit->isEnabled());
        edit->trigger();
    }
    const std::vector<std::vector<QString>> states{{"-1", "STATE_FAULT", "DWARF"},
                                                   {"0", "STATE_IDLE", "DWARF"},
                                                   {"1", "STATE_STARTING", "DWARF"},
                                                   {"2", "STATE_RUNNING", "DWARF"},
                                                   {"3", "STATE_STOPPING", "DWARF"}};
    EXPECT_EQ(rows, states);

    // Digital 1: the state machine as named states, the 2-bit quadrant as
    // numbers, single bits as boolean lines.
    DigitalPlotWidget* digital = nullptr;
    for (const auto& [id, view] : w.instruments())
        if (view.record.title == "Digital 1") digital = qobject_cast<DigitalPlotWidget*>(view.widget.data());
    ASSERT_NE(digital, nullptr);
    const auto config = [&](const char* name) { return digital->digital_config_for(QString::fromStdString(ids.at(name))); };
    EXPECT_EQ(config("demo.state"), (DigitalMemberConfig{DigitalRepresentation::STATE, DigitalDisplayMode::TEXT}));
    EXPECT_EQ(config("demo.status.quadrant"),
              (DigitalMemberConfig{DigitalRepresentation::NUMERIC, DigitalDisplayMode::NUMERIC}));
    for (const char* bit : {"demo.status.heartbeat", "demo.status.pwm", "demo.status.overload"})
        EXPECT_EQ(config(bit), DigitalMemberConfig{}) << bit;
    EXPECT_EQ(digital->segment_text(ids.at("demo.state"), -1.0), "STATE_FAULT");
    EXPECT_EQ(digital->segment_text(ids.at("demo.state"), 2.0), "STATE_RUNNING");
    EXPECT_FALSE(w.isWindowModified()) << "starting the rows is no edit of the user's";
}

}  // namespace
}  // namespace kelvara::ui
