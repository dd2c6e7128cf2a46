// The Help menu's product windows, reached through the window's commands.
#include "ui/dialogs/help/about.h"
#include "ui/dialogs/help/support.h"

#include "ui/chrome/action_registry.h"
#include "ui/main_window/window_fixture.h"

#include <QAction>

#include <filesystem>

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

// Help > Report a Problem opens the window over the main window, with the
// credential the environment gives at that moment.
TEST(HelpCommands, ReportAProblemOpensTheReportWindow) {
    const QByteArray saved = qgetenv(support::SUPPORT_TOKEN_VARIABLE);
    OwnWindow w;
    QAction* action = w->actions().action(QStringLiteral("help.report_problem"));
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(action->toolTip(), QStringLiteral("Send a bug report or feature request"));
    struct Seen {
        QString title;
        SupportDialog::Face face;
        QWidget* parent;
        std::optional<std::filesystem::path> archive;
    };
    std::vector<Seen> seen;
    ScopedModalHooks hooks(ModalHooks{[&](QDialog& dialog) {
                                          auto* report = qobject_cast<SupportDialog*>(&dialog);
                                          if (report == nullptr) return 0;
                                          std::optional<std::filesystem::path> archive;
                                          if (report->archive()) archive = report->archive()->path;
                                          seen.push_back({report->windowTitle(), report->face(),
                                                          report->parentWidget(), archive});
                                          return 0;
                                      },
                                      {}, {}, {}, {}});
    qunsetenv(support::SUPPORT_TOKEN_VARIABLE);
    action->trigger();
    qputenv(support::SUPPORT_TOKEN_VARIABLE, "help-menu-token");
    action->trigger();
    if (saved.isNull()) qunsetenv(support::SUPPORT_TOKEN_VARIABLE);
    else qputenv(support::SUPPORT_TOKEN_VARIABLE, saved);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].title, QStringLiteral("Report a Problem"));
    EXPECT_EQ(seen[0].face, SupportDialog::Face::NoCredential);
    EXPECT_EQ(seen[0].parent, w.window.get());
    EXPECT_EQ(seen[1].face, SupportDialog::Face::Form);
    // The window's archive (when this machine could build one) is gone with it.
    if (seen[1].archive) {
        EXPECT_FALSE(std::filesystem::exists(*seen[1].archive));
    }
}

}  // namespace
}  // namespace kelvara::ui
