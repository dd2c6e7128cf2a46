/*
 * Draws and runs the window frame that frameless main windows and dialogs lack: title bars,
 * caption buttons, a dialog border and edge resizing. The install functions set the frameless flag
 * and put the pieces into the window's layout; the title bars then follow their window through
 * event filters and the theme through its change signal. Dragging a title bar goes to the
 * platform's move. The sizing functions at the end work out a dialog's outer height from its body
 * layout plus the frame, and depend on the chrome being found as the dialog's direct child.
 */
#include "ui/chrome/window_chrome.h"

#include "ui/common/modal_seams.h"
#include "ui/theme/color_math.h"
#include "ui/theme/theme_manager.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <stdexcept>

namespace kelvara::ui {
namespace {

QColor role(QStringView name) {
    return current_theme().color(name);
}

QFont demi_bold(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

void start_move(QWidget* window) {
    if (!window) return;
    // A widget has no window handle until its native window exists; before that there is nothing
    // to move.
    if (QWindow* handle = window->windowHandle()) modal_hooks().start_system_move(*handle);
}

}  // namespace

// Qt marks the place of the modified sign with "[*]" in a window title. "Scope[*]" becomes
// "Scope*" when modified and "Scope" otherwise.
QString display_title(const QString& window_title, bool modified) {
    QString shown = window_title;
    shown.replace(QStringLiteral("[*]"), modified ? QStringLiteral("*") : QString());
    return shown;
}

// ---------------------------------------------------------------------------

CaptionButton::CaptionButton(const QString& kind, int height, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
    setFixedSize(WIDTH, height);
    setCursor(Qt::ArrowCursor);
    // Clicking a caption button must not take the keyboard focus from the widget being edited.
    setFocusPolicy(Qt::NoFocus);
}

void CaptionButton::set_kind(const QString& kind) {
    if (kind == kind_) return;
    kind_ = kind;
    update();
}

void CaptionButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CaptionButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CaptionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Any kind other than these three counts as close, which matches the final else below that
    // draws the cross.
    const bool is_close = kind_ != u"min" && kind_ != u"max" && kind_ != u"restore";
    QColor glyph = role(u"instrument_header_text");
    if (hovered_) {
        if (is_close) {
            p.fillRect(rect(), role(u"error"));
            glyph = QColor(255, 255, 255);
        } else {
            p.fillRect(rect(), role(u"instrument_border"));
        }
    }
    p.setPen(QPen(glyph, 1.3));
    p.setBrush(Qt::NoBrush);
    const int cx = width() / 2;
    const int cy = height() / 2;
    if (kind_ == u"min") {
        p.drawLine(cx - 5, cy + 3, cx + 5, cy + 3);
    } else if (kind_ == u"max") {
        p.drawRect(cx - 5, cy - 5, 10, 10);
    } else if (kind_ == u"restore") {
        p.drawRect(cx - 5, cy - 3, 8, 8);
        // Only the part of the rear square that sticks out above and to the right of the front one
        // is traced, as an open line, so no hidden edge shows through the unfilled front square.
        const QPoint back[] = {{cx - 2, cy - 3}, {cx - 2, cy - 5}, {cx + 5, cy - 5}, {cx + 5, cy + 2}, {cx + 3, cy + 2}};
        p.drawPolyline(back, 5);
    } else {
        p.drawLine(cx - 5, cy - 5, cx + 5, cy + 5);
        p.drawLine(cx + 5, cy - 5, cx - 5, cy + 5);
    }
}

// ---------------------------------------------------------------------------

TitleBarBase::TitleBarBase(QWidget* window, int height) : QWidget(window), window_(window) {
    // The title label is created here but not placed: each derived class puts it in its own row
    // and then calls recolor() once, since the signal below fires only on later theme changes.
    setFixedHeight(height);
    title_ = new QLabel(this);
    title_->setFont(demi_bold(title_->font()));
    connect(&theme_manager(), &ThemeManager::theme_changed, this, &TitleBarBase::recolor);
}

void TitleBarBase::recolor() {
    // The label's own palette is copied and changed in one role, so its other colours are kept.
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, role(u"instrument_header_text"));
    title_->setPalette(palette);
    for (auto* button : findChildren<CaptionButton*>()) button->update();
    update();
}

void TitleBarBase::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), role(u"instrument_header"));
}

// The system move starts once a pressed pointer travels, not on the press:
// a window manager that takes the pointer for its move keeps the release and
// the second press from the window, so a move started on the press would
// swallow every double-click.
void TitleBarBase::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Global coordinates are stored because the distance travelled is measured in them, whatever
    // widget coordinates the later moves carry.
    press_at_ = event->globalPosition().toPoint();
    event->accept();
}

