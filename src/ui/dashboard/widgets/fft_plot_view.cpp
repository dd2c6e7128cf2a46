// The FFT's canvas look and gestures: curve colours and highlighting, the
// legend that doubles as the hover readout, the value scale, the theme, the
// context menu, zoom to fit and the image export.
#include "ui/dashboard/widgets/fft_plot.h"

#include "ui/dashboard/widgets/fft_bins.h"
#include "ui/text_convert.h"

#include "shared/number_format.h"
#include "ui/dashboard/widgets/compact_legend.h"
#include "ui/dashboard/widgets/plot_axes.h"
#include "ui/dashboard/widgets/plot_theme_colors.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"
#include "ui/theme_manager.h"
#include "ui/dashboard/widgets/measurement_cursor_line.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kelvara::ui {

using analysis::SpectrumQuantity;

// A member's own colour wins if the theme can resolve it. Otherwise the palette colour follows the
// curve's position, which also covers ids that are not members, such as a borrowed spectrogram
// variable.
QColor FFTPlotWidget::curve_color(const std::string& id) const {
    if (const Member* m = find(id); m && !m->style.color.empty()) {
        if (const auto c = theme_color(m->style.color)) return *c;
    }
    const QStringList& palette = current_theme().curve_palette;
    if (palette.isEmpty()) return QColor(Qt::white);
    const auto pos = static_cast<qsizetype>(shown_position(id));
    // Positions wrap round the palette: with 8 colours, position 9 takes colour 1. The empty check
    // above keeps the modulo from dividing by zero.
    return QColor(palette.at(pos % palette.size()));
}

double FFTPlotWidget::curve_width(const std::string& id) const {
    const Member* m = find(id);
    // A width of zero or less, or no member at all, means 1.0, and thinner settings are raised to
    // it: 0.5 becomes 1.0, 2 stays 2.0.
    double width = m && m->style.width > 0 ? std::max(1.0, static_cast<double>(m->style.width)) : 1.0;
    if (highlight_ == id) width += HIGHLIGHT_WIDTH_EXTRA;
    return width;
}

QPen FFTPlotWidget::curve_pen(const std::string& id) const {
    QPen pen(curve_color(id), curve_width(id));
    // A cosmetic pen keeps its width in pixels whatever the zoom; otherwise the axis scaling would
    // stretch the line.
    pen.setCosmetic(true);
    return pen;
}

// Row 0 is reserved for the frequency readout and the settings menu, so curve rows start at 1.
// update_frequency_row and legend_press both rely on that.
void FFTPlotWidget::rebuild_legend() {
    legend_->clear();
    legend_rows_.clear();
    // The guarded pointer lets the sample fall back to grey if it is asked for a colour after the
    // legend is gone.
    legend_->add_item(std::make_unique<LegendMenuSample>([legend = QPointer<CompactLegend>(legend_)] {
                          return legend ? legend->text_color() : QColor(QStringLiteral("#888888"));
                      }),
                      QString());
    const auto ids = shown_ids();
    std::vector<std::string> labels;
    std::vector<std::string> row_ids;
    for (const std::string& id : ids) {
        plot::CurveItem* c = curve(id);
        if (!c) continue;
        if (hidden_.contains(id) && !legend_settings_.includes_hidden()) continue;
        labels.push_back(channel_label(QString::fromStdString(id)).toStdString());
        row_ids.push_back(id);
    }
    // Names are worked out for all labels in one call, which is why the rows are collected first.
    // labels and row_ids are filled in step, so names[i] belongs to row_ids[i].
    const std::vector<std::string> names = legend_settings_.legend_names(labels);
    for (std::size_t i = 0; i < row_ids.size(); ++i) {
        plot::CurveItem* c = curve(row_ids[i]);
        // The curve keeps the plain name because hover_at rebuilds the row text from it, with or
        // without a value.
        c->set_name(QString::fromStdString(names[i]));
        legend_->add_item(std::make_unique<CurveSample>(c), c->name());
        const std::size_t row = legend_->row_count() - 1;
        legend_->set_row_label(row, c->name(), highlight_ == row_ids[i], false, std::nullopt);
        legend_rows_.emplace_back(row_ids[i], row);
    }
    update_frequency_row();
    // The rebuilt rows carry only names, so the values at the current hover frequency are written
    // again.
    if (hover_) hover_at(hover_);
}

