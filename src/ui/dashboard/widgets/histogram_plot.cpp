// The histogram instrument: construction, the settings row and span panel,
// and membership.
#include "ui/dashboard/widgets/histogram_plot.h"

#include "shared/log.h"
#include "ui/dashboard/widgets/compact_legend.h"
#include "ui/dashboard/widgets/histogram_view_box.h"
#include "ui/plot/plot_widget.h"
#include "ui/text_convert.h"
#include "ui/theme_manager.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace kelvara::ui {

namespace {

constexpr double SPAN_LIMIT = 1e12;
constexpr int SPAN_DECIMALS = 6;
constexpr int SPAN_MIN_WIDTH = 80;

QDoubleSpinBox* make_bound(QWidget* parent, const char* name, const char* tooltip) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // A spin box starts with a range of 0 to 99.99 and clamps to it, so the limits must be widened
    // before negative or large bounds can be shown.
    box->setRange(-SPAN_LIMIT, SPAN_LIMIT);
    box->setDecimals(SPAN_DECIMALS);
    box->setMinimumWidth(SPAN_MIN_WIDTH);
    // valueChanged then waits for Enter, a step or loss of focus; typing 150 does not trigger a
    // recompute at 1 and again at 15.
    box->setKeyboardTracking(false);
    box->setToolTip(QString::fromUtf8(tooltip));
    return box;
}

}  // namespace

