// The frameless window frame: title text, caption glyphs, edge resizing and
// the dialog frame and its sizing rule.
#include "ui/chrome/window_chrome.h"

#include "support/pixel_check.h"
#include "ui/common/modal_seams.h"
#include "ui/theme/theme_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStyle>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <optional>
#include <vector>

namespace kelvara::ui {
namespace {

using kelvara::testing::grab_image;
using kelvara::testing::pixel_near;

// Checks the frameless frame from its plain functions up to whole windows: title text, edge bands
// and cursor shapes first, then the edge resizer, the title bars, the dialog frame with its
// sizing, and the caption buttons. System moves and resizes are requested through the modal hooks,
// so tests install hooks that count or record the requests instead of letting the platform act.
// Tests that compare colours switch the shared theme manager and leave it switched, so each of
// them sets the scheme it needs first.
TEST(DisplayTitle, PlaceholderFollowsModifiedState) {
    struct Case {
        QString title;
        bool modified;
        QString shown;
    };
    const Case cases[] = {
        {"Kelvara \u2014 bench.kvw[*]", true, "Kelvara \u2014 bench.kvw*"},
        {"Kelvara \u2014 bench.kvw[*]", false, "Kelvara \u2014 bench.kvw"},
        {"Kelvara", true, "Kelvara"},
        {"Kelvara", false, "Kelvara"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_title(c.title, c.modified), c.shown) << c.title.toStdString();
}

// A position is on an edge when it is at most 6 px from it, measured from 0 and from the size
// itself, not size - 1. With width 400, x = 394 is 6 px from the right and counts, while x = 393
// is 7 px away and does not. A position outside the window has no edge, however near it is.
TEST(EdgeClassification, BandOfSixPixelsOnEveryEdge) {
    struct Case {
        QPoint pos;
        Qt::Edges edges;
    };
    const QSize size(400, 300);
    const Case cases[] = {
        {{394, 3}, Qt::TopEdge | Qt::RightEdge},  // 6 px inside the right edge, 3 px below the top
        {{7, 7}, {}},                             // 7 px from every edge: nothing
        {{393, 293}, {}},
        {{0, 150}, Qt::LeftEdge},
        {{6, 150}, Qt::LeftEdge},
        {{400, 150}, Qt::RightEdge},              // the far end is included
        {{200, 0}, Qt::TopEdge},
        {{200, 300}, Qt::BottomEdge},
        {{2, 298}, Qt::LeftEdge | Qt::BottomEdge},
        {{401, 150}, {}},                         // outside
        {{-1, 150}, {}},
        {{200, 301}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resize_edges(c.pos, size), c.edges) << c.pos.x() << "," << c.pos.y();
    }
    // A window narrower than two bands takes left before right, top before bottom.
    EXPECT_EQ(resize_edges({5, 5}, {10, 10}), Qt::LeftEdge | Qt::TopEdge);
}

// Opposite corners share a diagonal cursor. No edge gives no shape at all instead of an arrow, so
// a caller can tell that there is nothing to override.
TEST(EdgeClassification, CursorShapes) {
    struct Case {
        Qt::Edges edges;
        std::optional<Qt::CursorShape> shape;
    };
    const Case cases[] = {
        {Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},  {Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor},
        {Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor}, {Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor},
        {Qt::LeftEdge, Qt::SizeHorCursor},                  {Qt::RightEdge, Qt::SizeHorCursor},
        {Qt::TopEdge, Qt::SizeVerCursor},                   {Qt::BottomEdge, Qt::SizeVerCursor},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(edge_cursor_shape(c.edges), c.shape);
}

// Drives an EdgeResizer with synthetic mouse events (offscreen it does not
// filter the application by itself) and records the resizes it starts.
class EdgeResizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(400, 300);
        // The child covers the whole window from its origin, so a position local to the child is
        // the same position in the window.
        child_ = new QWidget(&window_);
        child_->setGeometry(0, 0, 400, 300);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }
    // Override cursors form one stack for the whole application, so any left by a test would show
    // up in the next one.
    void TearDown() override {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    }

    // Hands the event straight to the filter and returns its answer: true means the event was
    // swallowed, false that it goes on to the widget. The global position is mapped from the
    // window, which is right for child_ because it sits at the window's origin.
    bool send(QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF global = window_.mapToGlobal(QPointF(local));
        QMouseEvent event(type, QPointF(local), global, button, buttons, Qt::NoModifier);
        return resizer_->eventFilter(child_, &event);
    }
    bool move(QPoint local) { return send(QEvent::MouseMove, local, Qt::NoButton, Qt::NoButton); }
    bool press(QPoint local) { return send(QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton); }
    // Empty when no override is set, which the tests distinguish from an override with some shape.
    std::optional<Qt::CursorShape> override_shape() const {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor ? std::optional(cursor->shape()) : std::nullopt;
    }

    QWidget window_;
    QWidget* child_ = nullptr;
    // Its initialiser takes the address of window_, so it has to be declared after it.
    EdgeResizer* resizer_ = new EdgeResizer(&window_);
    std::vector<Qt::Edges> resizes_;
    // Records the edges in place of a real system resize. It is declared after resizes_ and so
    // destroyed before it, which keeps the vector alive for as long as the hook refers to it.
    ScopedModalHooks hooks_{[this] {
        ModalHooks h;
        h.start_system_resize = [this](QWindow&, Qt::Edges e) { resizes_.push_back(e); };
        return h;
    }()};
};

TEST_F(EdgeResizerTest, CornerPressStartsResizeAfterShowingTheCursor) {
    // Hovering only shows the cursor and lets the move through; the press at the same place is
    // swallowed, because it starts the resize. The override is gone again once the resize has been
    // asked for.
    EXPECT_FALSE(move({394, 3}));
    EXPECT_EQ(override_shape(), Qt::SizeBDiagCursor);
    EXPECT_TRUE(press({394, 3}));
    EXPECT_EQ(resizes_, std::vector<Qt::Edges>{Qt::TopEdge | Qt::RightEdge});
    EXPECT_EQ(override_shape(), std::nullopt);
}

TEST_F(EdgeResizerTest, InteriorPassesThroughAndKeepsOneOverride) {
    move({0, 150});
    move({200, 0});  // changes the resizer's own override, does not stack a second one
    EXPECT_EQ(override_shape(), Qt::SizeVerCursor);
    EXPECT_FALSE(move({7, 7}));
    // One step into the interior must clear everything. Had the second move stacked an override,
    // removing one would leave the horizontal cursor of the first.
    EXPECT_EQ(override_shape(), std::nullopt);
    EXPECT_FALSE(press({7, 7}));
    EXPECT_TRUE(resizes_.empty());
}

TEST_F(EdgeResizerTest, MaximisedOrFullScreenNeverResizes) {
    // Position (0, 0) is the top left corner, which would resize a normal window. In these states
    // it gives neither a cursor nor a swallowed press.
    for (auto state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        window_.setWindowState(state);
        move({0, 0});
        EXPECT_EQ(override_shape(), std::nullopt);
        EXPECT_FALSE(press({0, 0}));
    }
    EXPECT_TRUE(resizes_.empty());
}

TEST_F(EdgeResizerTest, PressInAnotherWindowIsNotThisWindowsResize) {
    QWidget other;
    other.resize(50, 50);
    other.show();
    // The global position is this window's own corner while the receiver belongs to another
    // window, so the position alone must not decide.
    const QPointF global = window_.mapToGlobal(QPointF(0, 0));
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(0, 0), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    EXPECT_FALSE(resizer_->eventFilter(&other, &event));
    EXPECT_TRUE(resizes_.empty());
}

TEST(AppTitleBar, TitleAndMiddleGlyphFollowTheWindow) {
    QMainWindow window;
    window.setWindowTitle("Kelvara \u2014 rig.kvw[*]");
    auto* bar = new AppTitleBar(&window);
    window.setMenuWidget(bar);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(bar->objectName(), "app_titlebar");
    EXPECT_EQ(bar->height(), AppTitleBar::HEIGHT);
    EXPECT_EQ(bar->title_label()->text(), "Kelvara \u2014 rig.kvw");
    // The title bar has to follow the modified flag as well as the title: here the star appears
    // although the title text was not set again.
    window.setWindowModified(true);
    EXPECT_EQ(bar->title_label()->text(), "Kelvara \u2014 rig.kvw*");
    window.setWindowTitle("Kelvara");
    EXPECT_EQ(bar->title_label()->text(), "Kelvara");

    EXPECT_EQ(bar->max_button()->kind(), "max");
    // A double-click on the bar toggles the maximised state. The kind names what the button will
    // do next, so it reads "restore" while the window is maximised.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, {200, 10});
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(bar->max_button()->kind(), "restore");
    QTest::mouseDClick(bar, Qt::LeftButton, {}, {200, 10});
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(bar->max_button()->kind(), "max");

    for (auto* button : {bar->min_button(), bar->max_button(), bar->close_button()}) {
        EXPECT_EQ(button->size(), QSize(CaptionButton::WIDTH, AppTitleBar::HEIGHT));
        // Without a focus policy a click on a caption button leaves the keyboard focus where it
        // was.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    }
}

// The move starts when a pressed pointer travels, never on the press alone:
// a window manager that takes the pointer for its move would otherwise
// swallow the double-click.
TEST(AppTitleBar, LeftDragOnTheBarStartsASystemMove) {
    int moves = 0;
    ModalHooks counting;
    counting.start_system_move = [&](QWindow&) { ++moves; };
    ScopedModalHooks hooks(counting);
    QMainWindow window;
    auto* bar = new AppTitleBar(&window);
    window.setMenuWidget(bar);
    // Press, one move with the button held, and release. A move event has no button of its own, so
    // the held one is passed in the buttons argument, where a drag can be recognised.
    const auto drag = [&](Qt::MouseButton button, QPoint from, QPoint to) {
        QTest::mousePress(bar, button, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), bar->mapToGlobal(QPointF(to)), Qt::NoButton, button,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, button, {}, to);
    };
    // Without a native handle the drag asks for nothing.
    drag(Qt::LeftButton, {200, 10}, {240, 12});
    EXPECT_EQ(moves, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mousePress(bar, Qt::LeftButton, {}, {200, 10});
    QTest::mouseRelease(bar, Qt::LeftButton, {}, {200, 10});
    EXPECT_EQ(moves, 0) << "a press and release in place is a click, not a move";
    drag(Qt::LeftButton, {200, 10}, {201, 10});
    EXPECT_EQ(moves, 0) << "a twitch under the drag distance is still a click";
    // 40 px across is well past the drag distance, and the whole drag must ask for one move.
    drag(Qt::LeftButton, {200, 10}, {240, 12});
    EXPECT_EQ(moves, 1);
    // Neither a drag with the right button nor a click on a caption button may add to the count,
    // which stays at 1.
    drag(Qt::RightButton, {200, 10}, {240, 12});
    QTest::mouseClick(bar->min_button(), Qt::LeftButton);  // a button is not the bar
    EXPECT_EQ(moves, 1);
}

TEST(AppTitleBar, CloseAsksTheWindowToClose) {
    QMainWindow window;
    auto* bar = new AppTitleBar(&window);
    window.setMenuWidget(bar);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(bar->close_button(), Qt::LeftButton);
    // The window lives on the stack, so closing it just hides it and it can still be asked.
    EXPECT_FALSE(window.isVisible());
}

TEST_F(EdgeResizerTest, CursorGoesAwayOverAnotherWindowOrWhenThePointerLeaves) {
    QWidget other;
    other.show();
    move({0, 150});
    ASSERT_EQ(override_shape(), Qt::SizeHorCursor);
    // The global position is still on this window's left edge, but the event goes to another
    // window, so the cursor must be dropped.
    QMouseEvent over_other(QEvent::MouseMove, QPointF(5, 5), window_.mapToGlobal(QPointF(0, 150)), Qt::NoButton,
                           Qt::NoButton, Qt::NoModifier);
    resizer_->eventFilter(&other, &over_other);
    EXPECT_EQ(override_shape(), std::nullopt);
    // Brings the cursor back, as otherwise the check after the leave event would pass with nothing
    // to remove.
    move({0, 150});
    QEvent leave(QEvent::Leave);
    resizer_->eventFilter(&window_, &leave);
    EXPECT_EQ(override_shape(), std::nullopt);
}

TEST(MainWindowChrome, TitleBarAboveMenuBarWithResizing) {
    QMainWindow window;
    const MainWindowChrome chrome = install_main_window_chrome(&window);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    ASSERT_NE(window.menuWidget(), nullptr);
    // A main window has a single menu widget, so one container holds both the title bar and the
    // menu bar.
    EXPECT_EQ(chrome.title_bar->parentWidget(), window.menuWidget());
    EXPECT_EQ(chrome.menu_bar->parentWidget(), window.menuWidget());
    chrome.menu_bar->addMenu("&File");
    window.setWindowTitle("Kelvara");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(chrome.title_bar->title_label()->text(), "Kelvara");
    EXPECT_LT(chrome.title_bar->geometry().top(), chrome.menu_bar->geometry().top());
    EXPECT_EQ(window.findChildren<EdgeResizer*>().size(), 1);
}

TEST(WindowResources, MissingFilesGiveEmptyImages) {
    // The build tree holds no installed images.
    EXPECT_TRUE(app_icon().isNull());
    EXPECT_TRUE(logo_pixmap(20, 2.0).isNull());
    QMainWindow window;
    // The bar must also be constructible without a logo, leaving its label with a null pixmap.
    AppTitleBar bar(&window);
    EXPECT_TRUE(bar.logo_label()->pixmap().isNull());
}

TEST(DialogChrome, InstallGivesFramelessDialogWithBodyAndOptionalResizer) {
    for (bool resizable : {false, true}) {
        QDialog dialog;
        dialog.setWindowTitle("Window title");
        // An empty title means the dialog's own window title is shown, so that is set before the
        // install.
        QWidget* body = install_dialog_chrome(&dialog, {}, resizable);
        // Compared for equality, so the install may leave no other window flag set.
        EXPECT_EQ(dialog.windowFlags(), Qt::Dialog | Qt::FramelessWindowHint);
        DialogChrome* chrome = dialog_chrome(&dialog);
        ASSERT_NE(chrome, nullptr);
        EXPECT_EQ(chrome->body(), body);
        EXPECT_EQ(chrome->title_bar()->objectName(), "dialog_titlebar");
        EXPECT_EQ(chrome->title_bar()->title_label()->text(), "Window title");
        EXPECT_EQ(dialog.findChildren<EdgeResizer*>().size(), resizable ? 1 : 0);
        // A dialog takes one chrome; a second install throws instead of replacing or nesting the
        // first.
        EXPECT_THROW(install_dialog_chrome(&dialog), std::logic_error);
    }
}

TEST(DialogChrome, TitleFollowsWindowTitleAndCloseRejects) {
    QDialog dialog;
    install_dialog_chrome(&dialog, "Given title");
    DialogTitleBar* bar = dialog_chrome(&dialog)->title_bar();
    // The title passed to the install is shown at first, and a later change of the window title
    // replaces it.
    EXPECT_EQ(bar->title_label()->text(), "Given title");
    dialog.setWindowTitle("Renamed");
    EXPECT_EQ(bar->title_label()->text(), "Renamed");
    // The close button has to go through the dialog's rejection, and once only, so that code
    // waiting for the answer sees a cancel.
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    QTest::mouseClick(bar->close_button(), Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(bar->close_button()->size(), QSize(CaptionButton::WIDTH, DialogTitleBar::HEIGHT));
}

TEST(DialogChrome, FixedWidthDialogTakesBodyHeightPlusFrame) {
    QDialog dialog;
    QWidget* body = install_dialog_chrome(&dialog, "Sized");
    auto* layout = new QVBoxLayout(body);
    // Without margins the body needs just the 300 px of its content.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    content->setFixedHeight(300);
    layout->addWidget(content);
    // 332 is the content's 300 plus 30 for the title bar and 1 px of border above and below. Equal
    // minimum and maximum sizes then make the dialog fixed.
    EXPECT_EQ(fix_dialog_size(&dialog, 480), QSize(480, 332));
    EXPECT_EQ(dialog.minimumSize(), QSize(480, 332));
    EXPECT_EQ(dialog.maximumSize(), QSize(480, 332));
    // A height that is given is the whole dialog's and is taken as it stands, with no frame added,
    // even though the content alone needs 300.
    EXPECT_EQ(fix_dialog_size(&dialog, 480, 200), QSize(480, 200));
}

TEST(DialogChrome, WrappedTextGetsTheHeightItNeedsAtTheBodyWidth) {
    QDialog dialog;
    QWidget* body = install_dialog_chrome(&dialog, "Wrapped");
    auto* layout = new QVBoxLayout(body);
    auto* label = new QLabel(QString("word ").repeated(200));
    label->setWordWrap(true);
    layout->addWidget(label);
    // A wrapped label's height depends on its width, so the height has to be worked out for the
    // width left inside the frame. Any other width could cut off the last lines.
    const QSize size = fix_dialog_size(&dialog, 300);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.size(), size);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
}

TEST(DialogChrome, ResizableWindowOpensAtIntendedHeightPlusTitleBarCappedByScreen) {
    // 640 + 30 for the title bar gives 670. Width and height are capped separately, so a 400 x 600
    // screen limits both, and a default QSize, which is invalid, sets no cap.
    EXPECT_EQ(resizable_window_size({460, 640}, {1920, 1080}), QSize(460, 670));
    EXPECT_EQ(resizable_window_size({460, 640}, {400, 600}), QSize(400, 600));
    EXPECT_EQ(resizable_window_size({460, 640}, {}), QSize(460, 670));
}

TEST(DialogChrome, PaintsBorderAndTitleBarFromTheScheme) {
    // Starting from Dark makes the first pass through the loop a real switch.
    theme_manager().set_theme("Dark");
    for (const char* scheme : {"Light", "Dark"}) {
        theme_manager().set_theme(scheme);
        const Theme& theme = current_theme();
        QDialog dialog;
        install_dialog_chrome(&dialog, "Frame");
        dialog.resize(200, 120);
        const QImage image = grab_image(dialog);
        // In a 200 x 120 dialog (0, 60) is on the left border and (199, 119) is the last pixel of
        // the bottom right corner. The next two samples fall in the body and in the title bar.
        EXPECT_TRUE(pixel_near(image, {0, 60}, dialog_frame_color(theme))) << scheme;
        EXPECT_TRUE(pixel_near(image, {199, 119}, dialog_frame_color(theme))) << scheme;
        EXPECT_TRUE(pixel_near(image, {100, 100}, QColor(theme.background))) << scheme;
        EXPECT_TRUE(pixel_near(image, {60, 3}, QColor(theme.instrument_header))) << scheme;
    }
}

TEST(DialogChrome, TitleRecoloursOnSchemeChange) {
    theme_manager().set_theme("Dark");
    QDialog dialog;
    install_dialog_chrome(&dialog, "Recolour");
    QLabel* title = dialog_chrome(&dialog)->title_bar()->title_label();
    // The label exists before the switch, so the second check shows that an installed frame
    // recolours without being built again.
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(DARK_THEME.instrument_header_text));
    theme_manager().set_theme("Light");
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(LIGHT_THEME.instrument_header_text));
}

TEST(CaptionButtons, HoverFillsCloseWithErrorAndOthersWithBorder) {
    theme_manager().set_theme("Light");
    struct Case {
        QString kind;
        QColor fill;
    };
    const Case cases[] = {{"close", QColor(LIGHT_THEME.error)},
                          {"min", QColor(LIGHT_THEME.instrument_border)},
                          {"unknown", QColor(LIGHT_THEME.error)}};  // any other kind is a close button
    for (const auto& c : cases) {
        CaptionButton button(c.kind, DialogTitleBar::HEIGHT);
        // Hovering is simulated by sending the enter and leave events directly, so the real
        // pointer plays no part. The pixel at (1, 1) is next to the corner, where the fill shows.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &enter);
        EXPECT_TRUE(button.hovered());
        EXPECT_TRUE(pixel_near(grab_image(button), {1, 1}, c.fill)) << c.kind.toStdString();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        EXPECT_FALSE(button.hovered());
    }
    CaptionButton plain("close", AppTitleBar::HEIGHT);
    EXPECT_FALSE(pixel_near(grab_image(plain), {1, 1}, QColor(LIGHT_THEME.error), 60));
    // The kind can change on an existing button, which is how the middle button turns from "max"
    // to "restore".
    plain.set_kind("restore");
    EXPECT_EQ(plain.kind(), "restore");
}

TEST(ScrollBodies, FittedWidthAddsFramesScrollBarAndMargins) {
    QDialog dialog;
    QWidget* body = install_dialog_chrome(&dialog, "Scroll", true);
    auto* layout = new QVBoxLayout(body);
    // The left and right margins differ on purpose: counting one of them twice would give 18 or 22
    // instead of 20.
    layout->setContentsMargins(9, 9, 11, 9);
    auto* scroll = new QScrollArea;
    layout->addWidget(scroll);
    // With no widget in the scroll area there is nothing to fit, and the answer is 0.
    EXPECT_EQ(fitted_body_width(scroll, &dialog), 0);
    auto* inner = new ScrollBody;
    inner->setMinimumWidth(250);
    auto* inner_layout = new QVBoxLayout(inner);
    auto* wrapped = new QLabel("text");
    wrapped->setWordWrap(true);
    inner_layout->addWidget(wrapped);
    scroll->setWidget(inner);
    // Wrapping content is sized by height-for-width alone.
    EXPECT_EQ(inner->minimumSizeHint().height(), 0);
    // The scroll bar's width depends on the style, so it is asked for here instead of being
    // written as a number.
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    // Margins: the body's 9 + 11, the chrome's 1 + 1, the dialog's 0 + 0.
    EXPECT_EQ(fitted_body_width(scroll, &dialog), inner->minimumSizeHint().width() + 2 * scroll->frameWidth() + bar + 22);
}

}  // namespace
}  // namespace kelvara::ui