void TitleBarBase::mouseMoveEvent(QMouseEvent* event) {
    // Without a remembered press, or once the left button is up, a move is not a drag. Dropping
    // the stored point here also covers a release that never reached this widget.
    if (!press_at_ || !(event->buttons() & Qt::LeftButton)) {
        press_at_.reset();
        QWidget::mouseMoveEvent(event);
        return;
    }
    if ((event->globalPosition().toPoint() - *press_at_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the move starts, so one press starts at most one system move even if more
        // pointer events follow.
        press_at_.reset();
        start_move(window_.data());
    }
    event->accept();
}

void TitleBarBase::mouseReleaseEvent(QMouseEvent* event) {
    press_at_.reset();
    QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------

AppTitleBar::AppTitleBar(QWidget* window) : TitleBarBase(window, HEIGHT) {
    setObjectName(QStringLiteral("app_titlebar"));
    // The right margin is zero so the close button reaches the bar's edge, and the title's stretch
    // of 1 pushes the three buttons there.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(8);
    logo_ = new QLabel(this);
    logo_->setPixmap(logo_pixmap(ICON_SIZE, devicePixelRatioF()));
    min_ = new CaptionButton(QStringLiteral("min"), HEIGHT, this);
    // The window may already be maximized when the bar is built, and no state change would then
    // arrive to correct the glyph.
    const bool maximized = window && window->isMaximized();
    max_ = new CaptionButton(maximized ? QStringLiteral("restore") : QStringLiteral("max"), HEIGHT, this);
    close_ = new CaptionButton(QStringLiteral("close"), HEIGHT, this);
    row->addWidget(logo_);
    row->addWidget(title_, 1);
    row->addWidget(min_);
    row->addWidget(max_);
    row->addWidget(close_);
    connect(min_, &QAbstractButton::clicked, this, [this] {
        if (window_) window_->showMinimized();
    });
    connect(max_, &QAbstractButton::clicked, this, &AppTitleBar::toggle_maximized);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (window_) window_->close();
    });
    // The colours and text are set once by hand, because the signal and the filter only report
    // later changes.
    recolor();
    refresh_title();
    if (window) window->installEventFilter(this);
}

void AppTitleBar::refresh_title() {
    if (window_) title_->setText(display_title(window_->windowTitle(), window_->isWindowModified()));
}

void AppTitleBar::refresh_max_button() {
    if (window_) max_->set_kind(window_->isMaximized() ? QStringLiteral("restore") : QStringLiteral("max"));
}

// Does not touch the button's glyph: the resulting WindowStateChange reaches eventFilter(), which
// covers changes made by the platform in the same way.
void AppTitleBar::toggle_maximized() {
    if (!window_) return;
    if (window_->isMaximized()) {
        window_->showNormal();
    } else {
        window_->showMaximized();
    }
}

bool AppTitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.data()) {
        switch (event->type()) {
            case QEvent::WindowTitleChange:
            case QEvent::ModifiedChange:
                refresh_title();
                break;
            case QEvent::WindowStateChange:
                refresh_max_button();
                break;
            default:
                break;
        }
    }
    // The filter only observes; returning false lets the window handle its own events as usual.
    return false;
}

void AppTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this event in place of the second press, so no drag point is stored and moving the
    // pointer after a double-click does not start a window move.
    if (event->button() == Qt::LeftButton) {
        toggle_maximized();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------------------

DialogTitleBar::DialogTitleBar(QWidget* window, const QString& title) : TitleBarBase(window, HEIGHT) {
    setObjectName(QStringLiteral("dialog_titlebar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(8);
    close_ = new CaptionButton(QStringLiteral("close"), HEIGHT, this);
    row->addWidget(title_, 1);
    row->addWidget(close_);
    // An empty title falls back to the window's current one. Either way, a later change of the
    // window title replaces the text through the filter.
    title_->setText(title.isEmpty() && window ? window->windowTitle() : title);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (window_) window_->close();
    });
    recolor();
    if (window) window->installEventFilter(this);
}

bool DialogTitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.data() && event->type() == QEvent::WindowTitleChange) {
        title_->setText(window_->windowTitle());
    }
    return false;
}

// ---------------------------------------------------------------------------

DialogChrome::DialogChrome(QWidget* dialog, const QString& title) : QWidget(dialog) {
    auto* column = new QVBoxLayout(this);
    // The one pixel margin keeps the title bar and body off the frame line that paintEvent() draws
    // around the edge.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    title_bar_ = new DialogTitleBar(dialog, title);
    body_ = new QWidget(this);
    column->addWidget(title_bar_);
    column->addWidget(body_, 1);
    connect(&theme_manager(), &ThemeManager::theme_changed, this, qOverload<>(&QWidget::update));
}

