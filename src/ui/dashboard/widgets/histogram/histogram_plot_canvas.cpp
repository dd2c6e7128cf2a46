// The histogram's interactive surface: canvas and axes, what a click on the
// legend does, selection, the hover readout, the canvas and axis menus, and
// the PNG export.
#include "ui/dashboard/widgets/histogram/histogram_plot.h"

#include "ui/app/app_settings.h"
#include "ui/dashboard/widgets/common/axis_menu.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/common/plot_axes.h"
#include "ui/dashboard/widgets/common/plot_theme_colors.h"
#include "ui/dashboard/widgets/histogram/histogram_view_box.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/theme/indicators.h"

#include <QActionGroup>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace kelvara::ui {

// ---- construction -----------------------------------------------------------------------

void HistogramPlotWidget::build_canvas() {
    // The message label sits above the plot in one page, and the plot has the only stretch, so it
    // fills the page while the label is hidden and gives up only the label's height when redraw()
    // shows it.
    canvas_page_ = new QWidget(this);
    auto* v = new QVBoxLayout(canvas_page_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    hidden_message_ = new QLabel(canvas_page_);
    hidden_message_->setObjectName(QStringLiteral("histogram_hidden_message"));
    hidden_message_->setAlignment(Qt::AlignCenter);
    hidden_message_->setWordWrap(true);
    hidden_message_->hide();
    v->addWidget(hidden_message_);

    view_ = new HistogramViewBox(app_settings::wheel_zoom_factor());
    value_axis_ = new InlineLabelAxis(plot::Edge::Bottom);
    value_axis_->show_label(false);
    count_axis_ = new ValueAxis(plot::Edge::Left);
    plot_ = new plot::PlotWidget(canvas_page_, view_, value_axis_, count_axis_);
    v->addWidget(plot_, 1);
    // Automatic ranging stays off on both axes because frame_view() computes the ranges from the
    // drawn results. The 0 to 1 count range is only a starting value until the first framing.
    view_->set_y_range(0.0, 1.0);
    view_->enable_auto_range(plot::Axis::X, false);
    view_->enable_auto_range(plot::Axis::Y, false);

    bars_ = std::make_unique<HistogramBars>(*plot_);
    // The highlight is one bar item of its own, refilled by hover_at() and emptied by
    // clear_hover(), so moving the pointer never redraws the members' bars.
    hover_bar_ = new plot::BarItem();
    hover_bar_->set_pen(Qt::NoPen);
    hover_bar_->set_z(10.0);
    plot_->add_item(hover_bar_, true);

    log_btn_ = new QToolButton(plot_);
    log_btn_->setObjectName(QStringLiteral("log_y_btn"));
    log_btn_->setText(QStringLiteral("log"));
    log_btn_->setToolTip(
        QStringLiteral("Logarithmic count axis (base 10) \u2014 brings out a long tail beside a "
                       "tall peak. An empty bin has no logarithm and draws no bar"));
    log_btn_->setCheckable(true);
    log_btn_->setAutoRaise(true);
    claim_axis_corner(log_btn_, plot_, count_axis_);
    // Connected to clicked and not to toggled: apply_y_scale() also checks this button from code,
    // and that must not be reported as a user's change. The context menu calls click(), so it
    // arrives here too.
    connect(log_btn_, &QToolButton::clicked, this, [this](bool on) {
        set_y_scale(on ? "log" : "linear");
        emit y_scale_changed();
    });

    // The filter sees the view's events before the view does, which lets legend_press() take a
    // press away from it. Mouse tracking delivers moves without a held button, which the hover
    // readout needs.
    view_->installEventFilter(this);
    view_->setMouseTracking(true);
    connect(view_, &plot::ViewBox::mouse_moved, this, &HistogramPlotWidget::hover_at);
    connect(view_, &plot::ViewBox::mouse_left, this, &HistogramPlotWidget::clear_hover);
    connect(view_, &plot::ViewBox::clicked, this,
            [this](QPointF data, Qt::MouseButton button, Qt::KeyboardModifiers, QPointF) {
                on_canvas_clicked(data, button);
            });
    connect(view_, &plot::ViewBox::context_menu_requested, this, [this](QPoint at) {
        // The menu belongs to this handler and is destroyed when it ends, so run_menu must not
        // return while the menu is still in use.
        const std::unique_ptr<QMenu> menu = make_context_menu();
        axis_menu_hooks().run_menu(*menu, at);
    });
    // A pan or wheel zoom by the user stops the reframing under the user's hand.
    connect(view_, &plot::ViewBox::range_changed_manually, this, [this](bool, bool) { autoscale_ = false; });
    value_axis_->on_context_menu = weak_method(this, &HistogramPlotWidget::show_value_axis_menu);
    count_axis_->on_context_menu = weak_method(this, &HistogramPlotWidget::show_count_axis_menu);
}

void HistogramPlotWidget::build_legend() {
    // Needs plot_, so build_canvas() has to run first.
    legend_ = std::make_unique<HistogramLegend>(*plot_, this);
    // The setter does not emit histogram_config_changed itself; it is emitted here, so only a
    // choice made in the menu reports a configuration change and a call from code does not.
    connect(legend_.get(), &HistogramLegend::settings_chosen, this, [this](const LegendSettings& next) {
        set_legend_settings(next);
        emit histogram_config_changed();
    });
    connect(legend_.get(), &HistogramLegend::bin_range_changed, this, &HistogramPlotWidget::histogram_config_changed);
    connect(legend_->menu(), &QMenu::aboutToShow, this, [this] { sync_controls(); });
}

// ---- legend ---------------------------------------------------------------------------------

void HistogramPlotWidget::set_legend_settings(const LegendSettings& settings) {
    if (settings == legend_->settings()) return;
    legend_->set_settings(settings);
    rebuild_legend();
    redraw();
}

void HistogramPlotWidget::load_legend_settings(const JsonValue& data) {
    // There is no equality check as in set_legend_settings(), so loading always rebuilds the
    // legend and redraws, even when the stored settings match the current ones.
    legend_->set_settings(LegendSettings::from_dict(data));
    rebuild_legend();
    redraw();
}

std::vector<std::string> HistogramPlotWidget::member_labels() const {
    // One label per member in member order. legend_name() looks names up by that index, so no
    // member may be skipped here.
    std::vector<std::string> labels;
    for (const Member& member : members_) labels.push_back(channel_label(member.id).toStdString());
    return labels;
}

QString HistogramPlotWidget::legend_name(const QString& channel_id) const {
    // An unknown channel gives an empty string. The names are worked out from the labels of all
    // members together, so the whole list is passed even though one name is wanted.
    const int index = members_.index_of(channel_id);
    if (index < 0) return {};
    return QString::fromStdString(
        legend_->settings().legend_names(member_labels()).at(static_cast<std::size_t>(index)));
}

void HistogramPlotWidget::rebuild_legend() {
    // Rows are made for all members, hidden and unavailable ones included, so that a hidden member
    // can be clicked back into view. The current selection is passed along to mark its row.
    if (!legend_) return;
    std::vector<HistogramLegend::Row> rows;
    for (const Member& m : members_) {
        rows.push_back({m.id, channel_label(m.id), member_color(m.id), draw_style(m.id), hidden_.contains(m.id),
                        unavailable_.contains(m.id)});
    }
    legend_->rebuild(
        std::move(rows), selected_,
        QColor(faded_color(QString::fromStdString(theme_.legend_text), QString::fromStdString(theme_.legend_bg))));
}

bool HistogramPlotWidget::eventFilter(QObject* watched, QEvent* event) {
    // build_canvas() installs this filter while build_legend() creates the legend separately, so
    // events that arrive while either object is missing go to the base class.
    if (watched != view_ || !plot_ || !legend_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) return legend_press(static_cast<QMouseEvent*>(event));
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<QString> tip = legend_->tooltip(help->pos(), QRectF(view_->rect()));
        // Without a legend tooltip at this position the event is left for the view to handle.
        if (!tip) return false;
        QToolTip::showText(help->globalPos(), *tip, view_);
        return true;
    }
    return false;
}

