/*
 * Packs channel ids, symbol names and instruments into MIME data as line-feed separated text and
 * reads them back, sorts a drop point into a dock zone, and draws the picture that follows the
 * pointer. One encoder writes all three payloads, but an instrument is read back by position, so
 * its empty fields survive. Drags go through a single replaceable runner, which finds the
 * permitted actions in a property of the QDrag, so set_drag_actions has to come before the runner
 * is called.
 */
#include "ui/common/dnd.h"

#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/instrument_kinds.h"

#include <algorithm>
#include <array>

#include <QDrag>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QScreen>

namespace kelvara::ui {
namespace {

// The items must not contain a line feed themselves, since decoding would cut such an item in two.
QMimeData* encode_list(const QString& type, const QStringList& items) {
    auto* data = new QMimeData;
    data->setData(type, items.join(QLatin1Char('\n')).toUtf8());
    return data;
}

// Skipping empty parts lets an empty payload decode to an empty list; a plain split would give one
// empty string.
QStringList decode_list(const QMimeData* data, const QString& type) {
    if (!data || !data->hasFormat(type)) return {};
    return QString::fromUtf8(data->data(type)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

constexpr char ACTIONS_PROPERTY[] = "kelvara_drag_actions";

DragRunner& current_runner() {
    static DragRunner runner = [](QDrag& drag) {
        const QVariant actions = drag.property(ACTIONS_PROPERTY);
        // An invalid variant means set_drag_actions was not called for this drag, which then
        // offers copy alone.
        return drag.exec(actions.isValid() ? Qt::DropActions(actions.toInt()) : Qt::DropActions(Qt::CopyAction));
    };
    return runner;
}

// A rounded pill in the palette's highlight colours holding `label`.
QPixmap make_pill(const QString& label) {
    const QFont font = QGuiApplication::font();
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(label) + 2 * 10;
    const int height = fm.height() + 2 * 6;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    // The bitmap is sized in device pixels while the drawing below uses logical ones: a pill 100
    // wide at ratio 1.5 gets 150 pixels.
    QPixmap pixmap(static_cast<int>(width * ratio), static_cast<int>(height * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    const QPalette palette = QGuiApplication::palette();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette.color(QPalette::Highlight);
    fill.setAlpha(230);
    painter.setBrush(fill);
    painter.setPen(palette.color(QPalette::Mid));
    // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it inside the
    // pixmap.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 6, 6);
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::HighlightedText));
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, label);
    return pixmap;
}

}  // namespace

QMimeData* encode_channel_ids(const QStringList& ids) { return encode_list(CHANNEL_MIME, ids); }
QMimeData* encode_symbol_names(const QStringList& names) { return encode_list(SYMBOL_MIME, names); }
QStringList decode_channel_ids(const QMimeData* data) { return decode_list(data, CHANNEL_MIME); }
QStringList decode_symbol_names(const QMimeData* data) { return decode_list(data, SYMBOL_MIME); }

QString decode_instrument_id(const QMimeData* data) {
    if (!data || !data->hasFormat(INSTRUMENT_MIME)) return {};
    return QString::fromUtf8(data->data(INSTRUMENT_MIME)).section(QLatin1Char('\n'), 0, 0);
}

InstrumentPayload decode_instrument(const QMimeData* data) {
    if (!data || !data->hasFormat(INSTRUMENT_MIME)) return {};
    // Empty parts are kept here, so that an empty title does not let the kind slide into its
    // place.
    QStringList parts = QString::fromUtf8(data->data(INSTRUMENT_MIME)).split(QLatin1Char('\n'));
    while (parts.size() < 3) parts.append(QString());
    return {parts[0], parts[1], parts[2]};
}

QString drop_zone(const QRect& rect, QPoint point, double edge_fraction, int min_band) {
    if (rect.width() <= 0 || rect.height() <= 0) return QStringLiteral("fill");
    const double w = rect.width();
    const double h = rect.height();
    const double side = edge_fraction;
    // With a height of 100 and an edge_fraction of 0.3, a min_band of 40 gives 0.4, while 60 is
    // held at 0.45 so that a middle strip remains.
    const double vertical = min_band > 0 ? std::max(edge_fraction, std::min(0.45, min_band / h)) : edge_fraction;
    // Depths into the rectangle from each side; right and bottom count from
    // the last pixel column and row inside it.
    const std::array<double, 4> depth = {(point.x() - rect.left()) / w, (rect.right() - point.x()) / w,
                                         (point.y() - rect.top()) / h, (rect.bottom() - point.y()) / h};
    const std::array<double, 4> fraction = {side, side, vertical, vertical};
    static const std::array<const char*, 4> names = {"left", "right", "top", "bottom"};
    int best = -1;
    double best_ratio = 0.0;
    for (int i = 0; i < 4; ++i) {
        if (!(depth[i] < fraction[i])) continue;
        // Depth is measured against its own band, so bands of different width compare evenly in a
        // corner. In a 200 by 100 rectangle at the origin with bands 0.3 and 0.4, the point (30,
        // 10) gives left 0.15 / 0.3 = 0.5 and top 0.1 / 0.4 = 0.25, so top wins. On a tie the
        // earlier name stays.
        const double ratio = depth[i] / fraction[i];
        if (best < 0 || ratio < best_ratio) {
            best = i;
            best_ratio = ratio;
        }
    }
    return best < 0 ? QStringLiteral("tab") : QString::fromLatin1(names[best]);
}

QString symbol_ghost_label(const QStringList& names) {
    if (names.size() == 1) return names.front().section(QLatin1Char('.'), -1);
    return QStringLiteral("%1 variables").arg(names.size());
}

QPixmap make_symbol_ghost(const QStringList& names) { return make_pill(symbol_ghost_label(names).trimmed()); }

QMimeData* encode_instrument(const QString& id, const QString& title, const QString& kind) {
    return encode_list(INSTRUMENT_MIME, {id, title, kind});
}

QString instrument_icon(const QString& kind) {
    if (const InstrumentKind* known = find_instrument_kind(kind)) return qtext(known->icon);
    if (kind == PANEL_DRAG_KIND) return QStringLiteral("\u25A4");
    return QStringLiteral("\u25A6");
}

QPixmap make_instrument_ghost(const QString& title, const QString& kind) {
    return make_pill((instrument_icon(kind) + QStringLiteral("  ") + title).trimmed());
}

QPoint ghost_hotspot(const QPixmap& pixmap) {
    // The pixmap's width and height count device pixels, but a hot spot is logical: 150 pixels at
    // ratio 1.5 give 50.
    const qreal ratio = pixmap.devicePixelRatio();
    return {static_cast<int>(pixmap.width() / ratio / 2), static_cast<int>(pixmap.height() / ratio / 2)};
}

void set_drag_actions(QDrag& drag, Qt::DropActions actions) {
    drag.setProperty(ACTIONS_PROPERTY, static_cast<int>(actions));
}

const DragRunner& drag_runner() { return current_runner(); }

// The current runner is copied before it is replaced. Nested scopes must end in reverse order,
// since each puts back what it found.
ScopedDragRunner::ScopedDragRunner(Adapted, DragRunner runner) : saved_(current_runner()) {
    current_runner() = std::move(runner);
}

ScopedDragRunner::~ScopedDragRunner() { current_runner() = std::move(saved_); }

}  // namespace kelvara::ui