void FFTPlotWidget::update_frequency_row() {
    if (!legend_ || legend_->row_count() == 0) return;
    QString text = QStringLiteral("f: ") + (hover_ ? format_frequency(*hover_) : QStringLiteral("--"));
    const auto positions = cursors_->positions();
    // The difference needs both cursors placed; with only one, at() would throw. It is B minus A
    // and keeps its sign: A at 100 and B at 40 give -60.
    if (cursors_->mode() == analysis::FrequencyCursorMode::Dual && positions.size() == 2) {
        const double df = positions.at(analysis::CursorId::B) - positions.at(analysis::CursorId::A);
        text += QStringLiteral("  \u0394f: ") + format_frequency(df);
    }
    legend_->set_row_text(0, text);
    legend_->update_size();
}

QStringList FFTPlotWidget::legend_texts() const {
    QStringList out;
    for (std::size_t i = 0; i < legend_->row_count(); ++i) out << legend_->row(i).label.text;
    return out;
}

// Maps a value to the axis coordinate: on the log scale 1000 becomes 3. Zero, negative and NaN
// inputs give NaN, so callers test the result with isfinite before using it.
double FFTPlotWidget::display_y(double v) const {
    if (!log_y_) return v;
    return v > 0.0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN();
}

// Moves the hover line, rings and legend values to a frequency, or removes them on nullopt. hover_
// is set before update_frequency_row, which reads it for row 0.
void FFTPlotWidget::hover_at(std::optional<double> frequency) {
    if (!frequency) {
        // Repeated clears, such as moves outside the view, cost nothing.
        if (!hover_) return;
        hover_.reset();
        hover_line_->set_visible(false);
        hover_rings_->clear();
        for (const auto& [id, row] : legend_rows_) {
            const plot::CurveItem* c = curve(id);
            legend_->set_row_text(row, c ? c->name() : QString::fromStdString(id));
        }
        update_frequency_row();
        return;
    }
    hover_ = frequency;
    hover_line_->set_pos(*frequency);
    hover_line_->set_visible(true);
    std::vector<plot::ScatterPoint> rings;
    for (const auto& [id, row] : legend_rows_) {
        const analysis::Spectrum& s = *displayed(id);
        std::optional<double> reading;
        if (s.ok()) {
            const std::vector<double> values = displayed_values(s);
            // Each curve has its own bins, so the nearest one is looked up per spectrum. The index
            // serves both the frequency and the value.
            const std::size_t bin = nearest_bin(s.frequencies(), *frequency);
            reading = values[bin];
            // The ring takes the raw reading; display_y only tests whether the value has a place
            // on the axis. A zero amplitude on the log scale therefore shows in the legend but
            // gets no ring, and neither does a hidden curve.
            if (std::isfinite(*reading) && std::isfinite(display_y(*reading)) && !hidden_.contains(id)) {
                rings.push_back({s.frequencies()[bin], *reading, curve_color(id)});
            }
        }
        const plot::CurveItem* c = curve(id);
        const QString name = c ? c->name() : QString::fromStdString(id);
        if (legend_settings_.shows_values()) {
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

void FFTPlotWidget::on_canvas_moved(QPointF px) {
    const bool any = std::any_of(members_.begin(), members_.end(), [&](const Member& m) { return displayed(m.id)->ok(); });
    if (!any || !plot_->view_box()->rect().contains(px.toPoint())) {
        hover_at(std::nullopt);
        return;
    }
    hover_at(plot_->view_box()->map_from_view(px).x());
    update_pointer_shape();
}

// Moves the highlight to one curve, or clears it on nullopt. An id without a curve counts as
// nullopt, so highlight_ does not come to name something that cannot be drawn.
void FFTPlotWidget::select_curve(const std::optional<std::string>& wanted) {
    std::optional<std::string> id = wanted;
    if (id && !curve(*id)) id.reset();
    if (id == highlight_) return;
    const std::optional<std::string> previous = highlight_;
    // Set before the pens are made, because curve_width compares against highlight_.
    highlight_ = id;
    for (const auto& [cid, row] : legend_rows_) {
        plot::CurveItem* c = curve(cid);
        if (!c) continue;
        if (cid == previous || cid == id) {
            c->set_pen(curve_pen(cid));
            c->set_z(cid == id ? 1 : 0);
            // The row's present text is passed back in, so a hover value on display survives the
            // change of highlight.
            legend_->set_row_label(row, legend_->row(row).label.text, cid == id, false, std::nullopt);
        }
    }
    if (previous && !id) {
        if (plot::CurveItem* c = curve(*previous)) {
            c->set_pen(curve_pen(*previous));
            c->set_z(0);
        }
    }
    legend_->update_size();
}

// Picks the curve with a sample closest to the click. Distance is measured in pixels, since hertz
// and amplitude cannot be compared directly.
void FFTPlotWidget::highlight_nearest(QPointF px) {
    const plot::ViewBox* view = plot_->view_box();
    const double x = view->map_from_view(px).x();
    std::optional<std::string> best;
    // Starting at the radius makes it the limit: a sample exactly that far away does not count,
    // and on a tie the curve checked first stays.
    double best_d = FFT_CURVE_SELECT_RADIUS_PX;
    for (const std::string& id : shown_ids()) {
        const plot::CurveItem* c = curve(id);
        const analysis::Spectrum& s = *displayed(id);
        if (!c || !c->is_visible() || !s.ok()) continue;
        const auto& f = s.frequencies();
        const std::vector<double> values = displayed_values(s);
        // Only samples within four places of the clicked frequency are measured, so the
        // frequencies must ascend. With bins 0, 10 up to 100 and x = 33, at is 4 and samples 0 to
        // 8 are tried; with x = 500, at is 11 and the range is cut to 7 to 10.
        const auto at = static_cast<std::ptrdiff_t>(std::lower_bound(f.begin(), f.end(), x) - f.begin());
        const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, at - 4);
        const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(f.size()) - 1, at + 4);
        for (std::ptrdiff_t i = lo; i <= hi; ++i) {
            const double y = display_y(values[static_cast<std::size_t>(i)]);
            if (!std::isfinite(y)) continue;
            const QPointF p = view->map_to_view(QPointF(f[static_cast<std::size_t>(i)], y));
            const double d = std::hypot(p.x() - px.x(), p.y() - px.y());
            if (d < best_d) {
                best_d = d;
                best = id;
            }
        }
    }
    if (!best) return;  // open space changes nothing
    // Clicking the highlighted curve again clears the highlight.
    select_curve(best == highlight_ ? std::nullopt : best);
}

void FFTPlotWidget::toggle_hidden(const std::string& id) {
    plot::CurveItem* c = curve(id);
    if (!c) return;
    const bool hide = !hidden_.contains(id);
    if (hide) {
        hidden_.insert(id);
    } else {
        hidden_.erase(id);
    }
    c->set_visible(!hide);
    render_peaks();
    if (!legend_settings_.includes_hidden()) {
        // A legend without hidden curves has to gain or lose a row. The rebuild waits for the
        // event loop because legend_press calls in here with an id that refers into legend_rows_,
        // which rebuild_legend clears.
        QMetaObject::invokeMethod(this, [this] { rebuild_legend(); }, Qt::QueuedConnection);
    }
}

// Returns true when the press was used up by the legend. Row 0's swatch opens the settings menu,
// another swatch hides or shows its curve, and a label toggles the highlight.
bool FFTPlotWidget::legend_press(QPointF px) {
    if (!legend_->is_visible()) return false;
    const QRectF view_rect = plot_->view_box()->rect();
    const QRectF box = legend_->geometry(view_rect);
    auto hit_swatch = [&](std::size_t row) {
        const QRectF s = legend_->sample_rect(row, view_rect);
        // The target is larger than the sample: it reaches to the legend's left edge and 2 pixels
        // above and below, so a sample from 20 to 32 responds from 18 to 34. hit_label does the
        // same towards the right edge.
        return QRectF(QPointF(box.left(), s.top() - 2), QPointF(s.right(), s.bottom() + 2)).contains(px);
    };
    auto hit_label = [&](std::size_t row) {
        const QRectF l = legend_->label_rect(row, view_rect);
        return QRectF(QPointF(l.left(), l.top() - 2), QPointF(box.right(), l.bottom() + 2)).contains(px);
    };
    if (legend_->row_count() > 0 && hit_swatch(0)) {
        QMenu menu(this);
        menu.setToolTipsVisible(true);
        // Adds one group of exclusive choices. apply turns the chosen value into a complete new
        // settings object, so the other two groups keep their setting.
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
                // value and apply are captured by copy because the action fires later, from
                // menu.exec, when the loop variable no longer exists.
                connect(a, &QAction::triggered, this, [this, apply, value] {
                    set_legend_settings(apply(value));
                    announce();
                });
            }
        };
        using NM = LegendNameMode;
        using CM = LegendCurveMode;
        using XM = LegendCursorMode;
        section(QStringLiteral("Names"), std::array{NM::FULL, NM::SHORT}, legend_settings_.names(),
                [this](NM m) { return legend_settings_.with(m); });
        section(QStringLiteral("Curves"), std::array{CM::ALL, CM::VISIBLE}, legend_settings_.curves(),
                [this](CM m) { return legend_settings_.with(m); });
        section(QStringLiteral("Cursor"), std::array{XM::TIME, XM::TIME_VALUES}, legend_settings_.cursor(),
                [this](XM m) { return legend_settings_.with(m); });
        menu.exec(plot_->view_box()->mapToGlobal(px.toPoint()));
        return true;
    }
    for (const auto& [id, row] : legend_rows_) {
        if (hit_swatch(row)) {
            toggle_hidden(id);
            return true;
        }
        if (hit_label(row)) {
            select_curve(highlight_ == id ? std::nullopt : std::optional<std::string>(id));
            return true;
        }
    }
    return false;
}