bool HistogramPlotWidget::legend_press(QMouseEvent* event) {
    // Other buttons pass through to the view, so a right click on the legend can still open the
    // canvas menu. A left press that hits the legend is consumed below and does not reach the
    // view.
    if (event->button() != Qt::LeftButton) return false;
    const std::optional<HistogramLegend::Hit> hit = legend_->hit(event->position(), QRectF(view_->rect()));
    if (!hit) return false;
    switch (hit->target) {
        case HistogramLegend::Hit::Target::Menu:
            legend_->menu()->popup(event->globalPosition().toPoint());
            break;
        case HistogramLegend::Hit::Target::Name:
            toggle_selection(hit->id);
            break;
        case HistogramLegend::Hit::Target::Swatch:
            // The current hidden state is passed as the new visible flag, which flips it: a hidden
            // member gives true and is shown, a visible one gives false and is hidden.
            set_channel_visible(hit->id, hidden_.contains(hit->id));
            break;
    }
    return true;
}

void HistogramPlotWidget::toggle_selection(const QString& channel_id) {
    select_curve(selected_ == channel_id ? std::nullopt : std::make_optional(channel_id));
}

void HistogramPlotWidget::select_curve(const std::optional<QString>& channel_id) {
    std::optional<QString> next = channel_id;
    // A channel that is not a member, or is hidden, cannot be selected; asking for one clears the
    // selection instead.
    if (next && (!members_.contains(*next) || hidden_.contains(*next))) next.reset();
    if (next == selected_) return;
    selected_ = next;
    rebuild_legend();
    // All drawn members are redrawn because a selection also changes the look of the others. A
    // full redraw() is avoided, so the view range stays put, the hover readout is kept and
    // distribution_changed is not emitted.
    const QStringList drawn = drawn_members();
    for (const QString& id : drawn) draw_member(id, *histogram(id), drawn.size() > 1);
}

