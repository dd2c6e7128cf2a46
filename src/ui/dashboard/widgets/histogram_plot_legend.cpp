// The histogram's interactive surface: canvas and axes, the legend that
// lists and switches members, selection, the hover readout, the legend,
// canvas and axis menus, and the PNG export.
#include "ui/dashboard/widgets/histogram_plot.h"

#include "shared/number_format.h"
#include "ui/app_settings.h"
#include "ui/dashboard/widgets/axis_menu.h"
#include "ui/dashboard/widgets/compact_legend.h"
#include "ui/dashboard/widgets/histogram_view_box.h"
#include "ui/dashboard/widgets/plot_axes.h"
#include "ui/dashboard/widgets/plot_theme_colors.h"
#include "ui/indicators.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"

#include <QActionGroup>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace kelvara::ui {

namespace {

// Extra height above and below a legend row that still counts as a hit, so clicks between rows are
// not lost.
constexpr double ROW_SLACK_PX = 2.0;
// Stands between the name, bin range, count and share in a legend readout.
const QString SEPARATOR = QStringLiteral("  \u00b7  ");

QString grouped(std::int64_t value) {
    QString digits = QString::number(value < 0 ? -value : value);
    // Works from the right so that earlier insertions do not shift later positions: 1234567
    // becomes 1234,567 and then 1,234,567.
    for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return value < 0 ? QStringLiteral("-") + digits : digits;
}

// One member's legend swatch: its draw style in its colour, or the crossed-out eye while hidden.
class BarSample : public CurveSample {
public:
    // The base class gets no curve, because the swatch is painted from the colour and style copied
    // here. A change of either therefore needs rebuild_legend().
    BarSample(QColor color, QString style, bool hidden)
        : CurveSample(nullptr), color_(std::move(color)), style_(std::move(style)), hidden_(hidden) {}
    QRectF bounding_rect() const override { return {0, 0, STOCK_SAMPLE_SIZE, LEGEND_SAMPLE_HEIGHT}; }
    void paint(QPainter& painter) override {
        // Paired with restore() so that the pen, brush and lowered opacity do not leak into
        // whatever is painted next.
        painter.save();
        painter.setPen(QPen(color_, 1));
        painter.setBrush(Qt::NoBrush);
        const QRectF box(2, 2, 16, 11);
        if (hidden_) {
            if (const auto icon = invisible_eye_icon()) {
                painter.drawImage(QRectF(1, 0, LEGEND_SAMPLE_HEIGHT, LEGEND_SAMPLE_HEIGHT), *icon);
            } else {
                // Fallback when there is no icon: a faint box with a grey line across it. The line
                // is drawn at the same low opacity.
                painter.setOpacity(0.35);
                painter.drawRect(box);
                painter.setPen(QPen(QColor(QString::fromLatin1(HISTOGRAM_GREY)), 1));
                painter.drawLine(QPointF(2, 12), QPointF(18, 2));
            }
        } else if (style_ == QLatin1String(STYLE_STEP)) {
            // A single step up, from the lower left to the upper right of the swatch.
            painter.drawLine(QPointF(1, 12), QPointF(10, 12));
            painter.drawLine(QPointF(10, 12), QPointF(10, 3));
            painter.drawLine(QPointF(10, 3), QPointF(19, 3));
        } else {
            if (style_ != QLatin1String(STYLE_OUTLINE)) painter.setBrush(color_);
            painter.drawRect(box);
        }
        painter.restore();
    }

private:
    QColor color_;
    QString style_;
    bool hidden_;
};

}  // namespace

// ---- construction -----------------------------------------------------------------------

