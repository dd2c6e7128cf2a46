// Painted state icons, their per-scheme caches, the faded look of rows
// without data, and the themed question box.
#include "ui/theme/indicators.h"

#include "support/isolated_settings.h"
#include "support/test_child.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/common/themed_question.h"
#include "ui/theme/theme_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace kelvara::ui {
namespace {

// Converting to plain ARGB32 gives the checks unpremultiplied colours, whatever format the pixmap
// had.
QImage image_of(const QIcon& icon, int side) {
    return icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The match is exact and asks for full opacity, so test points must lie clear of smoothed edges.
bool is_color(const QImage& image, QPoint at, const QColor& expected) {
    const QColor c = image.pixelColor(at);
    return c.alpha() == 255 && c.red() == expected.red() && c.green() == expected.green() &&
           c.blue() == expected.blue();
}

class IndicatorsTest : public ::testing::Test {
protected:
    // Two tests end on the light scheme, so each test begins by going back to the dark one. fresh_
    // is constructed before SetUp runs, so the isolated settings are in place by then.
    void SetUp() override { theme_manager().set_theme("Dark"); }
    kelvara::testing::IsolatedSettings fresh_;
};

TEST_F(IndicatorsTest, ActiveDiscIsInsetAndRepaintedAfterASchemeSwitch) {
    const QImage dark = image_of(state_icon(RuntimeState::Active), 56);
    // QIcon may hand back a smaller pixmap than asked for, so the size is settled before fixed
    // coordinates are read.
    ASSERT_EQ(dark.size(), QSize(56, 56));
    EXPECT_TRUE(is_color(dark, {28, 28}, QColor(DARK_THEME.success)));
    EXPECT_TRUE(is_color(dark, {8, 28}, QColor(DARK_THEME.success)));  // inside the 6.72 px inset edge
    // Along the middle row the disc runs from 6.72 to 56 - 6.72 = 49.28, so x 5 and x 50 lie just
    // outside it.
    EXPECT_EQ(dark.pixelColor(5, 28).alpha(), 0);
    EXPECT_EQ(dark.pixelColor(50, 28).alpha(), 0);
    EXPECT_EQ(dark.pixelColor(3, 3).alpha(), 0);

    const qint64 before = state_icon(RuntimeState::Active).cacheKey();
    // Without an icon in the cache beforehand, the zero after the switch would prove nothing.
    EXPECT_GT(cached_indicator_icons(), 0);
    theme_manager().set_theme("Light");
    // No event loop runs in between, so the caches must be emptied within set_theme itself.
    EXPECT_EQ(cached_indicator_icons(), 0);
    const QIcon light = state_icon(RuntimeState::Active);
    EXPECT_NE(light.cacheKey(), before);
    EXPECT_TRUE(is_color(image_of(light, 56), {28, 28}, QColor(LIGHT_THEME.success)));
}

TEST_F(IndicatorsTest, ShapesAndColoursPerState) {
    const Theme& t = DARK_THEME;
    // Each row names a point that must have exactly the given colour and one that must stay
    // transparent. The square's inset of 8.96 is 0.16 of 56, hence 10 inside and 8 outside.
    // Problem and Waiting appear twice, once for the body and once for the white mark on top of
    // it.
    struct Case {
        QIcon icon;
        QPoint inside;
        QColor colour;
        QPoint outside;
    };
    const Case cases[] = {
        {state_icon(RuntimeState::Inactive), {10, 10}, QColor(t.warning), {8, 8}},  // square inset 8.96
        {state_icon(RuntimeState::Problem), {18, 46}, QColor(t.error), {8, 8}},     // triangle beside the dot
        {state_icon(RuntimeState::Problem), {28, 30}, QColor(255, 255, 255), {52, 8}},  // exclamation bar
        {calc_status_icon(CalcStatus::Waiting), {10, 28}, QColor(t.warning).lighter(115), {4, 4}},
        {calc_status_icon(CalcStatus::Waiting), {22, 28}, QColor(255, 255, 255), {4, 52}},  // left pause bar
    };
    for (const auto& c : cases) {
        const QImage image = image_of(c.icon, 56);
        EXPECT_TRUE(is_color(image, c.inside, c.colour)) << c.inside.x() << "," << c.inside.y();
        EXPECT_EQ(image.pixelColor(c.outside).alpha(), 0) << c.outside.x() << "," << c.outside.y();
    }
    // The two links differ only in colour.
    const QImage linked = image_of(link_icon(true), 56);
    const QImage unlinked = image_of(link_icon(false), 56);
    // The whole picture is searched, so the link's outline may change as long as one fully opaque
    // pixel has the expected colour.
    bool accent = false, disabled = false;
    for (int y = 0; y < 56; ++y) {
        for (int x = 0; x < 56; ++x) {
            accent = accent || is_color(linked, {x, y}, QColor(t.accent));
            disabled = disabled || is_color(unlinked, {x, y}, QColor(t.text_disabled));
        }
    }
    EXPECT_TRUE(accent);
    EXPECT_TRUE(disabled);
}

TEST_F(IndicatorsTest, StatusIconsShareTheStateIconsAndCachesByKindAndSize) {
    // Equal cache keys mean the very same icon, not one that merely looks alike: Error borrows
    // Problem's and Ready borrows Active's.
    EXPECT_EQ(calc_status_icon(CalcStatus::Error).cacheKey(), state_icon(RuntimeState::Problem).cacheKey());
    EXPECT_EQ(calc_status_icon(CalcStatus::Ready, 20).cacheKey(), state_icon(RuntimeState::Active, 20).cacheKey());
    // The size is part of what an icon is cached under, so 20 and the default size are separate
    // entries.
    EXPECT_NE(state_icon(RuntimeState::Active, 20).cacheKey(), state_icon(RuntimeState::Active).cacheKey());
    EXPECT_EQ(link_icon(true).cacheKey(), link_icon(true).cacheKey());
    EXPECT_NE(link_icon(true).cacheKey(), link_icon(false).cacheKey());
    // An icon made for size 20 must still fill a request for four times that side.
    EXPECT_EQ(image_of(state_icon(RuntimeState::Active, 20), 80).size(), QSize(80, 80));
}

TEST_F(IndicatorsTest, LabelsAndColours) {
    EXPECT_EQ(state_label(RuntimeState::Active), "Active");
    EXPECT_EQ(state_label(RuntimeState::Inactive), "Inactive");
    EXPECT_EQ(state_label(RuntimeState::Problem), "Problem");
    EXPECT_EQ(calc_status_label(CalcStatus::Ready), "Ready");
    EXPECT_EQ(calc_status_label(CalcStatus::Waiting), "Waiting");
    EXPECT_EQ(calc_status_label(CalcStatus::Error), "Error");
    EXPECT_EQ(state_color(RuntimeState::Problem), QColor(DARK_THEME.error));
}

TEST_F(IndicatorsTest, UnavailableBrushReadsTheNewSchemeInsideTheHandler) {
    QColor seen;
    // The handler runs inside set_theme, so `seen` is filled when that call returns. A brush still
    // holding the old palette at that moment would give the dark colour, which the last check
    // excludes.
    auto connection = QObject::connect(&theme_manager(), &ThemeManager::theme_changed,
                                       [&] { seen = unavailable_brush().color(); });
    theme_manager().set_theme("Light");
    // The handler refers to a local variable and must be gone before the test returns.
    QObject::disconnect(connection);
    EXPECT_EQ(seen, LIGHT_THEME.to_qpalette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_NE(seen, DARK_THEME.to_qpalette().color(QPalette::Disabled, QPalette::Text));
}

// Each channel is the mean of text and plate, cut to a whole number: (224 + 30) / 2 = 127 = 7f,
// 255 / 2 also gives 7f, and 1 / 2 gives 00. Upper-case input comes back in lower case.
TEST(FadedColor, HalfwayRoundedDown) {
    struct Case {
        QString text, plate, faded;
    };
    const Case cases[] = {
        {"#e0e0e0", "#1e1e1e", "#7f7f7f"},
        {"#ffffff", "#000000", "#7f7f7f"},
        {"#FF0001", "#000000", "#7f0000"},
        {"#123456", "#123456", "#123456"},
    };
    for (const auto& c : cases) EXPECT_EQ(faded_color(c.text, c.plate), c.faded);
    EXPECT_TRUE(italic(QFont()).italic());
}

// Runs the question box through the dialog hook and answers with `act`.
QDialogButtonBox::StandardButton answer_with(const std::function<void(QDialog&)>& act,
                                             QDialogButtonBox::StandardButtons buttons,
                                             QDialogButtonBox::StandardButton fallback, QString* shown = nullptr,
                                             QSize* size = nullptr) {
    ModalHooks hooks;
    hooks.run_dialog = [&](QDialog& dialog) {
        // Shown first, so that layout and focus are settled before the size is read and `act`
        // sends its keys and clicks.
        dialog.show();
        // A null name matches any label, so this relies on the message being the first label found
        // in the dialog.
        if (shown) *shown = dialog.findChild<QLabel*>(QString(), Qt::FindChildrenRecursively)->text();
        if (size) *size = dialog.size();
        act(dialog);
        return dialog.result();
    };
    // The hook refers to this function's arguments, so it must not be used after the call.
    // `scoped` is declared after `hooks` and is therefore destroyed first.
    ScopedModalHooks scoped(hooks);
    return ask(nullptr, "Save workspace?", "The workspace has unsaved changes. Save before closing?", buttons,
               fallback);
}

// Gives null for a button the box was not built with, and the callers use the result at once, so
// ask only for buttons passed to answer_with.
QPushButton* button(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    return dialog.findChild<QDialogButtonBox*>()->button(which);
}

TEST(Ask, AnswersTheButtonOrCancelOrTheDefault) {
    using SB = QDialogButtonBox;
    const auto escape = [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); };
    const auto close_bar = [](QDialog& d) { QTest::mouseClick(dialog_chrome(&d)->title_bar()->close_button(), Qt::LeftButton); };
    // The inner lambda outlives the call that makes it, so it keeps its own copy of the button.
    const auto click = [](SB::StandardButton b) { return [b](QDialog& d) { button(d, b)->click(); }; };

    // Leaving without a button gives Cancel where the box offers it, even if the default is Save;
    // with Yes and No alone it gives the default, whichever that is. A clicked button wins over
    // both.
    EXPECT_EQ(answer_with(escape, SB::Yes | SB::No, SB::No), SB::No);
    EXPECT_EQ(answer_with(escape, SB::Yes | SB::No, SB::Yes), SB::Yes);
    EXPECT_EQ(answer_with(close_bar, SB::Save | SB::Discard | SB::Cancel, SB::Save), SB::Cancel);
    EXPECT_EQ(answer_with(escape, SB::Save | SB::Discard | SB::Cancel, SB::Save), SB::Cancel);
    EXPECT_EQ(answer_with(click(SB::Discard), SB::Save | SB::Discard | SB::Cancel, SB::Save), SB::Discard);
    EXPECT_EQ(answer_with(click(SB::No), SB::Yes | SB::No, SB::Yes), SB::No);
}

TEST(Ask, DefaultButtonTakesFocusAndTheBoxIsFixedWide) {
    using SB = QDialogButtonBox;
    QString text;
    QSize size;
    bool default_focused = false;
    // The dialog is examined inside the callback, while ask() still has it open; text and size are
    // copied out for the checks afterwards.
    answer_with(
        [&](QDialog& d) {
            QPushButton* save = button(d, SB::Save);
            // focusWidget() is the dialog's own record of its focused child, so unlike hasFocus()
            // it does not need the window to be active.
            default_focused = save->isDefault() && d.focusWidget() == save;
            EXPECT_EQ(d.windowTitle(), "Save workspace?");
            EXPECT_EQ(dialog_chrome(&d)->title_bar()->title_label()->text(), "Save workspace?");
            EXPECT_TRUE(d.findChildren<EdgeResizer*>().isEmpty());
            d.reject();
        },
        SB::Save | SB::Discard | SB::Cancel, SB::Save, &text, &size);
    EXPECT_TRUE(default_focused);
    EXPECT_EQ(text, "The workspace has unsaved changes. Save before closing?");
    EXPECT_EQ(size.width(), QUESTION_WIDTH);
    EXPECT_GT(size.height(), DIALOG_FRAME_HEIGHT + 28);
}

}  // namespace
}  // namespace kelvara::ui

