#pragma once
// The two payloads the variable trees drag onto instruments (registry channel
// ids and ELF symbol names, each one name per line in UTF-8) and the pill
// picture that follows the pointer during a symbol drag.
#include <QPixmap>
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

// The ghost's label: the part after the last "." for one name, else "{n} variables".
QString symbol_ghost_label(const QStringList& names);
QPixmap make_symbol_ghost(const QStringList& names);
// The pixmap's centre in logical pixels.
QPoint ghost_hotspot(const QPixmap& pixmap);

// Runs a prepared drag (default: exec with the copy action). Tests replace it,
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
