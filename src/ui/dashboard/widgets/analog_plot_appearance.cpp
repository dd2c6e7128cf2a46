// The time plot's appearance: its plot theme (colours, time format and value
// scale), the legend's own menu, the "log" button and the axis menus, and
// what a logarithmic value axis implies for the legend: members it cannot
// draw are noted, as are members no data source provides.
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/analog_plot_member.h"
#include "ui/dashboard/widgets/axis_menu.h"
#include "ui/dashboard/widgets/compact_legend.h"
#include "ui/dashboard/widgets/measurement_cursor_line.h"
#include "ui/dashboard/widgets/plot_axes.h"
#include "ui/dashboard/widgets/plot_theme_colors.h"
#include "ui/dashboard/widgets/statistics_overlay.h"
#include "ui/dashboard/widgets/time_axis.h"
#include "ui/indicators.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/text_convert.h"
#include "ui/theme_manager.h"

#include <QActionGroup>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

namespace {

// Keeps what the plot paints in step with the one PlotTheme held in theme_. The setters for time
// format and value scale copy that theme, change one key and pass the copy to apply_theme, which
// stores it, switches the axis mode if needed and recolours axes, legend rows, cursor lines and
// overlays. Legend rows take their notes from offscale_ and unavailable_, so those lists are
// replaced before a row is rewritten. Change signals come from the button and menu handlers, not
// from the setters. The log button and the hover items must exist before a theme is applied,
// because they are used without a null check.
template <typename Mode, std::size_t N>
QActionGroup* add_legend_section(QMenu& menu, const char* title, const std::array<LegendModeInfo, N>& modes,
                                 std::function<void(Mode)> choose) {
    menu.addSection(QString::fromUtf8(title));
    auto* group = new QActionGroup(&menu);
    group->setExclusive(true);
    for (std::size_t i = 0; i < N; ++i) {
        QAction* action = menu.addAction(qtext(modes[i].label));
        action->setCheckable(true);
        action->setToolTip(qtext(modes[i].tooltip));
        action->setData(static_cast<int>(i));
        group->addAction(action);
        // The position in the array is cast straight to Mode, so the order of the entries must
        // match the numeric values of the enum. The handler listens to triggered, which setChecked
        // does not emit, so tick() cannot call back into it.
        QObject::connect(action, &QAction::triggered, &menu, [choose, i] { choose(static_cast<Mode>(i)); });
    }
    return group;
}

// An index outside the group leaves the present ticks as they are. The exclusive group unticks the
// former choice by itself.
void tick(QActionGroup* group, int index) {
    const auto actions = group->actions();
    if (index >= 0 && index < actions.size()) actions[index]->setChecked(true);
}

bool listed(std::string_view value, const auto& values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

// Must run before the value scale first changes, since apply_y_scale writes to log_y_btn_
// unconditionally.
void AnalogPlotWidget::build_appearance() {
    auto* button = log_y_btn_ = new QToolButton(this);
    button->setObjectName(QStringLiteral("log_y_btn"));
    button->setText(QStringLiteral("log"));
    button->setToolTip(QStringLiteral("Logarithmic value axis (base 10) \u2014 a value at or below zero has no "
                                      "position on it and is drawn as a gap"));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setChecked(log_y_);
    claim_axis_corner(button, plot_, value_axis_);
    // clicked fires for the user's press but not for setChecked, so apply_y_scale can update the
    // button without coming back here. The scale is set before the signal goes out, so listeners
    // already read the new one.
    connect(button, &QToolButton::clicked, this, [this](bool on) {
        set_y_scale(std::string(on ? Y_LOG : Y_LINEAR));
        emit y_scale_changed();
    });

    legend_menu_ = new QMenu(this);
    legend_menu_->setObjectName(QStringLiteral("legend_menu"));
    legend_menu_->setToolTipsVisible(true);
    // The order names, curves, cursor is relied on below, where the groups are addressed as 0, 1
    // and 2.
    legend_actions_ = {
        add_legend_section<LegendNameMode>(*legend_menu_, "Names", LEGEND_NAME_MODES,
                                           [this](LegendNameMode m) { set_legend_settings(legend_settings_.with(m)); }),
        add_legend_section<LegendCurveMode>(
            *legend_menu_, "Curves", LEGEND_CURVE_MODES,
            [this](LegendCurveMode m) { set_legend_settings(legend_settings_.with(m)); }),
        add_legend_section<LegendCursorMode>(
            *legend_menu_, "Cursor", LEGEND_CURSOR_MODES,
            [this](LegendCursorMode m) { set_legend_settings(legend_settings_.with(m)); }),
    };
    // The ticks are read from legend_settings_ at each opening, so a change made by another caller
    // shows up as well.
    connect(legend_menu_, &QMenu::aboutToShow, this, [this] {
        tick(legend_actions_[0], static_cast<int>(legend_settings_.names()));
        tick(legend_actions_[1], static_cast<int>(legend_settings_.curves()));
        tick(legend_actions_[2], static_cast<int>(legend_settings_.cursor()));
    });
    connect(this, &AnalogPlotWidget::legend_menu_requested, legend_menu_, [this](QPoint at) {
        legend_menu_->popup(at);
    });

    time_axis_->on_context_menu = weak_method(this, &AnalogPlotWidget::show_time_axis_menu);
    value_axis_->on_context_menu = weak_method(this, &AnalogPlotWidget::show_value_axis_menu);
}

// ---- theme --------------------------------------------------------------------------

void AnalogPlotWidget::apply_theme(const PlotTheme& theme) {
    // Stored first, because the row writers called below read their colours and the time format
    // from theme_ and not from the parameter.
    theme_ = theme;
    time_axis_->set_mode(QString::fromStdString(theme_.time_format), wall_origin_);
    write_time_row();
    apply_y_scale(theme_.y_scale == Y_LOG);
    apply_plot_theme_colors(*plot_, theme_);
    const QColor axis = theme_color(theme_.axis_color).value_or(QColor(Qt::gray));
    if (plot::LegendItem* box = plot_->legend()) box->set_pen(QPen(axis));
    // Every row is rewritten here, as the text colour may have changed even where the note has
    // not. The scale is already applied by now, so the off-scale notes are current.
    for (const auto& m : members_) write_member_row(*m);
    hover_line_->set_pen(QPen(axis, 1, Qt::DashLine));
    hover_circles_->set_pen(QPen(axis, HOVER_CIRCLE_PEN_WIDTH));
    for (auto* line : boundary_lines_) line->set_pen(boundary_pen());
    const QColor plate = theme_color(theme_.legend_bg).value_or(QColor(Qt::black));
    for (const auto& [id, line] : cursor_lines_) line->set_plate_fill(plate);
    overlay_renderer_->apply_theme(plate);
    write_overlay_rows();
}

// Takes over the application's theme except for the time format and value scale, which keep this
// plot's present values. A plot that does not follow the application is left untouched.
void AnalogPlotWidget::apply_app_theme(const PlotTheme& theme) {
    if (!follows_app_theme_) return;
    PlotTheme themed = theme;
    themed.time_format = theme_.time_format;
    themed.y_scale = theme_.y_scale;
    apply_theme(themed);
}

// An unknown format falls back to seconds. If seconds are already in use, such a call therefore
// ends at the comparison and repaints nothing.
void AnalogPlotWidget::set_time_format(const std::string& format) {
    const std::string key = listed(format, TIME_FORMATS) ? format : std::string(TIME_SECONDS);
    if (key == theme_.time_format) return;
    PlotTheme next = theme_;
    next.time_format = key;
    apply_theme(next);
}

// An unknown scale falls back to linear. Going through apply_theme keeps theme_.y_scale and log_y_
// in agreement.
void AnalogPlotWidget::set_y_scale(const std::string& scale) {
    const std::string key = listed(scale, Y_SCALES) ? scale : std::string(Y_LINEAR);
    if (key == theme_.y_scale) return;
    PlotTheme next = theme_;
    next.y_scale = key;
    apply_theme(next);
}

// ---- value scale -----------------------------------------------------------------------

void AnalogPlotWidget::apply_y_scale(bool log) {
    // The comparison uses log_y_ because theme_ already holds the new scale at this point. A
    // change of colours alone stops here and leaves the ranges as they are.
    if (log == log_y_) return;
    log_y_ = log;
    log_y_btn_->setChecked(log);
    if (log) {
        overlay_renderer_->set_y_map([this](double v) { return to_display_value(v); });
    } else {
        overlay_renderer_->set_y_map({});
    }
    // Switching the mode must not move the time window.
    const auto [x0, x1] = x_range();
    plot_->set_log_mode(false, log);
    view_box()->set_x_range(x0, x1, 0.0);
    // Reads log_y_, so it has to follow the assignment above.
    derive_offscale();
    if (review_) {
        view_box()->enable_auto_range(plot::Axis::Y, true);
        view_box()->update_auto_range();
    } else {
        fit_value_axis(x0, x1);
    }
    // The read-out is redrawn at the same time, since its circles were placed for the former
    // scale.
    if (hover_pos_) show_hover_at(*hover_pos_);
}

// On a linear axis the new list stays empty, which clears all notes. On a logarithmic one a single
// value with a finite position keeps a member off the list, and a member without points is not
// listed either.
void AnalogPlotWidget::derive_offscale() {
    QStringList next;
    if (log_y_) {
        for (const auto& m : members_) {
            const auto ys = m->curve->y_data();
            if (ys.empty()) continue;
            if (std::none_of(ys.begin(), ys.end(), [](double v) { return std::isfinite(plot::to_view(v, true)); })) {
                next.append(m->id);
            }
        }
    }
    if (next == offscale_) return;
    // Replaced before the rows are written, because row_note looks the member up in offscale_.
    const QStringList previous = std::exchange(offscale_, next);
    for (const auto& m : members_) {
        if (previous.contains(m->id) != offscale_.contains(m->id)) write_member_row(*m);
    }
}

bool AnalogPlotWidget::is_offscale(const QString& channel_id) const { return offscale_.contains(channel_id); }

// Adjusts the warning colour to the legend plate. On a plate of lightness 0.9, a warning of 0.6 is
// darkened, its HSV value divided by 2.2. On a plate of 0.1, a warning of 0.3 is lightened, its
// value multiplied by 1.8. A warning of 0.4 is kept on both.
QColor AnalogPlotWidget::warning_color() const {
    QColor warning = current_theme().color(u"warning");
    const QColor plate = theme_color(theme_.legend_bg).value_or(QColor(Qt::black));
    if (plate.lightnessF() > 0.5 && warning.lightnessF() > 0.45) warning = warning.darker(220);
    else if (plate.lightnessF() <= 0.5 && warning.lightnessF() < 0.35) warning = warning.lighter(180);
    return warning;
}

// A member that is both unavailable and off scale gets only the unavailable note, as that test
// comes first.
std::optional<std::pair<QString, QColor>> AnalogPlotWidget::row_note(const QString& channel_id) const {
    if (unavailable_.contains(channel_id)) {
        const QString faded = faded_color(QString::fromStdString(theme_.legend_text),
                                          QString::fromStdString(theme_.legend_bg));
        return std::pair(UNAVAILABLE_NOTE, QColor::fromString(faded));
    }
    if (offscale_.contains(channel_id)) return std::pair(qtext(OFFSCALE_NOTE), warning_color());
    return std::nullopt;
}

// Only rows whose state flips are rewritten: going from {a, b} to {b, c} touches a and c. The same
// ids in another order pass the first test but rewrite no row.
void AnalogPlotWidget::set_channels_unavailable(const QStringList& channel_ids) {
    if (channel_ids == unavailable_) return;
    const QStringList previous = std::exchange(unavailable_, channel_ids);
    for (const auto& m : members_) {
        if (previous.contains(m->id) != unavailable_.contains(m->id)) write_member_row(*m);
    }
}

// ---- axis menus -------------------------------------------------------------------------

void AnalogPlotWidget::show_time_axis_menu(const QPoint& global_pos) {
    AxisMenuRequest request;
    request.axis = 'x';
    request.current_range = x_range();
    request.unit = QStringLiteral("s");
    request.parent = this;
    request.on_range = [this](double lo, double hi) {
        // A typed window is a manual zoom: following and the value fit stop.
        following_ = false;
        follow_window_.reset();
        auto_fit_y_ = false;
        view_box()->enable_auto_range(plot::Axis::X, false);
        view_box()->enable_auto_range(plot::Axis::Y, false);
        set_x_range(lo, hi);
    };
    request.formats = AxisChoice{QString::fromStdString(theme_.time_format), [this](const QString& format) {
                                     // Choosing the current format again ends here, so no change
                                     // signal is sent for it.
                                     if (format.toStdString() == theme_.time_format) return;
                                     set_time_format(format.toStdString());
                                     emit time_format_changed();
                                 }};
    show_axis_menu(global_pos, request);
}

void AnalogPlotWidget::show_value_axis_menu(const QPoint& global_pos) {
    AxisMenuRequest request;
    request.axis = 'y';
    request.current_range = view_range(*plot_, 'y', log_y_);
    // Zero and negative bounds have no logarithm, so they are ruled out while the axis is
    // logarithmic.
    request.positive_only = log_y_;
    request.parent = this;
    // Gives up the value fit but leaves following_ alone, unlike a typed time window. log_y_ is
    // read when the range arrives, not when the menu is built.
    request.on_range = [this](double lo, double hi) {
        auto_fit_y_ = false;
        apply_range(*plot_, 'y', lo, hi, log_y_);
    };
    request.scale = AxisChoice{QString::fromStdString(theme_.y_scale), [this](const QString& scale) {
                                   if (scale.toStdString() == theme_.y_scale) return;
                                   set_y_scale(scale.toStdString());
                                   emit y_scale_changed();
                               }};
    show_axis_menu(global_pos, request);
}

}  // namespace kelvara::ui
