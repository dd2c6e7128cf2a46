#pragma once
// The two payloads the variable trees drag onto instruments (registry channel
// ids and ELF symbol names, each one name per line in UTF-8) and the pill
// picture that follows the pointer during a symbol drag.
#include <QPixmap>
#include <Qt>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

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
// The instrument payload: id, title and kind joined by line feeds.
QMimeData* encode_instrument(const QString& id, const QString& title = {}, const QString& kind = {});
// The one-character glyph shown before an instrument's title and in its
// drag picture: a chart for "plot", four dots for "xy", a list for "panel",
// a grid for every other kind.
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
// Runs a prepared drag (default: exec with its actions). Tests replace it,
// since a drag's nested event loop cannot run offscreen.
using DragRunner = std::function<void(QDrag&)>;
const DragRunner& drag_runner();
class ScopedDragRunner {
public:
    explicit ScopedDragRunner(DragRunner runner);
    ~ScopedDragRunner();
    ScopedDragRunner(const ScopedDragRunner&) = delete;
    ScopedDragRunner& operator=(const ScopedDragRunner&) = delete;

private:
    DragRunner saved_;
};

}  // namespace kelvara::ui
