/*
 * Splits a shortcut's text into strokes of keys, tests those keys against a typed query, and
 * paints them as rounded caps beside a command name that shortens to fit. The search and the
 * drawing both go through split_keys, so a query is matched against the same keys that are shown.
 * KeyCaps splits its text once, when built, and then measures and paints from that list.
 */
#include "ui/dialogs/help/key_caps.h"

#include <QPainter>

#include <algorithm>

namespace kelvara::ui {
namespace {

QStringList non_empty_parts(const QString& text) {
    return text.split(u'+', Qt::SkipEmptyParts);
}

}  // namespace

std::vector<QStringList> split_keys(const QString& sequence) {
    std::vector<QStringList> strokes;
    for (const QString& raw : sequence.split(u',')) {
        const QString stroke = raw.trimmed();
        if (stroke.isEmpty()) continue;
        if (stroke.endsWith(QStringLiteral("++"))) {
            // Removing both plus signs first keeps the last one from being lost as a separator:
            // "Ctrl++" leaves "Ctrl", then "+" is added as the second key.
            QStringList keys = non_empty_parts(stroke.chopped(2));
            keys.append(QStringLiteral("+"));
            strokes.push_back(keys);
            continue;
        }
        QStringList keys = non_empty_parts(stroke);
        if (keys.isEmpty()) keys.append(QStringLiteral("+"));
        strokes.push_back(keys);
    }
    return strokes;
}

bool keys_match(const QString& sequence, const QString& query) {
    // Spaces become "+", so "Ctrl S" turns into "ctrl+s"; a query of nothing but "+" ends up empty
    // and matches nothing.
    QString q = query.toLower().simplified().replace(u' ', u'+');
    while (q.startsWith(u'+')) q.remove(0, 1);
    while (q.endsWith(u'+')) q.chop(1);
    if (q.isEmpty()) return false;
    QStringList keys;
    for (const QStringList& stroke : split_keys(sequence)) {
        for (const QString& key : stroke) keys.append(key.toLower());
    }
    // The outer "+" signs make the search match whole keys: "+ctrl+shift+s+" does not contain
    // "+ctrl+s+". The strokes are joined into one run, so a match may span two of them.
    const QString framed = u'+' + keys.join(u'+') + u'+';
    if (framed.contains(u'+' + q + u'+')) return true;
    if (q.contains(u'+')) return false;
    return std::any_of(keys.begin(), keys.end(), [&](const QString& key) { return key.startsWith(q); });
}

// ---------------------------------------------------------------------------

KeyCaps::KeyCaps(const QString& sequence, QWidget* parent) : QWidget(parent), strokes_(split_keys(sequence)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KeyCaps::cap_size(const QString& key) const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(key) + 2 * CAP_H_PAD, metrics.height() + 2 * CAP_V_PAD};
}

// Adds up the same caps and gaps that paintEvent steps through, so change both together. "Ctrl+K,
// Ctrl+S" needs its four cap widths plus 4 + 10 + 4 pixels of gaps.
QSize KeyCaps::sizeHint() const {
    int width = 0;
    int height = 0;
    for (size_t s = 0; s < strokes_.size(); ++s) {
        if (s > 0) width += STROKE_GAP;
        for (qsizetype k = 0; k < strokes_[s].size(); ++k) {
            if (k > 0) width += CAP_GAP;
            const QSize cap = cap_size(strokes_[s][k]);
            width += cap.width();
            height = std::max(height, cap.height());
        }
    }
    return {width, height};
}

void KeyCaps::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    int x = 0;
    for (size_t s = 0; s < strokes_.size(); ++s) {
        if (s > 0) x += STROKE_GAP;
        for (qsizetype k = 0; k < strokes_[s].size(); ++k) {
            if (k > 0) x += CAP_GAP;
            const QString& key = strokes_[s][k];
            const QSize cap = cap_size(key);
            const QRectF r(x, (height() - cap.height()) / 2, cap.width(), cap.height());
            p.setPen(QPen(pal.color(QPalette::Mid), 1));
            p.setBrush(pal.color(QPalette::Button));
            // The half-pixel inset keeps the one-pixel outline inside the cap.
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), CAP_RADIUS, CAP_RADIUS);
            p.setPen(pal.color(QPalette::ButtonText));
            p.drawText(r, Qt::AlignCenter, key);
            x += cap.width();
        }
    }
}

// ---------------------------------------------------------------------------

CommandLabel::CommandLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    // Ignored lets the layout choose the width whatever the text's length.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(MIN_WIDTH);
}

QSize CommandLabel::sizeHint() const {
    return {MIN_WIDTH, fontMetrics().height()};
}

QSize CommandLabel::minimumSizeHint() const {
    return sizeHint();
}

void CommandLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace kelvara::ui
