#pragma once
// What the tests driven by real X input share: the skip when there is no X
// display or no xdotool, the window shown on its default layout, and points
// written as xdotool arguments.
#include <QGuiApplication>
#include <QPoint>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include "window_fixture.h"

// Declares `name` as the path of xdotool, or skips the test (no X display, or
// no xdotool).
#define KELVARA_REQUIRE_REAL_X(name)                                                               \
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {                                \
        GTEST_SKIP() << "needs an X display (the ui.real_x ctest entry starts one)";               \
    }                                                                                              \
    const QString name = QStandardPaths::findExecutable(QStringLiteral("xdotool"));                \
    if (name.isEmpty()) GTEST_SKIP() << "xdotool is not installed"

namespace kelvara::ui::real_x {

// A point as two xdotool arguments.
inline QStringList xy(QPoint p) { return {QString::number(p.x()), QString::number(p.y())}; }

// Shows the window at that size on the default layout; false when it never
// got exposed.
inline bool show_on_default_layout(window_fixture::OwnWindow& w, QSize size) {
    w->resize(size);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.window.get())) return false;
    w->on_reset_layout();
    return true;
}

}  // namespace kelvara::ui::real_x
