/*
 * Holds a bounded store of log entries and shows those that pass the level and text filter in a
 * read-only view. An arriving entry goes through receive() into entries_ and then, if it passes
 * and the panel is not paused, into pending_, which a one-shot timer empties into the view through
 * flush(). A change of filter or theme, and resuming after a pause, goes to rebuild(), which
 * writes the view again from entries_. Whatever rewrites or empties the view must also drop
 * pending_, or queued entries would appear twice or come back after a clear.
 */
#include "ui/panels/log_panel.h"

#include "ui/theme_manager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ctime>

namespace kelvara::ui {
namespace {

constexpr int MARGIN = 4;
constexpr int FILTER_GAP = 8;

struct LevelChoice {
    const char* name;
    int level;
};
// The order here is the order of the combo box, whose index 1 is therefore INFO. passes() compares
// the numbers, so a more severe level needs a larger one.
constexpr LevelChoice LEVELS[] = {
    {"DEBUG", 10}, {"INFO", 20}, {"WARNING", 30}, {"ERROR", 40}, {"CRITICAL", 50},
};

QTextCharFormat colored(QStringView role) {
    QTextCharFormat format;
    format.setForeground(theme_manager().color(role));
    return format;
}

// An exception text keeps its lines inside the entry's one paragraph.
QString keep_lines(QString text) {
    // Pairs go first: replacing '\n' alone would leave a stray '\r' before the separator in
    // "a\r\nb".
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Whole microseconds first (half to even), then milliseconds cut off.
struct WallTimeParts {
    bool finite = false;
    long long seconds = 0;
    int millis = 0;
};
// Rounding before the split carries a value just short of a second over: 1.9999996 becomes 2000000
// microseconds, so 2 s and 0 ms, not 1 s and 999 ms. The floor keeps millis in 0 to 999 before the
// epoch too: -0.25 gives second -1 and 750 ms.
WallTimeParts split_wall_time(double wall_time) {
    if (!std::isfinite(wall_time)) return {};
    const double micros = std::nearbyint(wall_time * 1e6);
    const double seconds = std::floor(micros / 1e6);
    return {true, static_cast<long long>(seconds), static_cast<int>((micros - seconds * 1e6) / 1000.0)};
}

// "HH:MM:SS" of a whole second, local time.
QString whole_second_text(long long seconds) {
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&whole, &local);
    return QStringLiteral("%1:%2:%3")
        .arg(local.tm_hour, 2, 10, QLatin1Char('0'))
        .arg(local.tm_min, 2, 10, QLatin1Char('0'))
        .arg(local.tm_sec, 2, 10, QLatin1Char('0'));
}

QString millis_text(int millis) { return QStringLiteral("%1").arg(millis, 3, 10, QLatin1Char('0')); }

// Index of a level's colour role in the panel's format table.
std::size_t role_index(int level) {
    // 40 and 50 share the error colour. A level without a case, such as 10 or 35, takes index 0,
    // the secondary colour.
    switch (level) {
        case 20: return 1;
        case 30: return 2;
        case 40:
        case 50: return 3;
        default: return 0;
    }
}
// role_index() returns positions in this array and refresh_formats() fills its tables in the same
// order, so entries can't be moved on their own.
constexpr QStringView ROLES[] = {u"text_secondary", u"accent", u"warning", u"error"};

}  // namespace

QString log_level_name(int level) {
    for (const LevelChoice& choice : LEVELS) {
        if (choice.level == level) return QString::fromLatin1(choice.name);
    }
    return QString::number(level);
}

QStringView log_level_role(int level) { return ROLES[role_index(level)]; }

QString log_time_text(double wall_time) {
    const WallTimeParts parts = split_wall_time(wall_time);
    if (!parts.finite) return QStringLiteral("--:--:--.---");
    return whole_second_text(parts.seconds) + QLatin1Char('.') + millis_text(parts.millis);
}

// Component "can" with probe 2 gives "[can P2]"; without a probe id it gives "[can]".
QString log_source_text(const LogEntry& entry) {
    QString text = QLatin1Char('[') + QString::fromStdString(entry.component);
    if (entry.probe_id) text += QStringLiteral(" P%1").arg(*entry.probe_id);
    return text + QLatin1Char(']');
}

LogWidget::LogWidget(EventBus& log_bus, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("log_widget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    layout->setSpacing(MARGIN);

    auto* bar = new QHBoxLayout();
    bar->addWidget(new QLabel(QStringLiteral("Level:"), this));
    level_ = new QComboBox(this);
    level_->setObjectName(QStringLiteral("log_level"));
    for (const LevelChoice& choice : LEVELS) level_->addItem(QString::fromLatin1(choice.name), choice.level);
    // Selected before the signal is connected below: the handler calls rebuild(), which needs
    // view_ and status_, and neither exists yet.
    level_->setCurrentIndex(1);
    bar->addWidget(level_);
    bar->addSpacing(FILTER_GAP);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("log_filter"));
    filter_->setPlaceholderText(QStringLiteral("Filter text..."));
    bar->addWidget(filter_, 1);
    pause_ = new QPushButton(QStringLiteral("Pause"), this);
    pause_->setObjectName(QStringLiteral("log_pause"));
    pause_->setCheckable(true);
    bar->addWidget(pause_);
    clear_ = new QPushButton(QStringLiteral("Clear"), this);
    clear_->setObjectName(QStringLiteral("log_clear"));
    bar->addWidget(clear_);
    layout->addLayout(bar);

    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("log_view"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The limit counts blocks, which equals entries because append_line() keeps each entry,
    // exception text included, in one block.
    view_->setMaximumBlockCount(STORE_CAPACITY);
    view_->setUndoRedoEnabled(false);
    QFont mono(QStringLiteral("Monospace"), 9);
    mono.setStyleHint(QFont::Monospace);
    view_->setFont(mono);
    layout->addWidget(view_, 1);

    status_ = new QLabel(QStringLiteral("0 entries"), this);
    status_->setObjectName(QStringLiteral("log_status"));
    layout->addWidget(status_);

    connect(level_, &QComboBox::currentIndexChanged, this, [this] {
        min_level_ = level_->currentData().toInt();
        rebuild();
    });
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        needle_ = text.toLower();
        rebuild();
    });
    // receive() starts the timer only when it is idle, so the delay runs from the first entry of a
    // burst. Restarting it for each entry would put off the flush for as long as a steady stream
    // lasted.
    append_timer_.setSingleShot(true);
    append_timer_.setInterval(APPEND_DELAY_MS);
    connect(&append_timer_, &QTimer::timeout, this, &LogWidget::flush);
    connect(pause_, &QPushButton::clicked, this, &LogWidget::toggle_pause);
    connect(clear_, &QPushButton::clicked, this, &LogWidget::clear_all);
    connect(&log_bus, &EventBus::entry_received, this, &LogWidget::receive);
    connect(&theme_manager(), &ThemeManager::theme_changed, this, &LogWidget::rebuild);
    refresh_formats();
}