bool FFTPlotWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == plot_->view_box() && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        // Returning true stops the event, so a click on the legend does not also reach the view
        // box beneath it.
        if (me->button() == Qt::LeftButton && legend_press(me->position())) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FFTPlotWidget::set_legend_settings(const LegendSettings& settings) {
    if (settings == legend_settings_) return;
    legend_settings_ = settings;
    rebuild_legend();
    plot_->view_box()->update();
}

// Unlike set_legend_settings this rebuilds without comparing, so the legend matches the loaded
// data in every case.
void FFTPlotWidget::load_legend_settings(const JsonValue& data) {
    legend_settings_ = LegendSettings::from_dict(data);
    rebuild_legend();
    plot_->view_box()->update();
}

void FFTPlotWidget::set_y_scale(const std::string& wanted) {
    // Anything other than "log" counts as linear, so an unknown word cannot end up in the theme.
    const std::string scale = wanted == "log" ? "log" : "linear";
    if (scale == theme_.y_scale) return;
    PlotTheme theme = theme_;
    theme.y_scale = scale;
    apply_theme(theme);
}

// theme_.y_scale holds the wanted scale and log_y_ the one in effect. They differ when "log" is
// stored but the quantity is not amplitude; the wish is kept and takes effect again when this runs
// with amplitude selected.
void FFTPlotWidget::apply_y_scale() {
    const bool amplitude = quantity_ == SpectrumQuantity::Amplitude;
    log_button_->setEnabled(amplitude);
    const bool log = theme_.y_scale == "log" && amplitude;
    if (log == log_y_) return;
    log_y_ = log;
    {
        // The button only mirrors the state here; its signal must not start another change of
        // scale.
        const QSignalBlocker block(log_button_);
        log_button_->setChecked(log);
    }
    // The old range is in the units of the old scale: a linear top of 1000 would read as 10 to the
    // power 1000 on the log axis. 0 to 1 works on both, and it remains if zoom_to_fit finds
    // nothing to fit.
    plot_->view_box()->set_y_range(0, 1);
    plot_->set_log_mode(false, log);
    render_peaks();
    zoom_to_fit();
}