HistogramPlotWidget::HistogramPlotWidget(QWidget* parent)
    : InstrumentBase(parent),
      pass_(std::make_unique<analysis::EnginePass<analysis::HistogramEngine>>(
          engine_, "Histogram computation failed", kelvara::log::get_logger("ui.widgets.histogram_plot"),
          ASYNC_SAMPLE_THRESHOLD)) {
    setAcceptDrops(true);
    choose_file_ = [](QWidget* owner, const QString& title, const QString& proposed, const QString& filter) {
        return QFileDialog::getSaveFileName(owner, title, proposed, filter);
    };
    // Must exist before the build calls: build_settings_row adds its row through layout(), and the
    // rows appear in the order they are added.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    build_settings_row();
    build_span_panel();
    build_canvas();
    build_menus();

    stack_ = new QStackedWidget(this);
    // The first page added becomes the current one, so the stack starts on the canvas and not on
    // the message.
    stack_->addWidget(canvas_page_);
    message_ = new QLabel(stack_);
    message_->setObjectName(QStringLiteral("histogram_message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    stack_->addWidget(message_);
    layout->addWidget(stack_, 1);

    // These calls write to the combo boxes, spin boxes and pages, so everything above has to be
    // built by now.
    apply_theme(current_theme().plot_theme());
    sync_controls();
    redraw();
    announce_as_settings_change(this, &HistogramPlotWidget::histogram_config_changed,
                                &HistogramPlotWidget::y_scale_changed);
}

HistogramPlotWidget::~HistogramPlotWidget() {
    // Results still in flight are dropped with the pass; the children torn
    // down after this body reach no handler of a half-destroyed instrument.
    binding_->stop();
    if (view_) view_->removeEventFilter(this);
    // findChildren searches the whole tree below this widget, so controls nested in the settings
    // row and span panel are disconnected too.
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
    // The binding's hooks reach this instrument: it goes before the members do.
    delete binding_;
    binding_ = nullptr;
}

void HistogramPlotWidget::build_settings_row() {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 2, 4, 0);
    h->setSpacing(4);

    // Created before the rest of the row, so its controls come first; sync_controls and the
    // recompute methods use the binding without a null check.
    binding_ = make_binding();
    binding_->add_controls(h);

    h->addWidget(new QLabel(QStringLiteral("Bins:"), row));
    binning_combo_ = new QComboBox(row);
    binning_combo_->setObjectName(QStringLiteral("binning_combo"));
    for (const auto mode : {analysis::BinningMode::Auto, analysis::BinningMode::Manual}) {
        // The mode travels as item data, so the handlers and findData depend on the enum value and
        // not on the entry's position.
        binning_combo_->addItem(qtext(analysis::binning_mode_label(mode)), static_cast<int>(mode));
        binning_combo_->setItemData(binning_combo_->count() - 1, qtext(analysis::binning_mode_tooltip(mode)),
                                    Qt::ToolTipRole);
    }
    binning_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    h->addWidget(binning_combo_);

    bins_combo_ = new QComboBox(row);
    bins_combo_->setObjectName(QStringLiteral("bins_combo"));
    for (const int count : analysis::BIN_COUNTS) bins_combo_->addItem(QString::number(count), count);
    bins_combo_->setToolTip(QStringLiteral("How many bars span the histogram range. More bars resolve a narrower "
                                           "feature but put fewer samples in each"));
    h->addWidget(bins_combo_);
    h->addStretch(1);
    static_cast<QVBoxLayout*>(layout())->addWidget(row);

    // Connected after filling, because the first addItem on an empty combo box selects it and
    // emits currentIndexChanged, which would count as an edit.
    connect(binning_combo_, &QComboBox::currentIndexChanged, this, &HistogramPlotWidget::on_binning_changed);
    connect(bins_combo_, &QComboBox::currentIndexChanged, this, &HistogramPlotWidget::on_bin_count_changed);
}

void HistogramPlotWidget::build_span_panel() {
    span_panel_ = new QGroupBox(QStringLiteral("Histogram"), this);
    span_panel_->setObjectName(QStringLiteral("histogram_span_panel"));
    auto* grid = new QGridLayout(span_panel_);
    grid->addWidget(new QLabel(QStringLiteral("Span:"), span_panel_), 0, 0);
    span_combo_ = new QComboBox(span_panel_);
    span_combo_->setObjectName(QStringLiteral("span_combo"));
    for (const auto mode : {analysis::RangeMode::Auto, analysis::RangeMode::Manual}) {
        span_combo_->addItem(qtext(analysis::range_mode_label(mode)), static_cast<int>(mode));
        span_combo_->setItemData(span_combo_->count() - 1, qtext(analysis::range_mode_tooltip(mode)), Qt::ToolTipRole);
    }
    grid->addWidget(span_combo_, 0, 1);
    span_min_ = make_bound(span_panel_, "span_min", "Lowest value the bars span");
    grid->addWidget(span_min_, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("\u2026"), span_panel_), 0, 3);
    span_max_ = make_bound(span_panel_, "span_max", "Highest value the bars span");
    grid->addWidget(span_max_, 0, 4);
    grid->setColumnStretch(5, 1);
    // Stays hidden inside the instrument until settings_panel hands it out.
    span_panel_->hide();

    connect(span_combo_, &QComboBox::currentIndexChanged, this, &HistogramPlotWidget::on_span_mode_changed);
    // The new value is dropped because one handler reads both boxes.
    connect(span_min_, &QDoubleSpinBox::valueChanged, this, [this] { on_span_bound_changed(); });
    connect(span_max_, &QDoubleSpinBox::valueChanged, this, [this] { on_span_bound_changed(); });
}

// Lends the panel to a host, which may reparent it; return_settings_panel is the counterpart that
// brings it back.
QWidget* HistogramPlotWidget::settings_panel() {
    span_panel_->show();
    return span_panel_;
}

void HistogramPlotWidget::return_settings_panel() {
    if (!span_panel_) return;
    span_panel_->hide();
    // Parenting it here again restores ownership, so the panel is not destroyed together with the
    // host that borrowed it.
    span_panel_->setParent(this);
    span_panel_->hide();
}

// ---- settings ---------------------------------------------------------------

void HistogramPlotWidget::config_edited() {
    sync_controls();
    if (!loading_) emit histogram_config_changed();
    autoscale_ = true;
    schedule_recompute();
}