void HistogramPlotWidget::on_canvas_clicked(QPointF view_pos, Qt::MouseButton button) {
    if (button != Qt::LeftButton) return;
    // Where bars overlap, the shortest one that reaches the click wins, since a taller one can
    // still be clicked above it. On a linear axis with counts 40 and 12 in the clicked bins, a
    // click at height 10 picks 12 and a click at height 30 picks 40. Equal counts keep the earlier
    // member.
    std::optional<QString> best;
    std::int64_t best_count = 0;
    for (const QString& id : drawn_members()) {
        const auto bin = histogram(id)->bin_at(view_pos.x());
        if (!bin || bin->count == 0) continue;
        // The click arrives in view coordinates, so the count is converted to the same scale
        // first; on a logarithmic axis a raw count would be far too tall.
        if (view_pos.y() > display_count(static_cast<double>(bin->count))) continue;
        if (!best || bin->count < best_count) {
            best = id;
            best_count = bin->count;
        }
    }
    // A click that meets no bar leaves the selection as it is, while a click on the selected
    // member's bar clears it.
    if (best) toggle_selection(*best);
}

// ---- hover ----------------------------------------------------------------------------------

void HistogramPlotWidget::hover_at(QPointF px) {
    const QStringList drawn = drawn_members();
    if (drawn.isEmpty() || !QRectF(view_->rect()).contains(px)) {
        clear_hover();
        return;
    }
    const double x = view_->map_from_view(px).x();
    std::vector<double> centers, heights;
    // The highlight item takes a single width for all its bars; it comes from the first drawn
    // member that has a bin at this position.
    std::optional<double> width;
    QHash<QString, QString> next;
    for (const QString& id : drawn) {
        const analysis::HistogramPtr h = histogram(id);
        const auto bin = h->bin_at(x);
        // A position outside this member's bins adds neither a highlight nor a readout for it.
        if (!bin) continue;
        centers.push_back(bin->center());
        heights.push_back(display_count(static_cast<double>(bin->count)));
        if (!width) width = bin->width() * BAR_WIDTH_RATIO;
        next.insert(id, legend_->readout(*h, *bin));
    }
    if (centers.empty()) {
        clear_hover();
        return;
    }
    // The base matches the bars' base: 0 on a linear axis, log10(0.5), about -0.301, on a
    // logarithmic one.
    hover_bar_->set_bars(std::move(centers), std::move(heights), width.value_or(0.0),
                         log_ ? std::log10(LOG_FLOOR_COUNT) : 0.0);
    hover_bar_->set_brush(theme_color(theme_.axis_color).value_or(QColor(Qt::gray)));
    // This replaces the whole set, so a member without a bin here loses its previous readout.
    legend_->set_readouts(next);
}