void HistogramPlotWidget::build_canvas() {
    canvas_page_ = new QWidget(this);
    auto* v = new QVBoxLayout(canvas_page_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    hidden_message_ = new QLabel(canvas_page_);
    hidden_message_->setObjectName(QStringLiteral("histogram_hidden_message"));
    hidden_message_->setAlignment(Qt::AlignCenter);
    hidden_message_->setWordWrap(true);
    // Hidden until redraw() has a message to show above the plot while the legend stays usable.
    hidden_message_->hide();
    v->addWidget(hidden_message_);

    view_ = new HistogramViewBox(app_settings::wheel_zoom_factor());
    value_axis_ = new InlineLabelAxis(plot::Edge::Bottom);
    value_axis_->show_label(false);
    count_axis_ = new ValueAxis(plot::Edge::Left);
    plot_ = new plot::PlotWidget(canvas_page_, view_, value_axis_, count_axis_);
    v->addWidget(plot_, 1);
    view_->set_y_range(0.0, 1.0);
    // Automatic ranging stays off because frame_view() sets both ranges itself, padding included.
    view_->enable_auto_range(plot::Axis::X, false);
    view_->enable_auto_range(plot::Axis::Y, false);

    hover_bar_ = new plot::BarItem();
    hover_bar_->set_pen(Qt::NoPen);
    // Above the members, which draw_member() places at 0 or 1.
    hover_bar_->set_z(10.0);
    plot_->add_item(hover_bar_, true);

    auto legend = std::make_unique<CompactLegend>(QPointF(10, 10));
    // The plot takes ownership below; legend_ is a plain pointer that is valid as long as the plot
    // keeps the legend.
    legend_ = legend.get();
    plot_->set_legend(std::move(legend));
    legend_->set_visible(false);

    log_btn_ = new QToolButton(plot_);
    log_btn_->setObjectName(QStringLiteral("log_y_btn"));
    log_btn_->setText(QStringLiteral("log"));
    log_btn_->setToolTip(QStringLiteral("Logarithmic count axis (base 10) \u2014 brings out a long tail beside a "
                                        "tall peak. An empty bin has no logarithm and draws no bar"));
    log_btn_->setCheckable(true);
    log_btn_->setAutoRaise(true);
    claim_axis_corner(log_btn_, plot_, count_axis_);
    // Listens to clicked, which setChecked() does not emit, so apply_y_scale() can update the
    // button without re-entering set_y_scale(). The change signal thus goes out for a click but
    // not for a scale set from code.
    connect(log_btn_, &QToolButton::clicked, this, [this](bool on) {
        set_y_scale(on ? "log" : "linear");
        emit y_scale_changed();
    });

    // The filter sees mouse presses and tooltip requests before the view does, which lets the
    // legend claim those that fall on it.
    view_->installEventFilter(this);
    // Without tracking, Qt reports mouse moves only while a button is held, and hovering would
    // show nothing.
    view_->setMouseTracking(true);
    connect(view_, &plot::ViewBox::mouse_moved, this, &HistogramPlotWidget::hover_at);
    connect(view_, &plot::ViewBox::mouse_left, this, &HistogramPlotWidget::clear_hover);
    connect(view_, &plot::ViewBox::clicked, this,
            [this](QPointF data, Qt::MouseButton button, Qt::KeyboardModifiers, QPointF) {
                on_canvas_clicked(data, button);
            });
    connect(view_, &plot::ViewBox::context_menu_requested, this, [this](QPoint at) {
        // The menu is destroyed when this handler ends, so run_menu has to be finished with it
        // before returning.
        const std::unique_ptr<QMenu> menu = make_context_menu();
        axis_menu_hooks().run_menu(*menu, at);
    });
    // A pan or wheel zoom by the user stops the reframing under the user's hand.
    connect(view_, &plot::ViewBox::range_changed_manually, this, [this](bool, bool) { autoscale_ = false; });
    value_axis_->on_context_menu = weak_method(this, &HistogramPlotWidget::show_value_axis_menu);
    count_axis_->on_context_menu = weak_method(this, &HistogramPlotWidget::show_count_axis_menu);
}

// Fills the legend's menu with one exclusive group for the naming mode and a separate switch for
// the bin range. The handlers emit histogram_config_changed() after a real change;
// set_legend_settings() itself does not.
void HistogramPlotWidget::build_menus() {
    legend_menu_ = new QMenu(this);
    legend_menu_->setObjectName(QStringLiteral("histogram_legend_menu"));
    legend_menu_->setToolTipsVisible(true);
    auto* group = new QActionGroup(legend_menu_);
    group->setExclusive(true);
    // The index doubles as the LegendNameMode value, so the table must keep the order of that
    // enum. name_actions_ is filled in the same order.
    for (std::size_t i = 0; i < LEGEND_NAME_MODES.size(); ++i) {
        const LegendModeInfo& mode = LEGEND_NAME_MODES[i];
        // Pointer and length are passed together, so the text need not end in a zero byte.
        QAction* action = legend_menu_->addAction(QString::fromUtf8(mode.label.data(), mode.label.size()));
        action->setCheckable(true);
        action->setToolTip(QString::fromUtf8(mode.tooltip.data(), mode.tooltip.size()));
        group->addAction(action);
        name_actions_.push_back(action);
        connect(action, &QAction::triggered, this, [this, i] {
            const LegendSettings next = legend_settings_.with(static_cast<LegendNameMode>(i));
            if (next == legend_settings_) return;
            set_legend_settings(next);
            emit histogram_config_changed();
        });
    }
    legend_menu_->addSeparator();
    bin_range_action_ = legend_menu_->addAction(QStringLiteral("Show bin range"));
    bin_range_action_->setCheckable(true);
    bin_range_action_->setToolTip(QStringLiteral("Write the range of values each bin covers before its sample "
                                                 "count in the legend; off shows the count and share alone"));
    // The new setting shows up with the next hover, when the readout text is composed again.
    connect(bin_range_action_, &QAction::triggered, this, [this](bool on) {
        if (on == show_bin_range_) return;
        show_bin_range_ = on;
        emit histogram_config_changed();
    });
    // Refreshes the controls each time the menu is about to open. Setting a check mark from code
    // does not emit triggered, so this cannot loop back into the handlers above.
    connect(legend_menu_, &QMenu::aboutToShow, this, [this] { sync_controls(); });
}

// ---- legend ---------------------------------------------------------------------------------

void HistogramPlotWidget::set_legend_settings(const LegendSettings& settings) {
    if (settings == legend_settings_) return;
    legend_settings_ = settings;
    rebuild_legend();
    redraw();
}

// Replaces the settings without comparing them and without announcing a change, so loading is not
// reported as an edit by the user.
void HistogramPlotWidget::load_legend_settings(const JsonValue& data) {
    legend_settings_ = LegendSettings::from_dict(data);
    rebuild_legend();
    redraw();
}

// The names are worked out from the labels of the whole member list at once, as in
// rebuild_legend(), so both give the same text. An id that is not a member gives an empty string.
QString HistogramPlotWidget::legend_name(const QString& channel_id) const {
    const int index = static_cast<int>(members_.indexOf(channel_id));
    if (index < 0) return {};
    std::vector<std::string> labels;
    for (const QString& id : members_) labels.push_back(channel_label(id).toStdString());
    return QString::fromStdString(legend_settings_.legend_names(labels).at(static_cast<std::size_t>(index)));
}

// Rebuilds the rows from scratch: row 0 holds the menu swatch and member i sits in row i + 1,
// hidden and unavailable members included. write_readouts(), legend_press() and the tooltip rely
// on this offset, so a row added elsewhere would break all three.
void HistogramPlotWidget::rebuild_legend() {
    if (!legend_) return;
    legend_->clear();
    legend_->add_item(std::make_unique<LegendMenuSample>([this] { return legend_ ? legend_->text_color() : QColor(); }),
                      QString());
    std::vector<std::string> labels;
    for (const QString& id : members_) labels.push_back(channel_label(id).toStdString());
    const std::vector<std::string> names = legend_settings_.legend_names(labels);
    const QString faded = faded_color(QString::fromStdString(theme_.legend_text), QString::fromStdString(theme_.legend_bg));
    for (int i = 0; i < members_.size(); ++i) {
        const QString& id = members_.at(i);
        const bool hidden = hidden_.contains(id);
        const bool unavailable = unavailable_.contains(id);
        QString text = QString::fromStdString(names.at(static_cast<std::size_t>(i)));
        std::optional<QColor> color;
        if (hidden) color = QColor(QString::fromLatin1(HISTOGRAM_GREY));
        // Checked after hidden, so a member that is both gets the faded colour, along with the
        // note and the strike-through.
        if (unavailable) {
            text += QStringLiteral(" = ") + UNAVAILABLE_NOTE;
            color = QColor(faded);
        }
        legend_->add_item(std::make_unique<BarSample>(member_color(id), draw_style(id), hidden), text);
        const std::size_t row = legend_->row_count() - 1;
        legend_->set_row_label(row, text, selected_ == id, unavailable, color);
        legend_->row(row).label.strike = hidden;
    }
    // Measured once the labels are final, since their text decides the size of the box.
    legend_->update_size();
    legend_->set_visible(!members_.isEmpty());
    // The new rows carry bare names, so readouts of a hover still in progress are written back.
    if (!readouts_.isEmpty()) write_readouts();
}

// Rewrites the rows of visible, available members as name plus readout, or the bare name where
// there is no readout. That is how clear_hover() wipes the values: it empties readouts_ and calls
// this.
void HistogramPlotWidget::write_readouts() {
    std::vector<std::string> labels;
    for (const QString& id : members_) labels.push_back(channel_label(id).toStdString());
    const std::vector<std::string> names = legend_settings_.legend_names(labels);
    for (int i = 0; i < members_.size(); ++i) {
        const QString& id = members_.at(i);
        // These rows keep the special colour, note or strike-through that rebuild_legend() gave
        // them.
        if (hidden_.contains(id) || unavailable_.contains(id)) continue;
        const std::size_t row = static_cast<std::size_t>(i) + 1;
        if (row >= legend_->row_count()) break;
        QString text = QString::fromStdString(names.at(static_cast<std::size_t>(i)));
        if (const auto found = readouts_.constFind(id); found != readouts_.constEnd()) text += SEPARATOR + *found;
        legend_->set_row_label(row, text, selected_ == id, false, std::nullopt);
    }
    // Measured again so the box also shrinks after a shorter readout.
    legend_->update_size();
}

// Returning true consumes the event, so a press handled by the legend does not reach the view as
// the start of a click or drag. Returning false lets the view carry on as usual.
bool HistogramPlotWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_ || !plot_ || !legend_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) return legend_press(static_cast<QMouseEvent*>(event));
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QRectF view_rect(view_->rect());
        if (!legend_->is_visible()) return false;
        const auto row = legend_->row_at(help->pos(), view_rect);
        // Row 0 is the menu swatch and has no member; row 1 belongs to members_[0].
        if (!row || *row == 0 || *row > static_cast<std::size_t>(members_.size())) return false;
        const QString& id = members_.at(static_cast<int>(*row - 1));
        QString tip = channel_label(id) + (hidden_.contains(id) ? QStringLiteral(" \u2014 click to show this distribution")
                                                                 : QStringLiteral(" \u2014 click to hide this distribution"));
        if (unavailable_.contains(id)) tip += QStringLiteral("\n") + UNAVAILABLE_TOOLTIP;
        QToolTip::showText(help->globalPos(), tip, view_);
        return true;
    }
    return false;
}

