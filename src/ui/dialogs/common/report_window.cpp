/*
 * Builds a scrolling report dialog out of headed label and value grids, notes and tables, with a
 * Copy button beneath. The constructor sets up the chrome and an empty scrolling body, the derived
 * window then appends its content, and finish() comes last because it measures that content to
 * align the columns and choose the opening size. section() records each grid so that finish() can
 * give them a common label width. copy() relies on the button that finish() creates.
 */
#include "ui/dialogs/common/report_window.h"

#include "shared/program/log.h"
#include "ui/chrome/window_chrome.h"
#include "ui/dialogs/common/editor_lines.h"
#include "ui/theme/theme_manager.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("ui.reports");
    return log;
}

QLabel* selectable(QLabel* label) {
    // Plain text keeps a value containing markup characters from being detected and rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

void set_role_color(QLabel* label, const char* role) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, text_color_of(current_theme(), role));
    label->setPalette(palette);
}

ReportWindow::ReportWindow(Frame frame, QWidget* parent) : QDialog(parent), frame_(std::move(frame)) {
    setWindowTitle(frame_.title);
    QWidget* content = install_dialog_chrome(this, frame_.title, true);
    outer_ = new QVBoxLayout(content);
    outer_->setContentsMargins(20, 16, 20, 14);
    outer_->setSpacing(10);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    auto* body = new ScrollBody;
    body->setObjectName(QStringLiteral("report_body"));
    body_ = new QVBoxLayout(body);
    body_->setContentsMargins(0, 0, 8, 0);
    body_->setSpacing(4);
    scroll_->setWidget(body);
    outer_->addWidget(scroll_, 1);
}

void ReportWindow::wrap(QLabel* label) {
    label->setWordWrap(true);
    // Ignored drops the text's own width hint, so a long value cannot widen the body. A fresh
    // policy starts without height-for-width, so it is switched on by hand.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    label->setMinimumWidth(1);
}

QLabel* ReportWindow::mono(const QString& text) {
    auto* label = selectable(new QLabel(text));
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return label;
}

QGridLayout* ReportWindow::section(const QString& title) {
    // The gap separates a section from whatever precedes it, so the first one starts flush with
    // the top.
    if (body_->count() > 0) body_->addSpacing(12);
    section_heading(title, body_)->setObjectName(QStringLiteral("report_section"));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 2, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(3);
    grid->setColumnStretch(1, 1);
    body_->addLayout(grid);
    sections_.push_back(grid);
    return grid;
}

QLabel* ReportWindow::row(QGridLayout* grid, const QString& label, const QString& value, const QString& tip,
                          bool fixed_pitch, bool wrapped) {
    // An empty QGridLayout already reports one row, so rowCount() alone would leave row 0 unused.
    const int at = grid->count() == 0 ? 0 : grid->rowCount();
    auto* name = new QLabel(label);
    name->setTextFormat(Qt::PlainText);
    grid->addWidget(name, at, 0, Qt::AlignLeft | Qt::AlignTop);
    QLabel* shown = fixed_pitch ? mono(value) : selectable(new QLabel(value));
    // Top-aligned like its label, and shifted so that the first lines of
    // both share a baseline when the value's font is taller.
    shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With a value ascent of 14 and a label ascent of 11 the shift is 3, and the label moves down
    // by 3 pixels. A negative shift moves the value down instead.
    const int shift = shown->fontMetrics().ascent() - name->fontMetrics().ascent();
    if (shift > 0) name->setContentsMargins(0, shift, 0, 0);
    if (shift < 0) shown->setContentsMargins(0, -shift, 0, 0);
    if (wrapped) wrap(shown);
    grid->addWidget(shown, at, 1);
    if (!tip.isEmpty()) {
        name->setToolTip(tip);
        shown->setToolTip(tip);
    }
    return shown;
}

QLabel* ReportWindow::note(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("report_note"));
    label->setTextFormat(Qt::PlainText);
    QFont italic = font();
    italic.setItalic(true);
    label->setFont(italic);
    wrap(label);
    body_->addWidget(label);
    return label;
}

// Unlike section(), this does not record the grid in sections_, so a table's first column takes no
// part in the common label width.
QGridLayout* ReportWindow::table(const QMargins& margins, int stretch_column) {
    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("report_table"));
    grid->setContentsMargins(margins);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(stretch_column, 1);
    body_->addLayout(grid);
    return grid;
}

QLabel* ReportWindow::table_bytes(QGridLayout* grid, int row, int column, const QString& text) {
    auto* label = selectable(new QLabel(text));
    grid->addWidget(label, row, column, Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Call once, after all content has been appended: rows added later would miss the alignment, and
// sections would land below the closing stretch.
void ReportWindow::finish() {
    // One label column width for every section, so the values line up down the window.
    int label_width = 0;
    for (QGridLayout* grid : sections_) {
        for (int r = 0; r < grid->rowCount(); ++r) {
            // A cell may be empty or hold something other than a widget, so both are checked
            // before measuring.
            if (QLayoutItem* item = grid->itemAtPosition(r, 0); item && item->widget()) {
                label_width = std::max(label_width, item->widget()->sizeHint().width());
            }
        }
    }
    for (QGridLayout* grid : sections_) grid->setColumnMinimumWidth(0, label_width);
    // Lining up is worth less than a body that needs no horizontal scrolling.
    const int aligned_width = fitted_body_width(scroll_, this);
    // A result below the requested width means the screen cap took hold. Dropping the minimum lets
    // each section shrink to its own label width again.
    if (on_screen(aligned_width, false) < aligned_width) {
        for (QGridLayout* grid : sections_) grid->setColumnMinimumWidth(0, 0);
    }
    body_->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    copy_ = buttons->addButton(QStringLiteral("Copy to Clipboard"), QDialogButtonBox::ActionRole);
    // Keeps the Enter key from triggering a copy through the dialog's automatic default button.
    copy_->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(copy_, &QPushButton::clicked, this, &ReportWindow::copy);
    outer_->addWidget(buttons);

    setMinimumSize(frame_.minimum);
    // Measured again because the label columns may have just been released.
    const int width = on_screen(std::max(frame_.width_floor, fitted_body_width(scroll_, this)), false);
    // The frame's height leaves out the title bar, so it is added before capping. resize() still
    // respects the minimum size set above, which therefore wins over the cap on a small screen.
    const int height = on_screen(frame_.height + DialogTitleBar::HEIGHT, true);
    resize(width, height);
}

void ReportWindow::copy() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(report_text());
    copy_->setText(QStringLiteral("Copied"));
    logger().info("{}", copied_log_line().toStdString());
}

// The screen is asked of the application by position: a window's own screen
// query is not safe while the window is being built.
int ReportWindow::on_screen(int wanted, bool vertical) const {
    QScreen* screen = QGuiApplication::screenAt(pos());
    // screenAt() returns null when the position lies on no screen. The primary screen stands in,
    // and with no screen at all the wanted size passes through uncapped.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return wanted;
    const QRect available = screen->availableGeometry();
    // With a fraction of 0.85 and 1920 pixels available the cap is 1632: a wanted width of 1800
    // becomes 1632, while 1200 stays as it is.
    const int cap = static_cast<int>(frame_.screen_fraction * (vertical ? available.height() : available.width()));
    return std::min(wanted, cap);
}

}  // namespace kelvara::ui
