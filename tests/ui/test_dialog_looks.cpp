// The Preferences and colour-scheme dialogs as the user sees them in both
// built-in schemes: the title bar and frame follow the scheme. With
// KELVARA_SCREENSHOT_DIR set the grabs are also written there as PNG files
// for a look by eye (run under a real display server such as Xvfb).
#include "support/isolated_settings.h"
#include "support/pixel_check.h"
#include "ui/dialogs/color_scheme_dialog.h"
#include "ui/dialogs/preferences_dialog.h"
#include "ui/dialogs/shortcuts.h"
#include "ui/theme_manager.h"
#include "ui/window_chrome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace kelvara::ui {
namespace {

using kelvara::testing::grab_image;
using kelvara::testing::pixel_near;

void save_if_asked(const QImage& image, const QString& name) {
    const char* dir = std::getenv("KELVARA_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    EXPECT_TRUE(image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png")));
}

void check_frame(QDialog& dialog, const Theme& theme, const QString& name) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(50);
    const QImage image = grab_image(dialog);
    save_if_asked(image, name);
    const int w = image.width();
    const int h = image.height();
    EXPECT_TRUE(pixel_near(image, {w / 3, DialogTitleBar::HEIGHT / 2 + 1}, QColor(theme.instrument_header))) << name.toStdString();
    EXPECT_TRUE(pixel_near(image, {0, h / 2}, QColor(theme.instrument_border))) << name.toStdString();
    EXPECT_TRUE(pixel_near(image, {w - 1, h - 1}, QColor(theme.instrument_border))) << name.toStdString();
    // The caption glyph is drawn in the header text colour.
    DialogTitleBar* bar = dialog_chrome(&dialog)->title_bar();
    const QRect close = bar->close_button()->geometry().translated(bar->mapTo(&dialog, QPoint(0, 0)));
    EXPECT_TRUE(kelvara::testing::any_pixel_near(image, close, QColor(theme.instrument_header_text), 40))
        << name.toStdString();
}

TEST(DialogLooks, PreferencesAndColourSchemeFollowBothSchemes) {
    kelvara::testing::IsolatedSettings fresh;
    for (const QString scheme : {"Light", "Dark"}) {
        theme_manager().set_theme(scheme);
        const Theme theme = current_theme();
        {
            PreferencesDialog dialog(load_preferences());
            check_frame(dialog, theme, "preferences_" + scheme.toLower());
        }
        {
            auto dialog = std::make_unique<ColorSchemeDialog>(theme, nullptr, true);
            check_frame(*dialog, theme, "color_scheme_" + scheme.toLower());
            if (auto* scroll = dialog->findChild<QScrollArea*>()) {
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                save_if_asked(grab_image(*dialog), "color_scheme_" + scheme.toLower() + "_end");
            }
            dialog->reject();
        }
        {
            QMainWindow window;
            window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
            window.setWindowTitle("Kelvara \u2014 bench.kvw[*]");
            window.setWindowModified(true);
            auto* bar = new AppTitleBar(&window);
            window.setMenuWidget(bar);
            window.setCentralWidget(new QWidget);
            window.resize(520, 120);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            const QImage image = grab_image(window);
            save_if_asked(image, "main_titlebar_" + scheme.toLower());
            EXPECT_TRUE(pixel_near(image, {200, AppTitleBar::HEIGHT / 2}, QColor(theme.instrument_header)));
            const QRect min_rect = bar->min_button()->geometry();
            EXPECT_TRUE(kelvara::testing::any_pixel_near(image, min_rect, QColor(theme.instrument_header_text), 90));
        }
        {
            ShortcutsDialog dialog({{"file.open", "Open Workspace", "Ctrl+O", "", "File"},
                                    {"file.save_as", "Save Workspace As", "Ctrl+Shift+S", "", "File"},
                                    {"acq.start", "Start", "F5", "", "Acquisition"}});
            check_frame(dialog, theme, "shortcuts_" + scheme.toLower());
        }
    }
}

}  // namespace
}  // namespace kelvara::ui