// Tests a left press against the legend from top to bottom. The first row opens the menu; in a
// member's row the swatch switches visibility and the label switches selection. A press elsewhere
// is left to the view.
bool HistogramPlotWidget::legend_press(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !legend_->is_visible() || legend_->row_count() == 0) return false;
    const QRectF view_rect(view_->rect());
    const QRectF frame = legend_->geometry(view_rect);
    const QPointF at = event->position();
    QRectF menu_area = legend_->sample_rect(0, view_rect);
    // Stretches the menu target to the legend's left border, which makes the small swatch easier
    // to hit.
    menu_area.setLeft(std::min(menu_area.left(), frame.left()));
    if (menu_area.adjusted(0, -ROW_SLACK_PX, 0, ROW_SLACK_PX).contains(at)) {
        legend_menu_->popup(event->globalPosition().toPoint());
        return true;
    }
    for (std::size_t row = 1; row < legend_->row_count() && row <= static_cast<std::size_t>(members_.size()); ++row) {
        const QRectF swatch = legend_->sample_rect(row, view_rect);
        const QRectF label = legend_->label_rect(row, view_rect);
        // The target runs from the swatch to the right border, so the blank space after a short
        // name counts as its label. Where the slack of two rows overlaps, the upper one wins.
        const QRectF area(QPointF(swatch.left(), label.top() - ROW_SLACK_PX),
                          QPointF(frame.right(), label.bottom() + ROW_SLACK_PX));
        if (!area.contains(at)) continue;
        // Copied rather than referenced, so the id outlives whatever the handlers do to the member
        // list.
        const QString id = members_.at(static_cast<int>(row - 1));
        if (at.x() >= label.left()) toggle_selection(id);
        else set_channel_visible(id, hidden_.contains(id));
        return true;
    }
    return false;
}

