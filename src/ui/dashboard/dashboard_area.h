#pragma once
// The inner docking level: one nested main window per dashboard, holding one
// InstrumentDock per instrument. It docks new instruments (as a further tab of
// the active one by default), tracks its active instrument, prepares the
// toolkit's shared instrument tab bars and saves its own raw layout.
#include "ui/dashboard/dock_area.h"
#include "ui/dashboard/instrument_dock.h"

#include <optional>
#include <utility>
#include <vector>

class QRubberBand;
class QTabBar;

namespace kelvara::ui {

inline constexpr int INSTRUMENT_BAND_PX = 56;
inline constexpr int TAB_SLOT_PADDING = 28;
inline constexpr int TAB_SLOT_MIN_W = 48;
inline constexpr int TAB_SLOT_MAX_W = 220;
inline constexpr char INSTRUMENT_TAB_BAR_PROPERTY[] = "_swd_tab_drop";

// Where an instrument dropped at a point would go: a drop zone text and the
// anchor instrument ("" for none).
struct DropTarget {
    QString zone;
    QString anchor_id;
    friend bool operator==(const DropTarget&, const DropTarget&) = default;
};

// Class name recognised by the application style: keep it.
class DashboardArea : public DockArea {
    Q_OBJECT
public:
    explicit DashboardArea(QWidget* parent = nullptr);

    const QString& dashboard_id() const { return dashboard_id_; }
    void set_dashboard_id(const QString& id) { dashboard_id_ = id; }

    // Docks `widget` as instrument `id` (object name "viewdock_" + id): tabbed
    // onto the active instrument when `tabify` and one is active, else into
    // the right dock area. The new instrument becomes active.
    InstrumentDock* add_instrument(const QString& id, const QString& title, const QString& kind, QWidget* widget,
                                   bool tabify = true);
    // Hands out the live widget (parentless, unfiltered) and deletes the empty
    // dock later; null for an id not held.
    QWidget* take_instrument_widget(const QString& id);
    // Removes the dock; it and its widget are deleted on a later turn.
    void remove_instrument(const QString& id);
    // Places a dock of this area beside `anchor` by a drop zone: "left",
    // "right", "top" or "bottom" split it out beside the anchor inside the
    // anchor's cell (a tab group is rebuilt around the anchor), "tab" stacks
    // onto it. Nothing moves without an anchor, for "fill", or when the dock
    // already sits there. Returns the layout-integrity warnings (logged).
    QStringList place_instrument(QDockWidget* dock, QDockWidget* anchor, const QString& zone);

    InstrumentDock* dock(const QString& id) const;
    // Makes instrument `id` the active one and brings it to the front of its
    // tab group on the next turn (a hidden area: once shown).
    void raise_instrument(const QString& id);
    // Docks in the order they were added.
    std::vector<InstrumentDock*> docks() const;
    QList<QAction*> toggle_actions() const;
    std::optional<QString> active_instrument_id() const { return active_id(); }

    // The toolkit's raw state of this area (version 0), no header.
    QByteArray save_state() const;
    bool restore_state(const QByteArray& state);

    // The instrument a tab of a shared bar names (by title), or null.
    InstrumentDock* dock_for_tab(const QTabBar* bar, int index) const;
    int tab_index_of(const QTabBar* bar, const QString& instrument_id) const;

    // Slot preview after tab `index` of `bar`, for a dragged instrument title.
    void show_tab_drop_feedback(QTabBar* bar, int index, const QString& title, const QString& kind);
    void clear_drag_feedback();
    // The rectangle (area coordinates) a new tab titled `title` would take after tab `index`.
    QRect tab_slot_rect(const QTabBar* bar, int index, const QString& title) const;

    // Zone and anchor for a drop at `pos` (area coordinates) of instrument `dragged_id`.
    DropTarget resolve_drop(QPoint pos, const QString& dragged_id) const;
    // The preview of `zone` within the reference rectangle `r`; "fill" or an
    // empty `r` gives `whole`.
    static QRect zone_preview_rect(const QString& zone, const QRect& r, const QRect& whole);
    QRubberBand* drop_preview() const { return preview_; }

signals:
    void instrument_activated(const QString& instrument_id);
    void instrument_pressed(const QString& instrument_id);
    void tab_channels_dropped(const QString& instrument_id, const QStringList& channel_ids);
    void tab_symbols_dropped(const QString& instrument_id, const QStringList& names);
    void instrument_move_dropped(const QString& instrument_id, const QString& zone, const QString& anchor_id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // An instrument drag over the body is taken, any other ignored.
    bool area_drag(QEvent* event, QPoint pos) override;
    void announce_active(const QString& id, bool pressed) override;
    bool filter_tab_bar(QTabBar* bar, QEvent* event) override;
    void run_title_pass() override;

private:
    // A strip (one-tab bar of a lone instrument or a prepared shared bar) at `pos`.
    struct StripHit {
        QTabBar* bar = nullptr;
        int index = -1;
        QString anchor_id;
    };
    void apply_placement(QDockWidget* dock, QDockWidget* anchor, const QString& zone);
    bool already_placed(QDockWidget* dock, QDockWidget* anchor, const QString& zone) const;
    void split_out_of_group(QDockWidget* dock, QDockWidget* anchor, Qt::Orientation orientation, bool before);
    // The first lone, docked, visible dock (not in `skip`) bordering `cell`
    // on its left (horizontal) or top (vertical).
    std::optional<std::pair<QDockWidget*, Qt::Orientation>> cell_neighbour(const QRect& cell,
                                                                          const QList<QDockWidget*>& skip) const;
    std::optional<StripHit> strip_at(QPoint pos, const QString& dragged_id) const;
    InstrumentDock* dock_at(QPoint pos) const;
    void update_drag_feedback(QPoint pos, const QString& dragged_id, const QString& title);
    void show_preview(const QRect& rect);
    bool handle_instrument_drag(QEvent* event, QPoint pos, const char* drop_line);
    bool filter_widget_drag(QObject* watched, QEvent* event);
    void raise_pending();

    QString dashboard_id_;
    QString pending_raise_;
    QRubberBand* preview_ = nullptr;
    TabDragOutTracker tab_drag_out_;
};

}  // namespace kelvara::ui