// A process of its own: paints icons, lets its application die, then reports
// whether the caches were emptied before that (a pixmap freed after the
// application is gone crashes the process at exit).
KELVARA_TEST_CHILD(indicator_caches_at_exit) {
    // QApplication keeps references to argc and argv, so these stand outside the block in which it
    // lives.
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    {
        kelvara::testing::IsolatedSettings settings;
        QApplication app(argc, argv);
        kelvara::ui::state_icon(kelvara::RuntimeState::Active);
        kelvara::ui::link_icon(true);
        kelvara::ui::calc_status_icon(kelvara::CalcStatus::Waiting);
        kelvara::ui::app_icon();
        // Four icons are requested but three are counted: app_icon() is not part of this figure.
        // The exit code tells the checks apart, 2 for this one and 3 for caches still filled after
        // the application's end.
        if (kelvara::ui::cached_indicator_icons() != 3) return 2;
    }
    return kelvara::ui::cached_indicator_icons() == 0 ? 0 : 3;
}

namespace kelvara::ui {
namespace {

TEST(IndicatorCaches, EmptiedBeforeTheApplicationDies) {
    const auto child = kelvara::testing::run_child("indicator_caches_at_exit");
    // The exit code means something only once the child has finished. A crash after its last
    // return shows up in normal_exit.
    ASSERT_TRUE(child.finished);
    EXPECT_TRUE(child.normal_exit);
    EXPECT_EQ(child.exit_code, 0) << child.standard_error;
}

}  // namespace
}  // namespace kelvara::ui