// The minimum level itself passes. needle_ is already lower case, so lowering the message and
// component makes the match ignore case; the exception text is not searched.
bool LogWidget::passes(const LogEntry& entry) const {
    if (entry.level < min_level_) return false;
    if (needle_.isEmpty()) return true;
    return QString::fromStdString(entry.message).toLower().contains(needle_) ||
           QString::fromStdString(entry.component).toLower().contains(needle_);
}

// The text goes in through character formats, never as markup: "<b>" in a
// message stays "<b>".
void LogWidget::append_line(QTextCursor& cursor, const LogEntry& entry) {
    // An empty document already has one block, which the first entry uses; inserting another there
    // would leave a blank line on top.
    if (!view_->document()->isEmpty()) cursor.insertBlock();
    const std::size_t role = role_index(entry.level);
    QString head = time_text(entry.wall_time);
    head += QLatin1Char(' ');
    head += log_source_text(entry);
    head += QLatin1Char(' ');
    cursor.insertText(head, formats_.secondary);
    cursor.insertText(log_level_name(entry.level), formats_.level_name[role]);
    cursor.insertText(QLatin1Char(' ') + QString::fromStdString(entry.message), formats_.level[role]);
    if (entry.exc_text && !entry.exc_text->empty()) {
        cursor.insertText(QString(QChar::LineSeparator) + keep_lines(QString::fromStdString(*entry.exc_text)),
                          formats_.error);
    }
}

