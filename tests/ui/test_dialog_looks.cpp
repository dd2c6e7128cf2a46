// The Preferences and colour-scheme dialogs as the user sees them in both
// built-in schemes: the title bar and frame follow the scheme. With
// KELVARA_SCREENSHOT_DIR set the grabs are also written there as PNG files
// for a look by eye (run under a real display server such as Xvfb).
#include "core/registry_fixtures.h"
#include "core/variables/channel_registry.h"
#include "support/isolated_settings.h"
#include "support/pixel_check.h"
#include "ui/chrome/window_chrome.h"
#include "ui/dialogs/common/editor_lines.h"
#include "ui/dialogs/help/shortcuts.h"
#include "ui/dialogs/preferences/color_scheme_dialog.h"
#include "ui/dialogs/preferences/preferences_dialog.h"
#include "ui/dialogs/variables/calc_stage_row.h"
#include "ui/dialogs/variables/calc_variable.h"
#include "ui/dialogs/variables/expression_edit.h"
#include "ui/theme/color_math.h"
#include "ui/theme/theme_manager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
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

// Does nothing when the variable is unset or empty, so an ordinary run writes no files. The folder
// is created if needed, and a picture that cannot be saved fails the test.
void save_if_asked(const QImage& image, const QString& name) {
    const char* dir = std::getenv("KELVARA_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    EXPECT_TRUE(image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png")));
}

// Shows the dialog, grabs it and compares single pixels with the scheme's colours. The assertion
// on exposure ends only this helper, so the caller goes on with its next step after a failure.
void check_frame(QDialog& dialog, const Theme& theme, const QString& name) {
    dialog.show();
    // A grab before the window is exposed could miss its final layout. The short wait after it
    // lets pending layout and paint events run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(50);
    const QImage image = grab_image(dialog);
    save_if_asked(image, name);
    const int w = image.width();
    const int h = image.height();
    // A third of the way across and just below the middle of the bar. The point must fall on bare
    // background, so a title or icon that reached this far would fail the check.
    EXPECT_TRUE(pixel_near(image, {w / 3, DialogTitleBar::HEIGHT / 2 + 1}, QColor(theme.instrument_header))) << name.toStdString();
    // The frame line stands out from the window's own background, so stacked
    // windows keep their edges.
    const QColor frame = dialog_frame_color(theme);
    // Three points cover all four sides: the middle of the left edge, the bottom right corner for
    // both the right and the bottom edge, and the middle of the top. The corner point also means
    // that the frame has to be square there.
    EXPECT_TRUE(pixel_near(image, {0, h / 2}, frame)) << name.toStdString();
    EXPECT_TRUE(pixel_near(image, {w - 1, h - 1}, frame)) << name.toStdString();
    EXPECT_TRUE(pixel_near(image, {w / 2, 0}, frame)) << name.toStdString();
    // Measures the contrast between pixels as painted, where the test of the built-in schemes
    // below works on the computed colours alone.
    EXPECT_GE(contrast_ratio(image.pixelColor(0, h / 2), image.pixelColor(w / 3, DialogTitleBar::HEIGHT / 2 + 1)),
              MIN_EDGE_CONTRAST)
        << name.toStdString();
    // The caption glyph is drawn in the header text colour.
    DialogTitleBar* bar = dialog_chrome(&dialog)->title_bar();
    // geometry() is relative to the button's parent, so the offset of the bar within the dialog is
    // added to get the coordinates used by the grab.
    const QRect close = bar->close_button()->geometry().translated(bar->mapTo(&dialog, QPoint(0, 0)));
    // One matching pixel anywhere in the button is enough, since the glyph covers only part of it.
    // The tolerance leaves room for smoothed edges that blend into the bar.
    EXPECT_TRUE(kelvara::testing::any_pixel_near(image, close, QColor(theme.instrument_header_text), 40))
        << name.toStdString();
}

// Every built-in scheme gives a dialog's frame an edge that can be seen
// against the window background, and leaves a border that already stands
// out as the scheme has it.
TEST(DialogLooks, TheDialogFrameStandsOutInEveryBuiltInScheme) {
    // The frame lies between the title bar on one side and the window's body or another window on
    // the other, so it has to stand out from the header colour as well as from the background.
    for (const Theme& theme : THEMES) {
        EXPECT_GE(contrast_ratio(dialog_frame_color(theme), QColor(theme.background)), MIN_EDGE_CONTRAST)
            << theme.name.toStdString();
        EXPECT_GE(contrast_ratio(dialog_frame_color(theme), QColor(theme.instrument_header)), MIN_EDGE_CONTRAST)
            << theme.name.toStdString();
    }
    // The counterpart of the loop above: dark grey already contrasts enough with the light scheme,
    // so the colour must come back unchanged instead of being adjusted.
    Theme custom = LIGHT_THEME;
    custom.instrument_border = QStringLiteral("#404040");
    EXPECT_EQ(dialog_frame_color(custom), QColor("#404040"));
}