void FFTPlotWidget::apply_theme(const PlotTheme& theme) {
    // Stored first, because apply_y_scale reads the scale from theme_.
    theme_ = theme;
    apply_y_scale();
    apply_plot_theme_colors(*plot_, theme_);
    const QColor legend_bg = theme_color(theme_.legend_bg).value_or(QColor(Qt::black));
    const QColor axis = theme_color(theme_.axis_color).value_or(QColor(Qt::gray));
    for (auto& [id, line] : cursor_lines_) line->set_plate_fill(legend_bg);
    legend_->set_brush(legend_bg);
    legend_->set_pen(QPen(axis));
    legend_->set_text_color(theme_color(theme_.legend_text).value_or(QColor(Qt::white)));
    hover_line_->set_pen(QPen(axis, 1));
    // Curve colours may be resolved through the theme, so all pens are made anew; curve_pen keeps
    // the highlight's extra width.
    for (auto& [id, c] : curves_) c->set_pen(curve_pen(id));
    render();
}

void FFTPlotWidget::apply_app_theme(const PlotTheme& theme) {
    if (!follows_app_theme_) return;
    PlotTheme next = theme;
    // The value scale and time format are the user's choices for this plot, so a change of
    // application theme must not overwrite them.
    next.y_scale = theme_.y_scale;
    next.time_format = theme_.time_format;
    apply_theme(next);
}

