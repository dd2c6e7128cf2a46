#pragma once
// Edge resizing of a frameless window: near its border the pointer shows a
// resize cursor, and a left press there hands the window to the platform's
// interactive resize (the only way that works on every window system,
// Wayland included).
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <Qt>

#include <optional>

class QWidget;

namespace kelvara::ui {

// Width of the band along the border that resizes.
inline constexpr int EDGE_RESIZE_MARGIN = 6;

// The edges at a point in window coordinates: none outside (0,0)..(w,h) (ends
// included); left when x <= margin, else right when x >= w - margin; top when
// y <= margin, else bottom when y >= h - margin.
Qt::Edges resize_edges(QPoint pos, QSize size, int margin = EDGE_RESIZE_MARGIN);

// The resize cursor for a set of edges (falling diagonal for top-left and
// bottom-right, rising for top-right and bottom-left); absent for no edge.
std::optional<Qt::CursorShape> edge_cursor_shape(Qt::Edges edges);

class EdgeResizer : public QObject {
    Q_OBJECT
public:
    static constexpr int MARGIN = EDGE_RESIZE_MARGIN;

    // Owned by `window`. Filters the whole application (the border is usually
    // covered by child widgets), except on the "offscreen" platform.
    explicit EdgeResizer(QWidget* window);
    ~EdgeResizer() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_cursor(std::optional<Qt::CursorShape> shape);

    QPointer<QWidget> window_;
    bool override_set_ = false;
};

}  // namespace kelvara::ui