TEST(DialogLooks, PreferencesAndColourSchemeFollowBothSchemes) {
    kelvara::testing::IsolatedSettings fresh;
    for (const QString scheme : {"Light", "Dark"}) {
        theme_manager().set_theme(scheme);
        // A copy, so the colours compared below stay those of the scheme that was just set.
        const Theme theme = current_theme();
        {
            PreferencesDialog dialog(load_preferences());
            check_frame(dialog, theme, "preferences_" + scheme.toLower());
        }
        {
            auto dialog = std::make_unique<ColorSchemeDialog>(theme, nullptr, true);
            check_frame(*dialog, theme, "color_scheme_" + scheme.toLower());
            // The dialog's content is longer than its view, so a second picture shows the lower
            // end. This part checks no pixels and is skipped if there is no scroll area.
            if (auto* scroll = dialog->findChild<QScrollArea*>()) {
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                save_if_asked(grab_image(*dialog), "color_scheme_" + scheme.toLower() + "_end");
            }
            dialog->reject();
        }
        {
            QMainWindow window;
            // The system's frame is switched off because AppTitleBar draws the title bar itself.
            window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
            // Qt treats [*] in a window title as the place of the modified mark, shown only while
            // setWindowModified() is true. Both are set so that the picture includes the mark.
            window.setWindowTitle("Kelvara \u2014 bench.kvw[*]");
            window.setWindowModified(true);
            auto* bar = new AppTitleBar(&window);
            // The menu widget sits at the very top of a main window. The checks below rely on
            // that, as they use the bar's own coordinates directly as positions in the grab.
            window.setMenuWidget(bar);
            window.setCentralWidget(new QWidget);
            window.resize(520, 120);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            const QImage image = grab_image(window);
            save_if_asked(image, "main_titlebar_" + scheme.toLower());
            // The window is 520 wide, and 200 has to fall on bare bar between the title and the
            // buttons.
            EXPECT_TRUE(pixel_near(image, {200, AppTitleBar::HEIGHT / 2}, QColor(theme.instrument_header)));
            const QRect min_rect = bar->min_button()->geometry();
            EXPECT_TRUE(kelvara::testing::any_pixel_near(image, min_rect, QColor(theme.instrument_header_text), 90));
        }
        {
            ChannelRegistry registry(0);
            // The names cover a plain identifier, one with a dot, and one with a comma, a slash
            // and letters outside ASCII, so the dialog has to cope with all of them when it is
            // drawn.
            kelvara::testing::restore_channel(registry, "v", "Battery_Voltage", 0x20000000);
            kelvara::testing::restore_channel(registry, "c", "g_test.counter", 0x20000004);
            kelvara::testing::restore_channel(registry, "w", "mpu_data.\u03c9_z,\u00b0/s", 0x20000008);
            registry.add_constant_channel("gain", 2.0);
            // The expression mixes a plain name, a constant, a quoted-style reference with an
            // index of -1 and one name that does not exist. Everything but "nope" resolves, so the
            // error line checked below must name that one alone.
            CalcVariableDialog dialog(registry, nullptr, nullptr,
                                      QStringLiteral("Battery_Voltage * gain - @g_test.counter[-1] + nope"),
                                      QStringLiteral("Battery_Voltage_calc"));
            dialog.add_stage("lowpass");
            dialog.add_stage("convert");
            // Resized after the stages are added, so that the size hint already includes their
            // rows.
            dialog.resize(640, dialog.sizeHint().height());
            check_frame(dialog, theme, "calc_variable_" + scheme.toLower());
            // Grabbed again because check_frame() keeps its picture to itself. The dialog is still
            // open, so it shows the same state.
            const QImage image = grab_image(dialog);
            QLabel* error = dialog.error_line();
            ASSERT_EQ(error->text(), "Unknown variable(s): nope");
            // rect() starts at the label's own corner, and mapTo() moves it to where the label
            // sits in the dialog and thus in the picture.
            const QRect where = error->rect().translated(error->mapTo(&dialog, QPoint(0, 0)));
            // The expected colour comes from text_color_of(), which suits it to the scheme's
            // background, so comparing with a fixed red would not do for both schemes.
            EXPECT_TRUE(kelvara::testing::any_pixel_near(image, where, text_color_of(theme, "error"), 60))
                << "the error line, in the error colour as it reads on the background";
        }
        {
            // The rows are given here, so the picture does not depend on which actions the program
            // registers. Two of them share the group "File" and the third is in "Acquisition",
            // which puts more than one group on view.
            ShortcutsDialog dialog({{"file.open", "Open Workspace", "Ctrl+O", "", "File"},
                                    {"file.save_as", "Save Workspace As", "Ctrl+Shift+S", "", "File"},
                                    {"acq.start", "Start", "F5", "", "Acquisition"}});
            check_frame(dialog, theme, "shortcuts_" + scheme.toLower());
        }
    }
}

}  // namespace
}  // namespace kelvara::ui