void HistogramPlotWidget::on_binning_changed(int index) {
    // A combo box reports -1 when no entry is current, and there is no mode to read then.
    if (index < 0) return;
    const auto mode = static_cast<analysis::BinningMode>(binning_combo_->itemData(index).toInt());
    // Selecting the present mode again is no edit, so it neither announces nor recomputes.
    if (mode == config_.binning) return;
    config_.binning = mode;
    config_edited();
}

void HistogramPlotWidget::on_bin_count_changed(int index) {
    if (index < 0) return;
    const QVariant data = bins_combo_->itemData(index);
    // An entry without data would convert to a count of 0.
    if (!data.isValid()) return;
    config_.bin_count = data.toInt();
    config_edited();
}

void HistogramPlotWidget::on_span_mode_changed(int index) {
    if (index < 0) return;
    const auto mode = static_cast<analysis::RangeMode>(span_combo_->itemData(index).toInt());
    if (mode == config_.range_mode) return;
    config_.range_mode = mode;
    // Seeded from the span last used, so switching to Manual does not move the view.
    if (mode == analysis::RangeMode::Manual && !config_.manual_range() && !members_.isEmpty()) {
        const analysis::HistogramPtr first = histogram(members_.front());
        // Both bounds are needed, or none is taken. If the first member was last counted over 2.5
        // to 9.1, Manual starts with exactly those bounds; without a histogram the config is left
        // as it was.
        if (first && first->metadata.range_min && first->metadata.range_max) {
            config_.range_min = first->metadata.range_min;
            config_.range_max = first->metadata.range_max;
        }
    }
    config_edited();
}

void HistogramPlotWidget::on_span_bound_changed() {
    // sync_controls fills the boxes with this flag set, so its own writes do not come back as user
    // edits.
    if (loading_) return;
    // Both boxes are stored even if one was edited, so the untouched one becomes a configured
    // bound with the value it shows.
    config_.range_min = span_min_->value();
    config_.range_max = span_max_->value();
    config_edited();
}

// Brings the controls in line with the config without triggering their handlers: the combo boxes
// have their signals blocked, and the spin boxes are covered by the loading flag. It can be called
// at any time after construction of the controls.
void HistogramPlotWidget::sync_controls() {
    const QSignalBlocker b1(binning_combo_), b2(bins_combo_), b3(span_combo_);
    binning_combo_->setCurrentIndex(binning_combo_->findData(static_cast<int>(config_.binning)));
    span_combo_->setCurrentIndex(span_combo_->findData(static_cast<int>(config_.range_mode)));
    binding_->show_range_entry(ScopeBinding::range_data(binding_->kind()));
    const bool manual_bins = config_.binning == analysis::BinningMode::Manual;
    if (manual_bins) {
        // show_auto_bin_count may have left the box editable to show an unlisted number, so it is
        // turned back into a plain list first. In Auto the shown count is left to that method.
        bins_combo_->setEditable(false);
        bins_combo_->setCurrentIndex(bins_combo_->findData(config_.resolved_bin_count()));
    }
    bins_combo_->setEnabled(manual_bins);
    const bool manual_span = config_.range_mode == analysis::RangeMode::Manual;
    span_min_->setEnabled(manual_span);
    span_max_->setEnabled(manual_span);

    // Manual: the configured bounds; Auto: the span last used. Each falls
    // back to the other; a bound unknown both ways leaves its box alone.
    std::optional<double> used_low, used_high;
    if (!members_.isEmpty()) {
        if (const analysis::HistogramPtr first = histogram(members_.front())) {
            used_low = first->metadata.range_min;
            used_high = first->metadata.range_max;
        }
    }
    const auto pick = [](std::optional<double> a, std::optional<double> b) { return a ? a : b; };
    // With 2 to 8 configured and 0 to 10 last used, Manual shows 2 and 8 while Auto shows 0 and
    // 10.
    const std::optional<double> low = manual_span ? pick(config_.range_min, used_low) : pick(used_low, config_.range_min);
    const std::optional<double> high =
        manual_span ? pick(config_.range_max, used_high) : pick(used_high, config_.range_max);
    // The old value is restored, not just cleared, because this may run in the middle of a record
    // load that still needs the flag set.
    const bool was_loading = loading_;
    loading_ = true;
    // An infinite or NaN bound has no sensible display, so the box keeps its number.
    if (low && std::isfinite(*low)) span_min_->setValue(*low);
    if (high && std::isfinite(*high)) span_max_->setValue(*high);
    loading_ = was_loading;
    if (legend_menu_) {
        const int mode = static_cast<int>(legend_settings_.names());
        // The name mode's integer value doubles as the index of its action, so the actions must be
        // stored in enum order.
        for (int i = 0; i < static_cast<int>(name_actions_.size()); ++i) name_actions_[i]->setChecked(i == mode);
        if (bin_range_action_) bin_range_action_->setChecked(show_bin_range_);
    }
}

