/*
 * Builds the legend rows and writes the hover readout into them. rebuild() makes the rows and
 * records in rows_ which legend row belongs to which id; hover_at(), show_highlight() and press()
 * then walk that list, so it has to be rebuilt when the set of listed curves changes. The last
 * hover frequency is kept, which lets a rebuild or new data be read again at the same place.
 * Presses on curves and menu choices are only passed to the hooks; the settings held here change
 * through set_settings() and load_settings().
 */
#include "ui/dashboard/widgets/fft/fft_plot_legend.h"

#include "processing/analysis/spectral/frequency_cursors.h"
#include "shared/text/number_format.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/fft/fft_bins.h"
#include "ui/dashboard/widgets/fft/fft_plot_curves.h"
#include "ui/dashboard/widgets/fft/fft_plot_spectra.h"
#include "ui/dashboard/widgets/spectral_capabilities.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QActionGroup>
#include <QMenu>
#include <QPointer>

#include <array>
#include <cmath>

namespace kelvara::ui {

FftLegend::FftLegend(plot::PlotWidget& plot, const FftSpectra& spectra, const FftCurves& curves,
                     const analysis::FrequencyCursorManager& cursors, Hooks hooks)
    : plot_(plot), spectra_(spectra), curves_(curves), cursors_(cursors), hooks_(std::move(hooks)) {
    // The plot takes over the legend, and legend_ only borrows it. The cast relies on set_legend()
    // returning the object it was given.
    legend_ = static_cast<CompactLegend*>(plot_.set_legend(std::make_unique<CompactLegend>(QPointF(10, 10))));
    hover_line_ = new plot::InfiniteLine(plot::Orientation::Vertical);
    // The rings at z 16 lie over this line, and the peak markers, from z 20 up, lie over both.
    hover_line_->set_z(15);
    hover_line_->set_visible(false);
    plot_.add_item(hover_line_, true);
    hover_rings_ = new plot::ScatterItem();
    hover_rings_->set_symbol(QStringLiteral("o"), 9);
    hover_rings_->set_z(16);
    plot_.add_item(hover_rings_, true);
}

bool FftLegend::set_settings(const LegendSettings& settings) {
    if (settings == settings_) return false;
    settings_ = settings;
    rebuild();
    plot_.view_box()->update();
    return true;
}

// Rebuilds without comparing first, and calls no hook, so loading is not announced as a choice.
void FftLegend::load_settings(const JsonValue& data) {
    settings_ = LegendSettings::from_dict(data);
    rebuild();
    plot_.view_box()->update();
}

QString FftLegend::row_name(const std::string& id) const {
    const plot::CurveItem* c = curves_.find(id);
    // The curve's name is the one rebuild() gave it; the bare id stands in when there is no curve.
    return c ? c->name() : QString::fromStdString(id);
}

void FftLegend::rebuild() {
    legend_->clear();
    rows_.clear();
    // This row must come first: update_frequency_row() writes to row 0 and press() opens the menu
    // from its swatch. The QPointer becomes null if the legend is destroyed, and the grey is used
    // then.
    legend_->add_item(std::make_unique<LegendMenuSample>([legend = QPointer<CompactLegend>(legend_)] {
                          return legend ? legend->text_color() : QColor(QStringLiteral("#888888"));
                      }),
                      QString());
    std::vector<std::string> labels;
    std::vector<std::string> row_ids;
    spectra_.for_each_shown([&](const std::string& id) {
        if (!curves_.find(id)) return;
        if (spectra_.hidden(id) && !settings_.includes_hidden()) return;
        labels.push_back(spectra_.label(QString::fromStdString(id)).toStdString());
        row_ids.push_back(id);
    });
    // Names are worked out from all labels at once and must come back in the same order, one per
    // label, because index i pairs names with row_ids.
    const std::vector<std::string> names = settings_.legend_names(labels);
    for (std::size_t i = 0; i < row_ids.size(); ++i) {
        plot::CurveItem* c = curves_.find(row_ids[i]);
        c->set_name(QString::fromStdString(names[i]));
        legend_->add_item(std::make_unique<CurveSample>(c), c->name());
        // The row just added is the last one. With the frequency row at 0, the first curve gets
        // row 1 and the second row 2.
        const std::size_t row = legend_->row_count() - 1;
        legend_->set_row_label(row, c->name(), spectra_.highlight() == row_ids[i], false, std::nullopt);
        rows_.emplace_back(row_ids[i], row);
    }
    // The new rows hold bare names. The frequency row is written here because refresh_hover() does
    // nothing without a hover; with one, it puts the readings back.
    update_frequency_row();
    refresh_hover();
}

void FftLegend::update_frequency_row() {
    if (!legend_ || legend_->row_count() == 0) return;
    QString text = QStringLiteral("f: ") + (hover_ ? format_frequency(*hover_) : QStringLiteral("--"));
    const auto positions = cursors_.positions();
    if (cursors_.mode() == analysis::FrequencyCursorMode::Dual && positions.size() == 2) {
        // The sign is kept: A at 50 and B at 120 give 70, while A at 120 and B at 50 give -70. The
        // size check above ensures that both cursors are placed before at() is called.
        const double df = positions.at(analysis::CursorId::B) - positions.at(analysis::CursorId::A);
        text += QStringLiteral("  \u0394f: ") + format_frequency(df);
    }
    legend_->set_row_text(0, text);
    legend_->update_size();
}

QStringList FftLegend::texts() const {
    QStringList out;
    for (std::size_t i = 0; i < legend_->row_count(); ++i) out << legend_->row(i).label.text;
    return out;
}

void FftLegend::refresh_hover() {
    if (hover_) hover_at(hover_);
}

void FftLegend::hover_at(std::optional<double> frequency) {
    if (!frequency) {
        // With no readout showing there is nothing to undo, so repeated empty calls cost nothing.
        if (!hover_) return;
        hover_.reset();
        hover_line_->set_visible(false);
        hover_rings_->clear();
        for (const auto& [id, row] : rows_) legend_->set_row_text(row, row_name(id));
        update_frequency_row();
        return;
    }
    hover_ = frequency;
    hover_line_->set_pos(*frequency);
    hover_line_->set_visible(true);
    std::vector<plot::ScatterPoint> rings;
    for (const auto& [id, row] : rows_) {
        const analysis::Spectrum& s = *spectra_.displayed(id);
        std::optional<double> reading;
        if (s.ok()) {
            const std::vector<double> values = spectra_.values(s);
            // The reading is the value stored at one bin, not interpolated, and the ring sits at
            // that bin's frequency, so it can be a little to the side of the hover line.
            const std::size_t bin = nearest_bin(s.frequencies(), *frequency);
            reading = values[bin];
            // A finite reading may still have no finite place on the current axis. It is then
            // written in its row but gets no ring; a hidden curve that has a row is treated the
            // same way.
            if (std::isfinite(*reading) && std::isfinite(spectra_.display_y(*reading)) && !spectra_.hidden(id)) {
                rings.push_back({s.frequencies()[bin], *reading, spectra_.color(id)});
            }
        }
        const QString name = row_name(id);
        if (settings_.shows_values()) {
            // The dashes stand for a curve without a usable spectrum as well as for a value that
            // is not finite.
            const QString value = reading && std::isfinite(*reading) ? QString::fromStdString(format_number(*reading))
                                                                     : QStringLiteral("--");
            legend_->set_row_text(row, name + QStringLiteral(" = ") + value);
        } else {
            legend_->set_row_text(row, name);
        }
    }
    hover_rings_->set_points(std::move(rings));
    update_frequency_row();
}

void FftLegend::show_highlight(const std::optional<std::string>& previous, const std::optional<std::string>& current) {
    for (const auto& [id, row] : rows_) {
        if (id == previous || id == current) {
            // The row's present text is passed back in, so a reading shown there survives the
            // change of highlight.
            legend_->set_row_label(row, legend_->row(row).label.text, id == current, false, std::nullopt);
        }
    }
    legend_->update_size();
}

bool FftLegend::press(QPointF px, QWidget* menu_parent) {
    if (!legend_->is_visible()) return false;
    const QRectF view_rect = plot_.view_box()->rect();
    const QRectF box = legend_->geometry(view_rect);
    auto hit_swatch = [&](std::size_t row) {
        const QRectF s = legend_->sample_rect(row, view_rect);
        // The target reaches from the box's left edge to the swatch's right edge, with 2 px added
        // above and below: a swatch from 30 to 40 takes presses from 28 to 42. Where the margins
        // of two rows meet, the row tested first wins.
        return QRectF(QPointF(box.left(), s.top() - 2), QPointF(s.right(), s.bottom() + 2)).contains(px);
    };
    auto hit_label = [&](std::size_t row) {
        const QRectF l = legend_->label_rect(row, view_rect);
        // The label's target runs on to the box's right edge. A press between swatch and label
        // hits neither, and press() returns false for it.
        return QRectF(QPointF(l.left(), l.top() - 2), QPointF(box.right(), l.bottom() + 2)).contains(px);
    };
    if (legend_->row_count() > 0 && hit_swatch(0)) {
        open_settings_menu(px, menu_parent);
        return true;
    }
    for (const auto& [id, row] : rows_) {
        if (hit_swatch(row)) {
            hooks_.toggle_hidden(id);
            return true;
        }
        if (hit_label(row)) {
            // Pressing the label of the curve already highlighted passes none, which asks for the
            // highlight to be dropped.
            hooks_.select(spectra_.highlight() == id ? std::nullopt : std::optional<std::string>(id));
            return true;
        }
    }
    return false;
}

void FftLegend::open_settings_menu(QPointF px, QWidget* menu_parent) {
    QMenu menu(menu_parent);
    menu.setToolTipsVisible(true);
    // One generic lambda serves the three mode enums. The action group is exclusive by default, so
    // one entry per section is checked, and apply builds the complete settings for the hook from
    // the current ones.
    auto section = [&](const QString& title, auto values, auto current, auto apply) {
        menu.addSection(title);
        auto* group = new QActionGroup(&menu);
        for (const auto value : values) {
            const LegendModeInfo& about = info(value);
            QAction* a = menu.addAction(qtext(about.label));
            a->setToolTip(qtext(about.tooltip));
            a->setCheckable(true);
            a->setChecked(value == current);
            group->addAction(a);
            QObject::connect(a, &QAction::triggered, menu_parent,
                             [this, apply, value] { hooks_.settings_chosen(apply(value)); });
        }
    };
    using NM = LegendNameMode;
    using CM = LegendCurveMode;
    using XM = LegendCursorMode;
    section(QStringLiteral("Names"), std::array{NM::FULL, NM::SHORT}, settings_.names(),
            [this](NM m) { return settings_.with(m); });
    section(QStringLiteral("Curves"), std::array{CM::ALL, CM::VISIBLE}, settings_.curves(),
            [this](CM m) { return settings_.with(m); });
    section(QStringLiteral("Cursor"), std::array{XM::TIME, XM::TIME_VALUES}, settings_.cursor(),
            [this](XM m) { return settings_.with(m); });
    // exec() blocks until the menu closes, so the menu and the actions it owns can live on the
    // stack.
    menu.exec(plot_.view_box()->mapToGlobal(px.toPoint()));
}

void FftLegend::set_colors(const QColor& background, const QColor& axis, const QColor& text) {
    legend_->set_brush(background);
    legend_->set_pen(QPen(axis));
    legend_->set_text_color(text);
    hover_line_->set_pen(QPen(axis, 1));
}

}  // namespace kelvara::ui