QColor dialog_frame_color(const Theme& theme) {
    return readable_on(theme.color(u"instrument_border"), theme.color(u"background"), MIN_EDGE_CONTRAST);
}

void DialogChrome::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), role(u"background"));
    p.setPen(QPen(dialog_frame_color(current_theme()), 1));
    p.setBrush(Qt::NoBrush);
    // A one pixel pen draws a rectangle one pixel wider and taller than its size. In a 400 px wide
    // dialog the unadjusted right line would fall at x = 400, outside the widget; the adjusted one
    // is at 399.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

QWidget* install_dialog_chrome(QDialog* dialog, const QString& title, bool resizable) {
    // Checked before anything changes, because a widget can hold only one layout and the chrome
    // needs to be it.
    if (dialog->layout()) throw std::logic_error("install_dialog_chrome: the dialog already has a layout");
    // This replaces all window flags, so flags set earlier are lost. Changing flags also hides a
    // visible window, so the chrome belongs before the dialog is shown.
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* chrome = new DialogChrome(dialog, title);
    layout->addWidget(chrome);
    // The dialog is the resizer's parent and deletes it, so no pointer is kept.
    if (resizable) new EdgeResizer(dialog);
    return chrome->body();
}

DialogChrome* dialog_chrome(const QWidget* dialog) {
    // Searching direct children only keeps the chrome of a dialog nested inside this one from
    // being found instead.
    return dialog->findChild<DialogChrome*>(QString(), Qt::FindDirectChildrenOnly);
}

MainWindowChrome install_main_window_chrome(QMainWindow* window) {
    // Unlike the dialog version, this adds to the existing flags and keeps the main window's
    // others.
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
    auto* stack = new QWidget(window);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    MainWindowChrome chrome;
    chrome.title_bar = new AppTitleBar(window);
    chrome.menu_bar = new QMenuBar(stack);
    column->addWidget(chrome.title_bar);
    column->addWidget(chrome.menu_bar);
    // A main window has a single menu area, so the title bar and menu bar share one widget there,
    // and the title bar sits above the menus. The window takes ownership of it.
    window->setMenuWidget(stack);
    // Application filters run before a widget's own handlers, so a left press in the resize band
    // at the top resizes the window instead of starting a title bar drag.
    chrome.resizer = new EdgeResizer(window);
    return chrome;
}

int dialog_height_for_width(const QDialog* dialog, int width) {
    int body_height = 0;
    if (DialogChrome* chrome = dialog_chrome(dialog); chrome && chrome->body()->layout()) {
        // The body lies inside the 1 px border, so it is laid out 2 px narrower.
        const QLayout* body_layout = chrome->body()->layout();
        const int body_width = width - 2;
        // A layout with wrapping text needs more height when it is narrower, so it is asked for
        // this exact width; others give their preferred height. Without a chrome or a body layout
        // the result is the frame height alone.
        body_height = body_layout->hasHeightForWidth() ? body_layout->totalHeightForWidth(body_width)
                                                       : body_layout->totalSizeHint().height();
    }
    return body_height + DIALOG_FRAME_HEIGHT;
}

void grow_to_fit(QDialog* dialog) {
    // Content changed just before this call may not have been laid out yet; activating the layout
    // brings its size figures up to date before they are read.
    if (DialogChrome* chrome = dialog_chrome(dialog); chrome && chrome->body()->layout())
        chrome->body()->layout()->activate();
    int needed = dialog_height_for_width(dialog, dialog->width());
    if (const QSize available = available_screen_size(dialog); !available.isEmpty())
        needed = std::min(needed, available.height());
    // Only ever grows: a dialog the user made taller keeps its height. With 700 needed, 600
    // available and 500 now, it becomes 600.
    if (needed > dialog->height()) dialog->resize(dialog->width(), needed);
}

QSize fix_dialog_size(QDialog* dialog, int width, std::optional<int> max_height) {
    int height = dialog_height_for_width(dialog, width);
    // Content beyond the cap gets no extra room, since the size is then fixed and the user cannot
    // enlarge the dialog.
    if (max_height) height = std::min(height, *max_height);
    const QSize size(width, height);
    dialog->setFixedSize(size);
    return size;
}

QSize resizable_window_size(QSize intended, QSize available) {
    QSize size(intended.width(), intended.height() + DialogTitleBar::HEIGHT);
    // An empty size means that no screen is known, and bounding to it would shrink the window to
    // nothing. The title bar height is added first, so the limit applies to the whole window.
    if (!available.isEmpty()) size = size.boundedTo(available);
    return size;
}

QSize available_screen_size(const QWidget* widget) {
    QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Yields an empty size when there is no screen at all; callers test for that and skip their
    // limit.
    return screen ? screen->availableSize() : QSize();
}

}  // namespace kelvara::ui
