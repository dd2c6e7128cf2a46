#pragma once
// Dragging a side panel or a dashboard by its tab: the program's own drag
// carries the dock's object name; while it runs, every drag event of the
// window goes to the view area's PanelDropController first, which previews
// the landing place with a rubber band inside the view area (on the window's
// rim: a new edge column or row; on a side of another outer dock: split off
// inside that dock's cell; in its middle: a further tab) and records the
// drop. The dock is moved one event-loop turn after the drag has ended.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

class QDockWidget;
class QEvent;
class QMimeData;
class QRubberBand;

namespace kelvara::ui {

class ViewArea;

inline const QString PANEL_MIME = QStringLiteral("application/x-swd-panel");
inline constexpr double SIDE_RIM_FRACTION = 0.15;
inline constexpr double RIM_FRACTION = 0.08;
inline constexpr int RIM_PX = 40;
inline constexpr double PANEL_EDGE_FRACTION = 0.3;
inline constexpr int PANEL_MIN_BAND_PX = 40;

// A new MIME data object carrying the dock's object name.
QMimeData* encode_panel(const QString& object_name);
// The object name; empty without the type or without data.
QString decode_panel(const QMimeData* data);

struct PanelTarget {
    QString zone;                  // "left", "right", "top", "bottom" or "tab"
    QPointer<QDockWidget> anchor;  // null for a rim target
    QRect preview;                 // view-area coordinates
};

class PanelDropController : public QObject {
    Q_OBJECT
public:
    explicit PanelDropController(ViewArea* view);

    QDockWidget* dock_named(const QString& object_name) const;
    // Where `dragged` would land for a drop at `pos` (view-area coordinates).
    std::optional<PanelTarget> target(QDockWidget* dragged, QPoint pos) const;
    // One drag-enter, drag-move, drag-leave or drop; true when it belongs to
    // a panel drag (consumed).
    bool handle(QEvent* event, QPoint pos);
    void clear_preview();
    // Places the recorded drop, if any, and forgets it.
    void flush();
    void place(QDockWidget* dock, const QString& zone, QDockWidget* anchor);

    QRubberBand* preview() const { return preview_; }
    bool in_progress() const { return in_progress_; }
    void set_in_progress(bool on) { in_progress_ = on; }
    bool has_pending() const { return pending_.has_value(); }

private:
    struct Pending {
        QPointer<QDockWidget> dock;
        QString zone;
        QPointer<QDockWidget> anchor;
    };
    struct Group {
        QDockWidget* head = nullptr;
        QList<QDockWidget*> others;
        QRect head_rect;
    };

    QRect rim_bounds() const;
    QRect rim_preview(const QString& zone) const;
    std::vector<Group> area_groups(Qt::DockWidgetArea area, const QDockWidget* exclude) const;
    void remove_group(const Group& group);
    void finish_group(const Group& group);
    void place_right_column(QDockWidget* dock);
    void place_left_column(QDockWidget* dock);
    void split_beside(QDockWidget* dock, const QString& zone, QDockWidget* anchor);

    ViewArea* view_;
    QRubberBand* preview_ = nullptr;
    std::optional<Pending> pending_;
    bool in_progress_ = false;
};

// Runs one panel drag for `dock` and places its recorded drop one turn later.
void start_panel_drag(ViewArea* view, QDockWidget* dock);

}  // namespace kelvara::ui
