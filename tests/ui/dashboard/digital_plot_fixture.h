/*
 * Drives the widget by channel id: add() and samples() put data in, and image() or row() reads
 * back the painted picture or one row's placement.
 */
#pragma once
// A Digital Plot with a fixed palette and size, so pixels are known.
#include "plot_test_data.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot.h"

#include <QImage>

#include <stdexcept>
#include <vector>

namespace kelvara::ui::digital_test {

using plot_test_data::arr;
using plot_test_data::colored;

struct Plot {
    DigitalPlotWidget w;
    explicit Plot(int width = 600, int height = 120) {
        QPalette pal = w.palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        pal.setColor(QPalette::Mid, QColor(128, 128, 128));
        w.setPalette(pal);
        w.resize(width, height);
    }
    // The id also serves as the label, so a test needs just one name per channel.
    void add(const QString& id, const char* color = "#ff0000") { w.add_channel(id, id, colored(color)); }
    void samples(const QString& id, std::vector<double> t, std::vector<double> v) {
        w.on_samples(id, arr(std::move(t)), arr(std::move(v)));
    }
    // grab() renders the widget on request, so a test need not show it first.
    QImage image() { return w.grab().toImage(); }
    const RowPlacement& row(const std::string& id) const {
        for (const RowPlacement& r : w.row_geometry()) {
            if (r.id == id) return r;
        }
        // A reference cannot say "not found", so an unknown id throws and the message names it.
        throw std::runtime_error("no row " + id);
    }
};

}  // namespace kelvara::ui::digital_test
