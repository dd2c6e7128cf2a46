// The Help menu's product windows, reached through the window's commands.
#include "ui/dialogs/about.h"

#include "ui/action_registry.h"
#include "ui/main_window/window_fixture.h"

#include <QAction>

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

using window_fixture::DialogRecorder;
using window_fixture::OwnWindow;

TEST(HelpCommands, OpenTheAboutAndUpdateWindowsOverTheMainWindow) {
    OwnWindow w;
    DialogRecorder dialogs;
    w->actions().action(QStringLiteral("help.about"))->trigger();
    // The test build names no release document: the window says it cannot check.
    w->actions().action(QStringLiteral("help.check_updates"))->trigger();
    EXPECT_EQ(dialogs.titles, (std::vector<QString>{"About Kelvara", "Unable to check for updates"}));
    // Nor does it name a web site, so there is no manual to open.
    EXPECT_TRUE(DOCUMENTATION_URL.isEmpty());
    EXPECT_FALSE(w->actions().action(QStringLiteral("help.manual"))->isEnabled());
}

}  // namespace
}  // namespace kelvara::ui