// Choosing the selected member again clears the selection.
void HistogramPlotWidget::toggle_selection(const QString& channel_id) {
    select_curve(selected_ == channel_id ? std::nullopt : std::make_optional(channel_id));
}

// Asking for an unknown or hidden member clears the selection instead of failing. The members are
// redrawn because the highlight, dimming and stacking depend on the selection; the data is
// unchanged, so the view is not reframed.
void HistogramPlotWidget::select_curve(const std::optional<QString>& channel_id) {
    std::optional<QString> next = channel_id;
    if (next && (!members_.contains(*next) || hidden_.contains(*next))) next.reset();
    if (next == selected_) return;
    selected_ = next;
    rebuild_legend();
    const QStringList drawn = drawn_members();
    for (const QString& id : drawn) draw_member(id, *histogram(id), drawn.size() > 1);
}

// Selects the shortest bar that contains the clicked point, as it is the one a taller bar could
// otherwise make unreachable. With counts 40 and 12 in the same place, a click at height 10 picks
// the 12 and one at 30 picks the 40. A click on no bar keeps the selection.
void HistogramPlotWidget::on_canvas_clicked(QPointF view_pos, Qt::MouseButton button) {
    if (button != Qt::LeftButton) return;
    std::optional<QString> best;
    std::int64_t best_count = 0;
    for (const QString& id : drawn_members()) {
        const auto bin = histogram(id)->bin_at(view_pos.x());
        if (!bin || bin->count == 0) continue;
        // The click position is in display coordinates, so on a logarithmic axis the count has to
        // be converted before comparing.
        if (view_pos.y() > display_count(static_cast<double>(bin->count))) continue;
        // The strict comparison leaves a tie with the member drawn first.
        if (!best || bin->count < best_count) {
            best = id;
            best_count = bin->count;
        }
    }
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
    std::optional<double> width;
    QHash<QString, QString> next;
    for (const QString& id : drawn) {
        const analysis::HistogramPtr h = histogram(id);
        const auto bin = h->bin_at(x);
        // A member whose bins do not reach this value gets no highlight and no readout, while the
        // others still do.
        if (!bin) continue;
        centers.push_back(bin->center());
        heights.push_back(display_count(static_cast<double>(bin->count)));
        // One width serves the whole hover item, taken from the first member that has a bin here
        // and narrowed by the same ratio as the drawn bars.
        if (!width) width = bin->width() * BAR_WIDTH_RATIO;
        QString text;
        if (show_bin_range_) {
            // The brackets mark the lower bound as inside the bin and the upper one as outside.
            text = QStringLiteral("[%1, %2)").arg(format_value(bin->lower), format_value(bin->upper)) + SEPARATOR;
        }
        const std::int64_t total = h->total();
        // The share is of the member's own total: 25 of 200 samples reads 12.50%. A total of zero
        // gives 0 rather than a division by zero.
        const double percent = total > 0 ? static_cast<double>(bin->count) / static_cast<double>(total) * 100.0 : 0.0;
        text += QStringLiteral("%1 samples").arg(grouped(bin->count)) + SEPARATOR +
                QStringLiteral("%1%").arg(percent, 0, 'f', 2);
        next.insert(id, text);
    }
    if (centers.empty()) {
        clear_hover();
        return;
    }
    hover_bar_->set_bars(std::move(centers), std::move(heights), width.value_or(0.0),
                         log_ ? std::log10(LOG_FLOOR_COUNT) : 0.0);
    hover_bar_->set_brush(theme_color(theme_.axis_color).value_or(QColor(Qt::gray)));
    // Moving within the same bins gives identical texts, so the legend is relabelled and measured
    // only when something differs.
    if (next != readouts_) {
        readouts_ = next;
        write_readouts();
    }
}

