#pragma once
// What drags carry inside the window, and the pieces several drags share.
// Registry channel ids, ELF symbol names and instruments each travel under
// their own MIME type as UTF-8 text with line feeds between the fields (the
// fourth payload, a dragged side panel or dashboard, lives with the panel
// drag). Also: the drop-zone classification of a point inside a dock, the
// pill picture that follows the pointer, and the drag-runner seam.
#include <QPixmap>
#include <Qt>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <type_traits>

class QDrag;
class QMimeData;

namespace kelvara::ui {

inline const QString CHANNEL_MIME = QStringLiteral("application/x-swd-channel-ids");
inline const QString SYMBOL_MIME = QStringLiteral("application/x-swd-symbol-names");

// A new MIME data object carrying the list under its type and nothing else.
QMimeData* encode_channel_ids(const QStringList& ids);
QMimeData* encode_symbol_names(const QStringList& names);
// The list, split at line feeds with empty pieces dropped; empty without the type.
QStringList decode_channel_ids(const QMimeData* data);
QStringList decode_symbol_names(const QMimeData* data);

inline const QString INSTRUMENT_MIME = QStringLiteral("application/x-swd-instrument");
struct InstrumentPayload {
    QString id;
    QString title;
    QString kind;
};
// The instrument payload: id, title and kind joined by line feeds (both
// line feeds are always written).
QMimeData* encode_instrument(const QString& id, const QString& title = {}, const QString& kind = {});
// The text before the first line feed; empty without the type.
QString decode_instrument_id(const QMimeData* data);
// The first three fields, missing ones empty; all empty without the type.
InstrumentPayload decode_instrument(const QMimeData* data);

// Where a drop at `point` lands relative to the dock whose rectangle is
// `rect` (same coordinates): "left", "right", "top" or "bottom" within the
// edge bands, "tab" in the middle, "fill" for an empty rectangle. The side
// bands are `edge_fraction` of the width; a positive `min_band` widens the
// top and bottom bands to that many pixels, at most 45 % of the height each.
QString drop_zone(const QRect& rect, QPoint point, double edge_fraction = 0.3, int min_band = 0);
// The kind a side panel's drag carries in place of an instrument kind.
inline const QString PANEL_DRAG_KIND = QStringLiteral("panel");
// The one-character glyph shown before an instrument's title and in its
// drag picture: the kind's own glyph, a list for a side panel, a grid for an
// unknown kind.
QString instrument_icon(const QString& kind);
// The pill picture of an instrument drag: the kind's glyph, two blanks and the title.
QPixmap make_instrument_ghost(const QString& title, const QString& kind);

// The ghost's label: the part after the last "." for one name, else "{n} variables".
QString symbol_ghost_label(const QStringList& names);
QPixmap make_symbol_ghost(const QStringList& names);
// The pixmap's centre in logical pixels.
QPoint ghost_hotspot(const QPixmap& pixmap);

// The actions a drag offers when the runner executes it (copy unless set).
void set_drag_actions(QDrag& drag, Qt::DropActions actions);
// Runs a prepared drag and returns its result (default: exec with its
// actions). Tests replace it, since a drag's nested event loop cannot run
// offscreen; a replacement that returns nothing reports the ignore action.
using DragRunner = std::function<Qt::DropAction(QDrag&)>;
const DragRunner& drag_runner();

template <typename F>
DragRunner as_drag_runner(F f) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, QDrag&>>) {
        return [f = std::move(f)](QDrag& drag) mutable {
            f(drag);
            return Qt::IgnoreAction;
        };
    } else {
        return DragRunner(std::move(f));
    }
}

class ScopedDragRunner {
public:
    template <typename F>
    explicit ScopedDragRunner(F runner) : ScopedDragRunner(Adapted{}, as_drag_runner(std::move(runner))) {}
    ~ScopedDragRunner();
    ScopedDragRunner(const ScopedDragRunner&) = delete;
    ScopedDragRunner& operator=(const ScopedDragRunner&) = delete;

private:
    struct Adapted {};
    ScopedDragRunner(Adapted, DragRunner runner);
    DragRunner saved_;
};

}  // namespace kelvara::ui
