#pragma once
// The application's own window frame. Every window is frameless and wears a
// title bar painted from the colour scheme: the main window an AppTitleBar
// (logo, title, minimise, maximise/restore, close), every dialog a
// DialogTitleBar (title and close) inside a DialogChrome. Moving goes through
// the platform's system move, resizing through EdgeResizer. Colours are read
// at paint time; no style sheet is used, so scheme switches reach everything.
#include "ui/app/window_resources.h"
#include "ui/chrome/edge_resizer.h"
#include "ui/common/section_widgets.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QDialog;
class QLabel;

namespace kelvara::ui {

// The shown title of a window: Qt's placeholder "[*]" becomes "*" while the
// window is marked modified and disappears otherwise.
QString display_title(const QString& window_title, bool modified);

// A caption button of kind "min", "max", "restore" or "close" (any other kind
// draws the close glyph); 44 px wide, never takes the focus.
class CaptionButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int WIDTH = 44;

    CaptionButton(const QString& kind, int height, QWidget* parent = nullptr);
    const QString& kind() const { return kind_; }
    // Changes the glyph; repaints only when the kind differs.
    void set_kind(const QString& kind);
    bool hovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString kind_;
    bool hovered_ = false;
};

// What the two title bars share: the scheme's header fill, the demi-bold
// title label in the header text colour, recolouring on scheme changes, and a
// left drag that starts the platform's system move of the window.
class TitleBarBase : public QWidget {
    Q_OBJECT
public:
    QLabel* title_label() const { return title_; }

protected:
    TitleBarBase(QWidget* window, int height);
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Re-reads the label colour and repaints the bar and its buttons.
    void recolor();

    QPointer<QWidget> window_;
    QLabel* title_ = nullptr;
    // Where a left press on the bar happened, until it moves or is released.
    std::optional<QPoint> press_at_;
};

class AppTitleBar : public TitleBarBase {
    Q_OBJECT
public:
    static constexpr int HEIGHT = 32;
    static constexpr int ICON_SIZE = 20;

    // Created as a child of `window`, which it watches for title, modified
    // and window-state changes.
    explicit AppTitleBar(QWidget* window);

    QLabel* logo_label() const { return logo_; }
    CaptionButton* min_button() const { return min_; }
    CaptionButton* max_button() const { return max_; }
    CaptionButton* close_button() const { return close_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void refresh_title();
    void refresh_max_button();
    void toggle_maximized();

    QLabel* logo_ = nullptr;
    CaptionButton* min_ = nullptr;
    CaptionButton* max_ = nullptr;
    CaptionButton* close_ = nullptr;
};

class DialogTitleBar : public TitleBarBase {
    Q_OBJECT
public:
    static constexpr int HEIGHT = 30;

    // Shows `title`, or the window title when `title` is empty; later changes
    // of the window title replace the shown text. Close closes the window
    // (a dialog is rejected).
    explicit DialogTitleBar(QWidget* window, const QString& title = {});
    CaptionButton* close_button() const { return close_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CaptionButton* close_ = nullptr;
};

struct Theme;

// The colour of a dialog's 1 px frame: the scheme's instrument border made
// to stand out from the background (a scheme whose border equals its
// background would leave stacked windows without an edge).
QColor dialog_frame_color(const Theme& theme);

// The frame of a dialog: the title bar above an empty body that takes the
// remaining space; paints the scheme's background and a 1 px border.
class DialogChrome : public QWidget {
    Q_OBJECT
public:
    DialogChrome(QWidget* dialog, const QString& title = {});
    DialogTitleBar* title_bar() const { return title_bar_; }
    QWidget* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DialogTitleBar* title_bar_ = nullptr;
    QWidget* body_ = nullptr;
};

// Gives a dialog the application's frame and returns the widget its content
// is built in. Must be called before the dialog has a layout (throws
// std::logic_error otherwise). Flags become exactly dialog + frameless; a
// resizable dialog gets an EdgeResizer, a fixed one none.
QWidget* install_dialog_chrome(QDialog* dialog, const QString& title = {}, bool resizable = false);

// The chrome a dialog wears, or null.
DialogChrome* dialog_chrome(const QWidget* dialog);

// Height the frame adds to a dialog's body: title bar plus the top and
// bottom border lines.
inline constexpr int DIALOG_FRAME_HEIGHT = DialogTitleBar::HEIGHT + 2;

// The height a chrome dialog needs at `width`: its body's height for that
// width plus the frame.
int dialog_height_for_width(const QDialog* dialog, int width);

// Makes a resizable chrome dialog at least as tall as its content needs at
// its current width (capped by the screen), so content that grew (a row
// added) is never squeezed under its neighbours; it never shrinks it.
void grow_to_fit(QDialog* dialog);

// Fixes a chrome dialog at width `width` and the height its body needs at
// that width plus the frame; `max_height` (when given) caps the height.
// Returns the size taken.
QSize fix_dialog_size(QDialog* dialog, int width, std::optional<int> max_height = std::nullopt);

// Opening size of a resizable chrome window meant to show `intended` content:
// the intended height plus the title bar, both capped by `available` (the
// screen's available size; an empty size caps nothing).
QSize resizable_window_size(QSize intended, QSize available);

// The available size of the screen a widget is on (or the primary screen).
QSize available_screen_size(const QWidget* widget);

}  // namespace kelvara::ui

class QMainWindow;
class QMenuBar;

namespace kelvara::ui {

// The frame of the main window: its own title bar stacked above its menu bar
// in the menu-widget area, and edge resizing.
struct MainWindowChrome {
    AppTitleBar* title_bar = nullptr;
    QMenuBar* menu_bar = nullptr;
    EdgeResizer* resizer = nullptr;
};

// Makes `window` frameless and gives it the application's title bar above a
// new menu bar (use the returned menu bar: QMainWindow::menuBar() would
// replace the stacked pair) and an EdgeResizer.
MainWindowChrome install_main_window_chrome(QMainWindow* window);

}  // namespace kelvara::ui