// Removes the highlight and returns the legend to bare names. Used when the mouse leaves, when no
// bin lies under it and after each redraw; with no readouts present the legend is not touched.
void HistogramPlotWidget::clear_hover() {
    if (hover_bar_) hover_bar_->set_bars({}, {}, 0.0);
    hover_.reset();
    if (readouts_.isEmpty()) return;
    readouts_.clear();
    write_readouts();
}

QString HistogramPlotWidget::format_value(std::optional<double> value) const {
    // A missing, infinite or NaN value shows as dashes instead of reaching the number formatter.
    if (!value || !std::isfinite(*value)) return QStringLiteral("--");
    return QString::fromStdString(format_number(*value));
}

// ---- menus ------------------------------------------------------------------------------------

std::unique_ptr<QMenu> HistogramPlotWidget::make_context_menu() {
    auto menu = std::make_unique<QMenu>(this);
    // Copies a combo box into a submenu. Choosing an entry sets the combo's index, so whatever
    // reacts to the combo also runs for the menu and the two stay in step.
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
            // The combo and index are captured by value because the lambda runs long after this
            // loop. With the combo as context, Qt drops the connection if it is destroyed.
            connect(action, &QAction::triggered, combo, [combo, i] { combo->setCurrentIndex(i); });
        }
    };
    mirror(QStringLiteral("Range"), range_combo(), true);
    mirror(QStringLiteral("Source"), source_combo(), source_combo()->isEnabled());
    menu->addSeparator();
    mirror(QStringLiteral("Binning"), binning_combo_, true);
    // A bin count can be picked here only while the binning mode is manual.
    mirror(QStringLiteral("Bins"), bins_combo_, config_.binning == analysis::BinningMode::Manual);
    mirror(QStringLiteral("Span"), span_combo_, true);
    menu->addSeparator();
    QAction* log = menu->addAction(QStringLiteral("Logarithmic count"));
    log->setCheckable(true);
    log->setChecked(log_btn_->isChecked());
    // click() flips the button and emits clicked, so the menu takes the same path as the button,
    // including y_scale_changed.
    connect(log, &QAction::triggered, log_btn_, [this] { log_btn_->click(); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Zoom to Fit")), &QAction::triggered, this,
            [this] { zoom_to_fit(); });
    return menu;
}

void HistogramPlotWidget::show_value_axis_menu(const QPoint& global_pos) {
    show_axis_menu(global_pos, plot_range_request(*plot_, 'x', this));
}

void HistogramPlotWidget::show_count_axis_menu(const QPoint& global_pos) {
    // The request is told whether the axis is logarithmic, since the view's y range then holds
    // exponents rather than counts.
    AxisMenuRequest request = plot_range_request(*plot_, 'y', this, log_);
    request.scale = AxisChoice{QString::fromStdString(theme_.y_scale), [this](const QString& scale) {
                                   // Picking the scale already in use must not announce a change.
                                   if (scale.toStdString() == theme_.y_scale) return;
                                   set_y_scale(scale.toStdString());
                                   emit y_scale_changed();
                               }};
    show_axis_menu(global_pos, request);
}

// ---- export -------------------------------------------------------------------------------------

void HistogramPlotWidget::save_image() {
    if (!choose_file_) return;
    const QString path = choose_file_(this, QString::fromLatin1(SAVE_TITLE), QString::fromLatin1(SAVE_NAME),
                                      QStringLiteral("PNG image (*.png)"));
    if (path.isEmpty()) return;
    grab().save(path, "PNG");
}

}  // namespace kelvara::ui
