#include "ui/panels/log/log_panel.h"

#include "ui/panels/log/log_view.h"
#include "ui/theme/color_math.h"
#include "ui/theme/theme_manager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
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
constexpr LevelChoice LEVELS[] = {
    {"DEBUG", 10}, {"INFO", 20}, {"WARNING", 30}, {"ERROR", 40}, {"CRITICAL", 50},
};

// Appends UTF-8 text into the storage `out` already has: the ASCII of log
// texts is copied character by character, anything else decoded.
void append_utf8(QString& out, const std::string& text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        out += QString::fromStdString(text);
        return;
    }
    const qsizetype at = out.size();
    out.resize(at + static_cast<qsizetype>(text.size()));
    QChar* to = out.data() + at;
    for (const char c : text) *to++ = QLatin1Char(c);
}

void append_number(QString& out, long long value) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", value);
    out.append(QLatin1StringView(digits, n));
}

// Whole microseconds first (half to even), then milliseconds cut off.
struct WallTimeParts {
    bool finite = false;
    long long seconds = 0;
    int millis = 0;
};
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
    switch (level) {
        case 20: return 1;
        case 30: return 2;
        case 40:
        case 50: return 3;
        default: return 0;
    }
}
constexpr QStringView ROLES[] = {u"text_secondary", u"accent", u"warning", u"error"};

}  // namespace

QString log_level_name(int level) {
    // Made once: a line shares its level name instead of copying it.
    static const std::array<QString, std::size(LEVELS)> names = [] {
        std::array<QString, std::size(LEVELS)> out;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = QString::fromLatin1(LEVELS[i].name);
        return out;
    }();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (LEVELS[i].level == level) return names[i];
    }
    return QString::number(level);
}

QStringView log_level_role(int level) { return ROLES[role_index(level)]; }

QString log_time_text(double wall_time) {
    const WallTimeParts parts = split_wall_time(wall_time);
    if (!parts.finite) return QStringLiteral("--:--:--.---");
    return whole_second_text(parts.seconds) + QLatin1Char('.') + millis_text(parts.millis);
}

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

    view_ = new LogView(STORE_CAPACITY, this);
    view_->setObjectName(QStringLiteral("log_view"));
    QFont mono(QStringLiteral("Monospace"), 9);
    mono.setStyleHint(QFont::Monospace);
    view_->setFont(mono);
    // Four lines at the least: a scroll area's own minimum would make the
    // panel taller than the room a window of the default size gives it, and
    // the entry count under the view would be cut off.
    view_->setMinimumHeight(4 * QFontMetrics(mono).lineSpacing() + 2 * view_->frameWidth());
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
    append_timer_.setSingleShot(true);
    append_timer_.setInterval(APPEND_DELAY_MS);
    connect(&append_timer_, &QTimer::timeout, this, &LogWidget::flush);
    connect(pause_, &QPushButton::clicked, this, &LogWidget::toggle_pause);
    connect(clear_, &QPushButton::clicked, this, &LogWidget::clear_all);
    connect(&log_bus, &EventBus::entry_received, this, &LogWidget::receive);
    connect(&theme_manager(), &ThemeManager::theme_changed, this, &LogWidget::rebuild);
    refresh_colors();
}

bool LogWidget::passes(const LogEntry& entry) const {
    if (entry.level < min_level_) return false;
    if (needle_.isEmpty()) return true;
    return QString::fromStdString(entry.message).toLower().contains(needle_) ||
           QString::fromStdString(entry.component).toLower().contains(needle_);
}

// The text is kept as plain text and drawn as such: "<b>" in a message
// stays "<b>". The line's strings keep their storage from line to line.
void LogWidget::append_line(const LogEntry& entry) {
    LogLine& line = view_->append_slot();
    line.role = static_cast<std::uint8_t>(role_index(entry.level));
    append_time(line.head, entry.wall_time);
    line.head += QLatin1String(" [");
    append_utf8(line.head, entry.component);
    if (entry.probe_id) {
        line.head += QLatin1String(" P");
        append_number(line.head, *entry.probe_id);
    }
    line.head += QLatin1String("] ");
    line.level = log_level_name(entry.level);
    line.message += QLatin1Char(' ');
    append_utf8(line.message, entry.message);
    if (entry.exc_text && !entry.exc_text->empty()) {
        append_utf8(line.detail, *entry.exc_text);
        line.detail.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }
}

// The scheme's role colours as they read on the view's background: a pale
// accent that is fine for a fill would leave the INFO lines unreadable.
void LogWidget::refresh_colors() {
    const ThemeManager& themes = theme_manager();
    const QColor background = themes.color(u"surface");
    const auto text = [&](QStringView role) { return readable_on(themes.color(role), background); };
    LogView::Colors colors;
    colors.secondary = text(ROLES[0]);
    colors.detail = text(ROLES[3]);
    for (std::size_t i = 0; i < std::size(ROLES); ++i) colors.roles[i] = text(ROLES[i]);
    view_->set_colors(colors);
}

// The local time is looked up once per second of entries: a stream of
// thousands per second shares the "HH:MM:SS" part.
void LogWidget::append_time(QString& out, double wall_time) {
    const WallTimeParts parts = split_wall_time(wall_time);
    if (!parts.finite) {
        out += QLatin1String("--:--:--.---");
        return;
    }
    if (parts.seconds != time_second_) {
        time_second_ = parts.seconds;
        time_prefix_ = whole_second_text(parts.seconds) + QLatin1Char('.');
    }
    out += time_prefix_;
    const char millis[3] = {static_cast<char>('0' + parts.millis / 100), static_cast<char>('0' + parts.millis / 10 % 10),
                            static_cast<char>('0' + parts.millis % 10)};
    out.append(QLatin1StringView(millis, 3));
}

void LogWidget::receive(const LogEntryPtr& entry) {
    if (!entry) return;
    entries_.push_back(entry);
    while (entries_.size() > static_cast<std::size_t>(STORE_CAPACITY)) entries_.pop_front();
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
    for (auto it = pending_.end() - static_cast<std::ptrdiff_t>(keep); it != pending_.end(); ++it) {
        append_line(**it);
    }
    view_->finish_appends();
    pending_.clear();
    update_status();
}

void LogWidget::rebuild() {
    refresh_colors();
    pending_.clear();
    append_timer_.stop();
    view_->clear();
    for (const LogEntryPtr& entry : entries_) {
        if (passes(*entry)) append_line(*entry);
    }
    view_->finish_appends();
    update_status();
}

void LogWidget::update_status() { status_->setText(QStringLiteral("%1 entries").arg(entries_.size())); }

void LogWidget::toggle_pause() {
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