void HistogramPlotWidget::show_auto_bin_count(int count) {
    if (config_.binning != analysis::BinningMode::Auto) return;
    // Without the block, selecting an entry would run on_bin_count_changed and store the automatic
    // count as the user's own choice.
    const QSignalBlocker block(bins_combo_);
    const int found = bins_combo_->findData(count);
    if (found >= 0) {
        bins_combo_->setEditable(false);
        bins_combo_->setCurrentIndex(found);
        return;
    }
    // A count the list does not offer is shown read-only.
    bins_combo_->setEditable(true);
    // lineEdit() is null until the box is editable, so this has to follow setEditable(true).
    bins_combo_->lineEdit()->setReadOnly(true);
    // Clearing the selection also clears the edit text, so the count is written afterwards.
    bins_combo_->setCurrentIndex(-1);
    bins_combo_->setEditText(QString::number(count));
}

// ---- membership -----------------------------------------------------------------

void HistogramPlotWidget::add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    // Adding a known id again keeps its place; the label and style are replaced and the member is
    // shown once more.
    if (!members_.contains(channel_id)) members_.append(channel_id);
    labels_.insert(channel_id, label);
    styles_.insert(channel_id, style);
    hidden_.remove(channel_id);
    rebind_scope();
    autoscale_ = true;
    // Drops what the engine has cached, so the scheduled recompute collects afresh for the new set
    // of members.
    engine_.reset();
    rebuild_legend();
    if (!loading_) emit histogram_config_changed();
    schedule_recompute();
}

void HistogramPlotWidget::show_static(const QString& channel_id, const QString& label, const ViewStyle& style) {
    add_channel(channel_id, label, style);
}

void HistogramPlotWidget::update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    if (!members_.contains(channel_id)) return;
    labels_.insert(channel_id, label);
    styles_.insert(channel_id, style);
    // Label and style do not affect the counts, so the legend and bars are redrawn from the
    // histograms already held.
    rebuild_legend();
    redraw();
}

void HistogramPlotWidget::remove_channel(const QString& channel_id) {
    if (!members_.contains(channel_id)) return;
    // The id leaves the list and every table keyed by it, so a member added later under the same
    // id does not inherit an old draw style, hidden state or histogram.
    members_.removeAll(channel_id);
    labels_.remove(channel_id);
    styles_.remove(channel_id);
    member_draw_styles_.remove(channel_id);
    if (selected_ == channel_id) selected_.reset();
    hidden_.remove(channel_id);
    histograms_.remove(channel_id);
    engine_.forget(channel_id.toStdString());
    remove_item(channel_id);
    // Comes after the member list has changed, because the binding asks this instrument for its
    // members.
    rebind_scope();
    engine_.reset();
    rebuild_legend();
    if (!loading_) emit histogram_config_changed();
    redraw();
}

