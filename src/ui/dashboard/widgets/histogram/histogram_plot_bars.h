#pragma once
// The histogram's canvas items: one per drawn member, a bar item for filled
// or outline bars and a step curve for a step line, drawn from the member's
// bars in a look the instrument works out (colour, selection, overlap, count
// axis).
#include "processing/analysis/histogram/histogram.h"
#include "ui/plot/plot_fwd.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace kelvara::ui {

class HistogramBars {
public:
    // How one member is drawn.
    struct Look {
        // STYLE_FILLED, STYLE_OUTLINE or STYLE_STEP.
        QString style;
        QColor color;
        // Width of outlines and of the step line, at least 1.
        int width = 1;
        bool selected = false;
        // Another member is selected: this one is dimmed.
        bool other_selected = false;
        // Several members are drawn: filled bars are see-through.
        bool overlapping = false;
        // The count axis is logarithmic.
        bool log = false;
        // Outline of the selected member's filled bars.
        QColor axis;
        // Hairline between filled bars.
        QColor background;
    };

    explicit HistogramBars(plot::PlotWidget& plot) : plot_(plot) {}

    // Draws a member's bars, replacing its item when the style needs another kind.
    void draw(const QString& channel_id, const analysis::Histogram& histogram, const Look& look);
    void remove(const QString& channel_id);
    // Removes the items of every member not in `drawn`.
    void keep_only(const QStringList& drawn);
    void clear();
    // The member's item, or null.
    plot::PlotItem* item(const QString& channel_id) const;

private:
    struct Entry {
        QPointer<plot::PlotItem> item;
        bool step = false;
    };

    plot::PlotWidget& plot_;
    QHash<QString, Entry> items_;
};

}  // namespace kelvara::ui
