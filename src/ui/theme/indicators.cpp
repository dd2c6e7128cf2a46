/*
 * Paints the state, waiting and link icons in the current theme's colours and keeps each result
 * for reuse. The public icon functions look in a cache under kind and size and paint only on a
 * miss, on a canvas four times the requested size. The keys carry no colour scheme, so the caches
 * have to be emptied when the scheme changes, or icons in the old colours would be returned. The
 * first icon request also registers a hook that empties them at application teardown.
 */
#include "ui/theme/indicators.h"

#include "ui/app/app_teardown.h"
#include "ui/theme/theme_manager.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <utility>

namespace kelvara::ui {
namespace {

using IconKey = std::pair<int, int>;  // (state, status or linked flag; size)

// The three kinds have separate maps because their keys are plain integers that may coincide, such
// as a state and a link flag both equal to 1.
struct IconCaches {
    QHash<IconKey, QIcon> states;
    QHash<IconKey, QIcon> statuses;
    QHash<IconKey, QIcon> links;

    void clear() {
        states.clear();
        statuses.clear();
        links.clear();
    }
};

IconCaches& caches() {
    static IconCaches instance;
    return instance;
}

// Emptied at application teardown: registered on first use.
IconCaches& subscribed_caches() {
    static bool subscribed = false;
    if (!subscribed) {
        subscribed = true;
        // The caches are static and would outlive the application object, while a QPixmap needs it
        // alive; they are therefore emptied first. Resetting the flag makes a later use register
        // again.
        at_application_teardown([] {
            caches().clear();
            subscribed = false;
        });
    }
    return caches();
}

QColor role(QStringView name) {
    return current_theme().color(name);
}

// Brighter than the plain warning colour, which is what the Inactive state uses.
QColor waiting_color() {
    return role(u"warning").lighter(115);
}

// A transparent square canvas of side 4 x size with antialiasing on.
struct Canvas {
    // Size 14 gives a canvas of 56 pixels. The drawing code works in shares of `side`, so its
    // shapes keep their proportions at other sizes.
    explicit Canvas(int size) : side(4.0 * size), pixmap(4 * size, 4 * size) {
        pixmap.fill(Qt::transparent);
    }
    double side;
    QPixmap pixmap;
};

// Shapes are filled without an outline. The link icon skips this helper because it is drawn with a
// pen.
void prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
}

void paint_disc(QPainter& p, double s, const QColor& color) {
    const double inset = 0.12 * s;
    p.setBrush(color);
    p.drawEllipse(QRectF(inset, inset, s - 2 * inset, s - 2 * inset));
}

QIcon paint_state(RuntimeState state, int size) {
    Canvas c(size);
    const double s = c.side;
    QPainter p(&c.pixmap);
    prepare(p);
    const QColor color = state_color(state);
    switch (state) {
        case RuntimeState::Active:
            paint_disc(p, s, color);
            break;
        case RuntimeState::Inactive: {
            const double inset = 0.16 * s;
            p.setBrush(color);
            p.drawRect(QRectF(inset, inset, s - 2 * inset, s - 2 * inset));
            break;
        }
        case RuntimeState::Problem: {
            const QPointF triangle[] = {{0.5 * s, 0.1 * s}, {0.92 * s, 0.9 * s}, {0.08 * s, 0.9 * s}};
            p.setBrush(color);
            p.drawPolygon(triangle, 3);
            // The white exclamation mark: a bar from 0.38 to 0.66 of the height and a dot centred
            // at 0.76 with radius 0.062, which leaves a small gap between them.
            const double b = 0.1 * s;
            p.setBrush(QColor(0xff, 0xff, 0xff));
            p.drawRoundedRect(QRectF(0.5 * s - b / 2, 0.38 * s, b, 0.28 * s), b / 3, b / 3);
            p.drawEllipse(QPointF(0.5 * s, 0.76 * s), 0.62 * b, 0.62 * b);
            break;
        }
    }
    // The painter has to release the pixmap before it is copied into the icon.
    p.end();
    return QIcon(c.pixmap);
}

QIcon paint_waiting(int size) {
    Canvas c(size);
    const double s = c.side;
    QPainter p(&c.pixmap);
    prepare(p);
    paint_disc(p, s, waiting_color());
    // Two white pause bars, each starting 0.07 of the side from the centre, so the gap between
    // them is 0.14.
    const double b = 0.1 * s;
    const double h = 0.34 * s;
    const double g = 0.07 * s;
    const double top = (s - h) / 2;
    p.setBrush(QColor(0xff, 0xff, 0xff));
    p.drawRoundedRect(QRectF(0.5 * s - g - b, top, b, h), b / 3, b / 3);
    p.drawRoundedRect(QRectF(0.5 * s + g, top, b, h), b / 3, b / 3);
    p.end();
    return QIcon(c.pixmap);
}

QIcon paint_link(bool linked, int size) {
    Canvas c(size);
    const double s = c.side;
    QPainter p(&c.pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(role(linked ? u"accent" : u"text_disabled"), 0.16 * s);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The origin moves to the centre first, so the rotation turns the link about its middle. A
    // negative angle turns counter-clockwise, raising the right end.
    p.translate(s / 2, s / 2);
    p.rotate(-40);
    const double w = 0.52 * s;
    const double h = 0.3 * s;
    // The outlines span -0.72 w to 0.28 w and -0.28 w to 0.72 w: symmetric about the centre and
    // overlapping by 0.56 w, like two chain links.
    p.drawRoundedRect(QRectF(-0.72 * w, -h / 2, w, h), h / 2, h / 2);
    p.drawRoundedRect(QRectF(-0.28 * w, -h / 2, w, h), h / 2, h / 2);
    p.end();
    return QIcon(c.pixmap);
}

// The painting callable runs inside this call and only on a miss, so the callers' lambdas may
// capture their arguments by reference.
template <typename Paint>
QIcon cached(QHash<IconKey, QIcon>& cache, IconKey key, Paint paint) {
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    QIcon icon = paint();
    cache.insert(key, icon);
    return icon;
}

}  // namespace

QColor state_color(RuntimeState state) {
    switch (state) {
        case RuntimeState::Active: return role(u"success");
        case RuntimeState::Inactive: return role(u"warning");
        case RuntimeState::Problem: return role(u"error");
    }
    // A value outside the enumeration is shown as an error; the label functions return an empty
    // string for one.
    return role(u"error");
}

QString state_label(RuntimeState state) {
    switch (state) {
        case RuntimeState::Active: return QStringLiteral("Active");
        case RuntimeState::Inactive: return QStringLiteral("Inactive");
        case RuntimeState::Problem: return QStringLiteral("Problem");
    }
    return {};
}

QString calc_status_label(CalcStatus status) {
    switch (status) {
        case CalcStatus::Ready: return QStringLiteral("Ready");
        case CalcStatus::Waiting: return QStringLiteral("Waiting");
        case CalcStatus::Error: return QStringLiteral("Error");
    }
    return {};
}

QIcon state_icon(RuntimeState state, int size) {
    return cached(subscribed_caches().states, {static_cast<int>(state), size},
                  [&] { return paint_state(state, size); });
}

QIcon calc_status_icon(CalcStatus status, int size) {
    // These two reuse the state icons and their cache, so they are not stored or counted twice.
    // Whatever status remains gets the waiting icon.
    if (status == CalcStatus::Ready) return state_icon(RuntimeState::Active, size);
    if (status == CalcStatus::Error) return state_icon(RuntimeState::Problem, size);
    return cached(subscribed_caches().statuses, {static_cast<int>(status), size}, [&] { return paint_waiting(size); });
}

QIcon link_icon(bool linked, int size) {
    return cached(subscribed_caches().links, {linked ? 1 : 0, size}, [&] { return paint_link(linked, size); });
}

void forget_indicator_icons() {
    // Uses the plain accessor, so clearing does not register the teardown hook.
    caches().clear();
}

int cached_indicator_icons() {
    const IconCaches& c = caches();
    return static_cast<int>(c.states.size() + c.statuses.size() + c.links.size());
}

QBrush unavailable_brush() {
    return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
}

QFont italic(QFont font) {
    font.setItalic(true);
    return font;
}

// "#ff0000" and "#0000ff" give "#7f007f", as 255 / 2 rounds down to 127. A text that is no colour
// counts as black.
QString faded_color(const QString& text, const QString& plate) {
    const QColor a(text);
    const QColor b(plate);
    const QColor mixed((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
    return mixed.name(QColor::HexRgb);
}

}  // namespace kelvara::ui