void FFTPlotWidget::set_zoom_factor(double factor) {
    // The floor of 0.1 keeps zero from disabling the wheel and a negative factor from reversing
    // it: 1 gives -0.125, while 0 and -2 both give -0.0125.
    plot_->view_box()->set_wheel_scale_factor(-0.125 * std::max(factor, 0.1));
}

// Fits the view to all valid spectra, using display_y so that the limits are in axis coordinates:
// exponents on the log scale, plain values otherwise. Without a single finite value the view is
// left as it is.
void FFTPlotWidget::zoom_to_fit() {
    std::vector<const analysis::Spectrum*> valid;
    for (const std::string& id : shown_ids()) {
        if (displayed(id)->ok()) valid.push_back(displayed(id).get());
    }
    if (valid.empty()) return;
    double top = -std::numeric_limits<double>::infinity();
    double bottom = std::numeric_limits<double>::infinity();
    double x0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    bool any = false;
    for (const analysis::Spectrum* s : valid) {
        for (const double v : displayed_values(*s)) {
            const double y = display_y(v);
            if (!std::isfinite(y)) continue;
            any = true;
            top = std::max(top, y);
            bottom = std::min(bottom, y);
        }
        // The first and last bins serve as the limits, which relies on ascending frequencies.
        x0 = std::min(x0, s->frequencies().front());
        x1 = std::max(x1, s->frequencies().back());
    }
    if (!any) return;
    plot::ViewBox* view = plot_->view_box();
    // Automatic ranging goes off first, so that it cannot override the ranges set below.
    view->enable_auto_range(plot::Axis::X, false);
    view->enable_auto_range(plot::Axis::Y, false);
    view->set_x_range(x0, x1);
    if (log_y_) {
        // Near-zero bins have very low logarithms and would squeeze the peaks into the top of the
        // plot, so at most AUTO_LOG_DECADES below the maximum are shown. The span is at least one
        // decade, which leaves a flat spectrum with some height.
        const double lo = std::max(bottom, top - AUTO_LOG_DECADES);
        const double span = std::max(top - lo, 1.0);
        view->set_y_range(lo - 0.02 * span, top + PEAK_LABEL_HEADROOM * span);
    } else if (quantity_ == SpectrumQuantity::Amplitude) {
        // Linear amplitude starts at zero with 5 percent of room on top: a maximum of 20 gives 0
        // to 21. If all values are zero the range is 0 to 1, as an empty range cannot be drawn.
        view->set_y_range(0, top > 0 ? top * 1.05 : 1.0);
    } else {
        // A flat spectrum has no span, so it is widened by 1 each way: a constant -30 becomes -31
        // to -29, and with the 5 percent margin -31.1 to -28.9.
        if (top <= bottom) {
            const double b = bottom;
            top = b + 1;
            bottom = b - 1;
        }
        const double span = top - bottom;
        view->set_y_range(bottom - 0.05 * span, top + 0.05 * span);
    }
}

