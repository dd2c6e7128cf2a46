#pragma once
// The widget every instrument derives from. It holds what all kinds share:
// the signals the window and the panels connect to (by pointer to member),
// the channel and symbol drops, the refresh timer of kinds that redraw on a
// tick, and the pair that writes the kind's own settings into its workspace
// record and reads them back (a duplicate is a load of a save).
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/member_list.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

namespace kelvara {
struct WorkspaceView;
}

namespace kelvara::ui {

// When a record's settings are read back: the ones that shape how members
// are drawn come before the members are added, the ones that name members
// after.
enum class RecordStage { BeforeMembers, AfterMembers };

class InstrumentBase : public QWidget, public InstrumentWidget, public BreakMarker {
    Q_OBJECT
public:
    explicit InstrumentBase(QWidget* parent = nullptr);

    QWidget* widget() final { return this; }

    // Writes the kind's own settings (legend, per-kind record, column
    // widths...) into `out`; members, title and look are the window's.
    virtual void save_record(WorkspaceView& out) const;
    // Reads them back at one stage of a restore; emits nothing.
    virtual void load_record(const WorkspaceView& stored, RecordStage stage);

    // A run break; kinds that draw no time line ignore it.
    void mark_break() override {}

    // The ids of the kind's member list (use_members), in its order.
    QStringList channel_ids() const override;
    // Reorders the kind's member list and tells the kind.
    void set_order(const QStringList& channel_ids) override;

signals:
    // Registry variables or ELF symbols dropped on the widget; the window
    // adds them.
    void channels_dropped(const QStringList& channel_ids);
    void symbols_dropped(const QStringList& names);
    void configure_requested();
    // Something the workspace saves with the instrument changed.
    void settings_changed();
    // The user reordered the members.
    void order_changed();
    // Requests from the widget's own editing (a table cell, a row menu).
    void remove_requested(const QString& channel_id);
    void rename_requested(const QString& channel_id, const QString& text);
    void reset_name_requested(const QStringList& channel_ids);
    // A value typed into a cell, with the number base the cell shows.
    void value_edit_requested(const QString& channel_id, const QString& text, const QString& base);
    // The time span on screen and the hover time of kinds with a time axis.
    void x_range_changed(double x_min, double x_max);
    void cursor_time_changed(std::optional<double> time);
    // A finer read of a zoomed-in reduced review curve, within a point budget.
    void review_detail_requested(const QString& channel_id, double t_start, double t_end, int point_budget);
    // What the Analysis panel's modules read changed (spectral_capabilities.h):
    // the listed peaks, the selected peak and the frequency cursors of a
    // PeakListing; the results of a DistributionListing.
    void peaks_changed();
    void peak_selected();
    void frequency_cursors_changed();
    void distribution_changed();

protected:
    // The kind's member list, which channel_ids and set_order work on;
    // called once from the kind's constructor.
    void use_members(MemberIndex& members) { member_index_ = &members; }
    // After set_order: the ids the window asked for (unknown ones included)
    // and whether any member moved.
    virtual void members_reordered(const QStringList& asked, bool moved);

    // Every listed signal of the derived widget also announces
    // settings_changed.
    template <typename Derived, typename... Signals>
    void announce_as_settings_change(Derived* self, Signals... signal_list) {
        (connect(self, signal_list, this, &InstrumentBase::settings_changed), ...);
    }

    // Starts the redraw tick: refresh_tick every `interval_ms`.
    void start_refresh(int interval_ms);
    QTimer& refresh_timer() { return refresh_timer_; }
    const QTimer& refresh_timer() const { return refresh_timer_; }
    virtual void refresh_tick() {}

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QTimer refresh_timer_;
    MemberIndex* member_index_ = nullptr;
};

// The instrument behind a window widget, or null (a placeholder).
InstrumentBase* instrument_base_of(QWidget* widget);

}  // namespace kelvara::ui