void HistogramPlotWidget::clear_all() {
    // Loops over a copy, so the iteration does not depend on what remove_item does to the
    // instrument's state.
    for (const QString& id : QStringList(members_)) {
        remove_item(id);
        engine_.forget(id.toStdString());
    }
    members_.clear();
    labels_.clear();
    styles_.clear();
    member_draw_styles_.clear();
    hidden_.clear();
    histograms_.clear();
    selected_.reset();
    rebind_scope();
    rebuild_legend();
    redraw();
}

void HistogramPlotWidget::on_samples(const QString& channel_id, const Samples&, const Samples&) {
    // The arrays passed in are ignored: the recompute collects its samples through the scope.
    // Scheduling merges a burst of calls into fewer runs.
    if (members_.contains(channel_id)) schedule_recompute();
}

void HistogramPlotWidget::exit_review() {
    engine_.reset();
    schedule_recompute();
}

void HistogramPlotWidget::clear_data() {
    engine_.reset();
    // Emptied at once, so no caller reads counts of the discarded data before the scheduled
    // recompute has run.
    histograms_.clear();
    autoscale_ = true;
    schedule_recompute();
}

void HistogramPlotWidget::mark_break() {
    // Unlike clear_data, this keeps both the engine's cache and the current histograms.
    autoscale_ = true;
    schedule_recompute();
}

void HistogramPlotWidget::set_order(const QStringList& channel_ids) {
    QStringList order;
    for (const QString& id : channel_ids) {
        // Ids that are not members and repeats are skipped, and members the caller left out follow
        // in their old order. With members a, b, c and a request of c, x, a, c the result is c, a,
        // b.
        if (members_.contains(id) && !order.contains(id)) order.append(id);
    }
    for (const QString& id : members_) {
        if (!order.contains(id)) order.append(id);
    }
    members_ = order;
    rebuild_legend();
    redraw();
}

std::optional<ViewStyle> HistogramPlotWidget::member_style(const QString& channel_id) const {
    const auto found = styles_.constFind(channel_id);
    if (found == styles_.constEnd()) return std::nullopt;
    return *found;
}

QString HistogramPlotWidget::channel_label(const QString& channel_id) const {
    const QString label = labels_.value(channel_id);
    // An unknown id and an empty label both fall back to the id, so the caller has something to
    // display.
    return label.isEmpty() ? channel_id : label;
}

bool HistogramPlotWidget::is_channel_visible(const QString& channel_id) const {
    return members_.contains(channel_id) && !hidden_.contains(channel_id);
}

void HistogramPlotWidget::set_channel_visible(const QString& channel_id, bool visible) {
    if (!members_.contains(channel_id)) return;
    if (visible) {
        hidden_.remove(channel_id);
    } else {
        hidden_.insert(channel_id);
        // A hidden member cannot stay selected. Its histogram is kept, so showing it again takes a
        // redraw and no recompute.
        if (selected_ == channel_id) selected_.reset();
    }
    rebuild_legend();
    redraw();
}

void HistogramPlotWidget::set_channels_unavailable(const QStringList& channel_ids) {
    // Compared as sets, so a different order or repeated ids do not cause a needless legend
    // rebuild.
    const QSet<QString> next(channel_ids.begin(), channel_ids.end());
    if (next == unavailable_) return;
    unavailable_ = next;
    rebuild_legend();
}

analysis::HistogramPtr HistogramPlotWidget::histogram(const QString& channel_id) const {
    // Yields a null pointer for a member without a result, so callers must test it before use.
    return histograms_.value(channel_id);
}

void HistogramPlotWidget::set_pool_threshold(std::size_t samples) {
    pool_threshold_ = samples;
    // The threshold is given to the pass when it is built, so changing it means replacing the
    // pass; results still in flight go with the old one.
    pass_ = std::make_unique<analysis::EnginePass<analysis::HistogramEngine>>(
        engine_, "Histogram computation failed", kelvara::log::get_logger("ui.widgets.histogram_plot"), samples);
}

}  // namespace kelvara::ui