QImage FFTPlotWidget::render_image() {
    // Sized in device pixels: an 800 by 600 widget at ratio 2 gives 1600 by 1200. Setting the
    // ratio on the image as well lets the widget paint in its usual coordinates.
    QImage image(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::transparent);
    // The qualified name is needed because this class has a render() of its own, which hides the
    // one from QWidget.
    QWidget::render(&image);
    return image;
}

void FFTPlotWidget::save_image() {
    const QString title = QStringLiteral("Save spectrum as PNG");
    const QString proposed = QStringLiteral("spectrum.png");
    const QString filter = QStringLiteral("PNG image (*.png)");
    // A chooser_, if set, takes the place of the file dialog. Either way an empty path means the
    // user cancelled.
    const QString path = chooser_ ? chooser_(this, title, proposed, filter)
                                  : QFileDialog::getSaveFileName(this, title, proposed, filter);
    if (path.isEmpty()) return;
    render_image().save(path, "PNG");
}

void FFTPlotWidget::on_context_menu(QPoint global) {
    QMenu menu(this);
    // Mirrors a combo box as a submenu, including its disabled state. The actions only set the
    // combo's index, so a choice made here runs through the same handlers as one made in the
    // combo, and picking the current entry does nothing.
    auto submenu = [&](const QString& title, QComboBox* combo) {
        QMenu* sub = menu.addMenu(title);
        sub->setEnabled(combo->isEnabled());
        for (int i = 0; i < combo->count(); ++i) {
            QAction* a = sub->addAction(combo->itemText(i));
            a->setCheckable(true);
            a->setChecked(i == combo->currentIndex());
            connect(a, &QAction::triggered, combo, [combo, i] { combo->setCurrentIndex(i); });
        }
    };
    submenu(QStringLiteral("Value"), quantity_combo_);
    menu.addSeparator();
    submenu(QStringLiteral("Window"), window_combo_);
    submenu(QStringLiteral("Window size"), size_combo_);
    QAction* mean = menu.addAction(QStringLiteral("Remove mean"));
    mean->setCheckable(true);
    mean->setChecked(mean_check_->isChecked());
    mean->setEnabled(mean_check_->isEnabled());
    connect(mean, &QAction::triggered, mean_check_, &QCheckBox::setChecked);
    submenu(QStringLiteral("Sample rate"), rate_mode_combo_);
    menu.addSeparator();
    QAction* log = menu.addAction(QStringLiteral("Logarithmic amplitude"));
    log->setCheckable(true);
    log->setChecked(log_button_->isChecked());
    log->setEnabled(log_button_->isEnabled());
    // click() also emits clicked, as a press by the user would; setChecked would emit only
    // toggled.
    connect(log, &QAction::triggered, log_button_, [this] { log_button_->click(); });
    submenu(QStringLiteral("Cursors"), cursor_mode_combo_);
    submenu(QStringLiteral("Snap to peaks"), snap_combo_);
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Zoom to Fit")), &QAction::triggered, this, [this] { zoom_to_fit(); });
    if (!cursors_->is_empty()) {
        connect(menu.addAction(QStringLiteral("Clear Cursors")), &QAction::triggered, this,
                [this] { cursors_->clear(); });
    }
    menu.exec(global);
}

}  // namespace kelvara::ui