void LogWidget::refresh_formats() {
    formats_.secondary = colored(ROLES[0]);
    formats_.error = colored(ROLES[3]);
    for (std::size_t i = 0; i < std::size(ROLES); ++i) {
        formats_.level[i] = colored(ROLES[i]);
        formats_.level_name[i] = formats_.level[i];
        formats_.level_name[i].setFontWeight(QFont::Medium);
    }
}

// The local time is looked up once per second of entries: a stream of
// thousands per second shares the "HH:MM:SS" part.
const QString& LogWidget::time_text(double wall_time) {
    // The returned reference is to time_text_, which the next call overwrites, so a caller that
    // keeps the text must copy it. A non-finite time leaves the cached second and prefix as they
    // were.
    const WallTimeParts parts = split_wall_time(wall_time);
    if (!parts.finite) {
        time_text_ = log_time_text(wall_time);
        return time_text_;
    }
    if (parts.seconds != time_second_) {
        time_second_ = parts.seconds;
        time_prefix_ = whole_second_text(parts.seconds) + QLatin1Char('.');
    }
    time_text_ = time_prefix_;
    time_text_ += millis_text(parts.millis);
    return time_text_;
}

void LogWidget::receive(const LogEntryPtr& entry) {
    if (!entry) return;
    entries_.push_back(entry);
    while (entries_.size() > static_cast<std::size_t>(STORE_CAPACITY)) entries_.pop_front();
    // The entry is in the store by now, so one that arrives during a pause or fails the filter can
    // still be shown by a later rebuild().
    if (paused_ || !passes(*entry)) return;
    pending_.push_back(entry);
    if (!append_timer_.isActive()) append_timer_.start();
}

// One edit of the view for a whole burst: appending line by line lays the
// view out again for every entry, which a stream of thousands per second
// cannot afford. Only the newest STORE_CAPACITY lines can stay in the view.
void LogWidget::flush() {
    append_timer_.stop();
    if (pending_.empty()) return;
    const std::size_t keep = std::min(pending_.size(), static_cast<std::size_t>(STORE_CAPACITY));
    QScrollBar* bar = view_->verticalScrollBar();
    // Read before inserting, since new lines raise the maximum and a view that was at its end
    // would no longer seem to be.
    const bool at_end = bar->value() >= bar->maximum();
    QTextCursor cursor(view_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (auto it = pending_.end() - static_cast<std::ptrdiff_t>(keep); it != pending_.end(); ++it) {
        append_line(cursor, **it);
    }
    cursor.endEditBlock();
    pending_.clear();
    scroll_to_end_if(at_end);
    update_status();
}

void LogWidget::rebuild() {
    refresh_formats();
    pending_.clear();
    append_timer_.stop();
    view_->clear();
    QTextCursor cursor(view_->document());
    cursor.beginEditBlock();
    for (const LogEntryPtr& entry : entries_) {
        if (passes(*entry)) append_line(cursor, *entry);
    }
    cursor.endEditBlock();
    scroll_to_end_if(true);
    update_status();
}

void LogWidget::scroll_to_end_if(bool was_at_end) {
    if (!was_at_end) return;
    QScrollBar* bar = view_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// The count is of stored entries, including those the filter keeps out of the view.
void LogWidget::update_status() { status_->setText(QStringLiteral("%1 entries").arg(entries_.size())); }

void LogWidget::toggle_pause() {
    // Entries queued before the pause are written out first, since the timer would otherwise add
    // them after the button was pressed. Resuming calls rebuild() because entries received
    // meanwhile went only to the store.
    if (!paused_) flush();
    paused_ = !paused_;
    pause_->setChecked(paused_);
    pause_->setText(paused_ ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    if (!paused_) rebuild();
}

void LogWidget::clear_all() {
    pending_.clear();
    append_timer_.stop();
    entries_.clear();
    view_->clear();
    update_status();
}

}  // namespace kelvara::ui
