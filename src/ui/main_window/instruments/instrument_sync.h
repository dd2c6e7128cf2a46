#pragma once
// The window's links between time-based instruments: it owns the
// workspace's X-axis and hover-cursor groups, follows every instrument's
// range and hover signals, and pushes what a linked instrument reports to
// the others, translated through each instrument's time origin so that
// linked instruments show the same wall-clock times.
#include "ui/dashboard/time_sync.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace kelvara::ui {

class InstrumentSync : public QObject {
    Q_OBJECT
public:
    // Finds the widget of an instrument id (null when there is none).
    using WidgetLookup = std::function<QWidget*(const std::string& id)>;

    explicit InstrumentSync(WidgetLookup lookup, QObject* parent = nullptr);
    ~InstrumentSync() override;

    // Follows the instrument's x_range_changed and cursor_time_changed
    // signals, when its widget declares them.
    void watch(const std::string& id, QWidget* widget);
    // Joins the X-axis group with the widget's current range (taking the
    // group's range when it has one) or leaves it; the widget is told with
    // set_synchronized. Returns false when nothing changed.
    bool set_linked(const std::string& id, bool linked);
    // A link restored with a workspace: joins without moving anything.
    void restore_member(const std::string& id);
    // Both groups start empty again (all instruments were dropped).
    void reset();
    bool is_linked(const std::string& id) const { return axis_->is_linked(id); }
    const TimeAxisSyncGroup& axis_group() const { return *axis_; }

    void on_range_changed(const std::string& id, double x_min, double x_max);
    void on_cursor_changed(const std::string& id, std::optional<double> time);

private:
    std::optional<double> origin_of(QWidget* widget) const;
    void push_range(const std::string& id, const SyncedRange& range);
    void push_cursor(const std::string& id, std::optional<double> time, std::optional<double> origin);

    WidgetLookup lookup_;
    std::unique_ptr<TimeAxisSyncGroup> axis_;
    std::unique_ptr<TimeCursorSyncGroup> cursor_;
};

// Forwards one instrument's signals to the window's links; a child of the
// instrument's widget, so it goes with it.
class SyncRelay : public QObject {
    Q_OBJECT
public:
    SyncRelay(std::string id, InstrumentSync* owner, QObject* parent);

public slots:
    void on_range(double x_min, double x_max);
    void on_cursor(std::optional<double> time);

private:
    std::string id_;
    QPointer<InstrumentSync> owner_;
};

}  // namespace kelvara::ui