void HistogramPlotWidget::clear_hover() {
    // Both pointers are checked because either part may not have been built yet.
    if (hover_bar_) hover_bar_->set_bars({}, {}, 0.0);
    if (legend_) legend_->set_readouts({});
}

// ---- menus ------------------------------------------------------------------------------------

std::unique_ptr<QMenu> HistogramPlotWidget::make_context_menu() {
    auto menu = std::make_unique<QMenu>(this);
    // Copies a combo box into a submenu whose entries set the combo's index, so a choice here
    // takes the same path as one made in the settings row. Check marks are read once, which is
    // enough because the menu is built anew for each request.
    const auto mirror = [&](const QString& title, QComboBox* combo, bool enabled) {
        QMenu* sub = menu->addMenu(title);
        sub->setEnabled(enabled);
        auto* group = new QActionGroup(sub);
        group->setExclusive(true);
        for (int i = 0; i < combo->count(); ++i) {
            QAction* action = sub->addAction(combo->itemText(i));
            action->setCheckable(true);
            action->setChecked(i == combo->currentIndex());
            group->addAction(action);
            // The combo and the index are captured by value, because this lambda runs after the
            // loop and mirror() have finished.
            connect(action, &QAction::triggered, combo, [combo, i] { combo->setCurrentIndex(i); });
        }
    };
    mirror(QStringLiteral("Range"), range_combo(), true);
    mirror(QStringLiteral("Source"), source_combo(), source_combo()->isEnabled());
    menu->addSeparator();
    mirror(QStringLiteral("Binning"), binning_combo(), true);
    // The bar count can be chosen only under Manual binning, so its submenu is disabled otherwise.
    mirror(QStringLiteral("Bins"), bins_combo(), config().binning == analysis::BinningMode::Manual);
    mirror(QStringLiteral("Span"), span_combo(), true);
    menu->addSeparator();
    QAction* log = menu->addAction(QStringLiteral("Logarithmic count"));
    log->setCheckable(true);
    log->setChecked(log_btn_->isChecked());
    // Going through click() flips the button and runs its clicked handler, which changes the scale
    // and emits y_scale_changed.
    connect(log, &QAction::triggered, log_btn_, [this] { log_btn_->click(); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Zoom to Fit")), &QAction::triggered, this, [this] { zoom_to_fit(); });
    return menu;
}

void HistogramPlotWidget::show_value_axis_menu(const QPoint& global_pos) {
    show_axis_menu(global_pos, plot_range_request(*plot_, 'x', this));
}

void HistogramPlotWidget::show_count_axis_menu(const QPoint& global_pos) {
    AxisMenuRequest request = plot_range_request(*plot_, 'y', this, log_);
    request.scale = AxisChoice{QString::fromStdString(theme_.y_scale), [this](const QString& scale) {
                                   // set_y_scale() already ignores an unchanged scale, but the
                                   // signal after it would still go out, so the comparison is made
                                   // here as well.
                                   if (scale.toStdString() == theme_.y_scale) return;
                                   set_y_scale(scale.toStdString());
                                   emit y_scale_changed();
                               }};
    show_axis_menu(global_pos, request);
}

// ---- export -------------------------------------------------------------------------------------

void HistogramPlotWidget::save_image() {
    // Without a file chooser there is no export, and an empty path ends it before anything is
    // written.
    if (!choose_file_) return;
    const QString path = choose_file_(this, QString::fromLatin1(SAVE_TITLE), QString::fromLatin1(SAVE_NAME),
                                      QStringLiteral("PNG image (*.png)"));
    if (path.isEmpty()) return;
    // grab() renders this widget with its visible children, not the plot alone. The format is
    // fixed, so the data is PNG whatever extension the chosen name has.
    grab().save(path, "PNG");
}

}  // namespace kelvara::ui
