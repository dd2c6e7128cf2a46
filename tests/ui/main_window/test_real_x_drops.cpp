// A variable dragged from the Variables panel onto a plot through a real X
// server, as a user drags it: the press, the moves and the release come from
// the server's test extension (xdotool), the toolkit runs its own drag and
// the plot's drop reaches the window. Runs on an X display (the Xvfb-backed
// ctest entry provides one); skipped elsewhere.
#include "support/event_pump.h"
#include "ui/panels/variables/variable_registry.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using namespace std::chrono_literals;

TEST(RealXVariableDrops, AVariableDraggedOntoThePlotBecomesItsMember) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs an X display (the ui.real_x ctest entry starts one)";
    }
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed";

    window_fixture::OwnWindow w;
    DetachedChannelSpec spec;
    spec.qualified_name = "motor/speed";
    spec.address = 0x20000000;
    spec.size_bytes = 4;
    spec.type = SymbolType::UINT32;
    const std::string id = w.registry().add_channel_detached(spec)->id;
    w->announce_registry_change();
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    w->on_reset_layout();
    w->variables_panel()->show();
    w->variables_panel()->raise();
    QTest::qWait(300);

    RegistryTree* tree = w->variables_panel()->tree();
    QTreeWidgetItem* row = w->variables_panel()->row(QString::fromStdString(id));
    ASSERT_NE(row, nullptr);
    tree->scrollToItem(row);
    const QRect rect = tree->visualItemRect(row);
    const QPoint from = tree->viewport()->mapToGlobal(QPoint(rect.left() + 30, rect.center().y()));
    QWidget* plot = w->instruments().begin()->second.widget;
    const QPoint to = plot->mapToGlobal(plot->rect().center());

    // One xdotool run with pauses, so the toolkit's drag loop runs meanwhile.
    const auto xy = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
    QStringList args{"mousemove", "--sync"};
    args << xy(from) << "mousedown" << "1" << "sleep" << "0.3" << "mousemove" << xy(from + QPoint(25, 0)) << "sleep"
         << "0.3" << "mousemove" << xy(to) << "sleep" << "0.4" << "mousemove" << xy(to + QPoint(6, 6)) << "sleep"
         << "0.4" << "mouseup" << "1";
    QProcess drag;
    drag.start(xdotool, args);
    ASSERT_TRUE(drag.waitForStarted());
    const auto& members = w->instruments().begin()->second.record.members;
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return members.contains(id); }, 10s))
        << "the dropped variable is on the plot";
    kelvara::testing::pump_until([&] { return drag.state() == QProcess::NotRunning; }, 5s);
    w->close();
}

}  // namespace
}  // namespace kelvara::ui
