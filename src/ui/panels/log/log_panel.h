#pragma once
// ui/panels/log holds the Log panel (this header) and its text view.
//
// The Log panel: every log entry of the user interface and of the
// acquisition processes as it arrives on the log bus, one coloured line per
// entry, with a minimum level, a text filter, Pause and Clear. It keeps the
// newest STORE_CAPACITY entries in memory and shows at most as many lines;
// it writes nothing and sends nothing back.
#include "shared/ipc/log_entry.h"
#include "shared/threading/event_bus.h"

#include <QTimer>
#include <QWidget>

#include <deque>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvara::ui {

class LogView;
struct LogLine;

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL", else the number.
QString log_level_name(int level);
// The theme role a level's name and message are drawn in.
QStringView log_level_role(int level);
// The entry's wall time as local "HH:MM:SS.mmm" (milliseconds truncated).
QString log_time_text(double wall_time);
// "[component]" or "[component P<id>]".
QString log_source_text(const LogEntry& entry);

class LogWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int STORE_CAPACITY = 5000;
    // Lines that arrive together are appended together, at most this long after the first.
    static constexpr int APPEND_DELAY_MS = 100;

    explicit LogWidget(EventBus& log_bus, QWidget* parent = nullptr);

    // The arrival of one entry (the bus's entry_received lands here). Its
    // line is appended with the others of the same burst (flush()).
    void receive(const LogEntryPtr& entry);
    // Appends the lines waiting since the last append, at once.
    void flush();

    // ---- for the tests and the benchmark
    QComboBox* level_box() const { return level_; }
    QLineEdit* filter_edit() const { return filter_; }
    QPushButton* pause_button() const { return pause_; }
    QPushButton* clear_button() const { return clear_; }
    LogView* view() const { return view_; }
    QLabel* status_label() const { return status_; }
    int stored_count() const { return static_cast<int>(entries_.size()); }
    bool paused() const { return paused_; }

private:
    bool passes(const LogEntry& entry) const;
    void append_line(const LogEntry& entry);
    void rebuild();
    void update_status();
    void toggle_pause();
    void clear_all();
    void refresh_colors();
    void append_time(QString& out, double wall_time);

    std::deque<LogEntryPtr> entries_;
    std::vector<LogEntryPtr> pending_;  // shown lines not yet appended
    QTimer append_timer_;
    bool paused_ = false;
    int min_level_ = 20;
    QString needle_;  // the filter text in lower case

    // The local "HH:MM:SS." of the last whole second formatted, reused by
    // the entries of that second.
    long long time_second_ = -1;
    QString time_prefix_;

    QComboBox* level_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* clear_ = nullptr;
    LogView* view_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace kelvara::ui
