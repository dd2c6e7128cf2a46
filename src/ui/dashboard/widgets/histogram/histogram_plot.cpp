// The histogram instrument: construction, the settings row, and membership.
#include "ui/dashboard/widgets/histogram/histogram_plot.h"

#include "shared/program/log.h"
#include "ui/dashboard/widgets/histogram/histogram_view_box.h"
#include "ui/dialogs/common/themed_file_dialog.h"
#include "ui/plot/plot_widget.h"
#include "ui/theme/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelvara::ui {

// The pass is built on engine_, which is declared before it, so the engine is constructed first
// and outlives the pass. The body follows the dependencies: the settings row creates binding_ and
// binning_, canvas and legend come next, and sync_controls() and redraw() run after them.
HistogramPlotWidget::HistogramPlotWidget(QWidget* parent)
    : InstrumentBase(parent),
      pass_(std::make_unique<analysis::EnginePass<analysis::HistogramEngine>>(
          engine_, "Histogram computation failed", kelvara::log::get_logger("ui.widgets.histogram_plot"),
          ASYNC_SAMPLE_THRESHOLD)) {
    use_members(members_);
    setAcceptDrops(true);
    choose_file_ = [](QWidget* owner, const QString& title, const QString& proposed, const QString& filter) {
        return themed_save_file_name(owner, title, proposed, filter);
    };
    // The layout is installed before the rows are built, because build_settings_row() fetches it
    // back through layout() and casts it to QVBoxLayout.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    build_settings_row();
    build_canvas();
    build_legend();

    stack_ = new QStackedWidget(this);
    stack_->addWidget(canvas_page_);
    message_ = new QLabel(stack_);
    message_->setObjectName(QStringLiteral("histogram_message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    // The canvas is page 0 and the message page 1; the stack shows one page at a time, so a
    // message takes the canvas's place.
    stack_->addWidget(message_);
    layout->addWidget(stack_, 1);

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
    // Qt deletes the child widgets in the base destructor, when the members here are already gone.
    // The search is recursive, so nested controls are cut off as well.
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

    // A plain pointer that the destructor deletes by hand, unlike the unique_ptr members beside
    // it.
    binding_ = make_binding();
    binding_->add_controls(h);
    // The two hooks are the way back from the controls: one reads the span the bars last covered,
    // the other reports an edit.
    binning_ = std::make_unique<HistogramBinning>(
        this, row, h, HistogramBinning::Hooks{[this] { return used_span(); }, [this] { config_edited(); }});
    h->addStretch(1);
    static_cast<QVBoxLayout*>(layout())->addWidget(row);
}

QWidget* HistogramPlotWidget::settings_panel() { return binning_->lend_panel(); }

void HistogramPlotWidget::return_settings_panel() { binning_->return_panel(); }

// ---- settings ---------------------------------------------------------------

void HistogramPlotWidget::config_edited() {
    // The controls are brought in line first, so a listener to the signal finds them matching the
    // new configuration while the histograms are still the old ones. With loading_ set the signal
    // is held back, but the recompute is still scheduled.
    sync_controls();
    if (!loading_) emit histogram_config_changed();
    autoscale_ = true;
    schedule_recompute();
}

// The first member can stand for the others because they share one set of bars. Without a member
// or a result both ends stay unset, which the binning controls read as unknown.
HistogramBinning::UsedSpan HistogramPlotWidget::used_span() const {
    if (members_.empty()) return {};
    const analysis::HistogramPtr first = histogram(members_.front().id);
    if (!first) return {};
    return {first->metadata.range_min, first->metadata.range_max};
}

// binning_ and binding_ must exist by now; legend_ alone may still be null.
void HistogramPlotWidget::sync_controls() {
    binning_->sync();
    binding_->show_range_entry(ScopeBinding::range_data(binding_->kind()));
    if (legend_) legend_->sync_menu();
}

// ---- membership -----------------------------------------------------------------

void HistogramPlotWidget::add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    // Adding a known id updates its label and style in place, so it keeps its position and no
    // duplicate arises.
    if (Member* member = members_.find(channel_id)) {
        member->label = label;
        member->style = style;
    } else {
        members_.add(Member{channel_id, label, style});
    }
    // An added member starts out visible, even if the same id was hidden before.
    hidden_.remove(channel_id);
    // The scope depends on who the members are, so it is rebound after the list has changed and
    // before the recompute is scheduled.
    rebind_scope();
    autoscale_ = true;
    engine_.reset();
    rebuild_legend();
    if (!loading_) emit histogram_config_changed();
    schedule_recompute();
}

void HistogramPlotWidget::show_static(const QString& channel_id, const QString& label, const ViewStyle& style) {
    add_channel(channel_id, label, style);
}

// Label and style do not affect the counts, so the histograms at hand are redrawn without a
// recompute. An unknown id is ignored rather than added.
void HistogramPlotWidget::update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    Member* member = members_.find(channel_id);
    if (!member) return;
    member->label = label;
    member->style = style;
    rebuild_legend();
    redraw();
}

// State kept by id has to go along with the member: draw style, selection, hidden mark, histogram,
// engine data and canvas item. An id that is not a member changes nothing and emits nothing.
void HistogramPlotWidget::remove_channel(const QString& channel_id) {
    if (!members_.remove(channel_id)) return;
    member_draw_styles_.remove(channel_id);
    if (selected_ == channel_id) selected_.reset();
    hidden_.remove(channel_id);
    histograms_.remove(channel_id);
    engine_.forget(channel_id.toStdString());
    bars_->remove(channel_id);
    rebind_scope();
    engine_.reset();
    rebuild_legend();
    if (!loading_) emit histogram_config_changed();
    redraw();
}

void HistogramPlotWidget::clear_all() {
    // This loop needs the member list to find the items and engine data, so it must run before
    // members_ is cleared.
    for (const Member& member : members_) {
        bars_->remove(member.id);
        engine_.forget(member.id.toStdString());
    }
    members_.clear();
    member_draw_styles_.clear();
    hidden_.clear();
    histograms_.clear();
    selected_.reset();
    rebind_scope();
    rebuild_legend();
    redraw();
}

void HistogramPlotWidget::on_samples(const QString& channel_id, const Samples&, const Samples&) {
    if (members_.contains(channel_id)) schedule_recompute();
}

void HistogramPlotWidget::exit_review() {
    engine_.reset();
    schedule_recompute();
}

// Membership, styles and selection survive. With the histograms gone, used_span() knows no span
// until new results are stored.
void HistogramPlotWidget::clear_data() {
    engine_.reset();
    histograms_.clear();
    autoscale_ = true;
    schedule_recompute();
}

// The histograms at hand are kept, unlike in clear_data(); the next result is merely framed
// afresh.
void HistogramPlotWidget::mark_break() {
    autoscale_ = true;
    schedule_recompute();
}

// Also redraws when nothing moved.
void HistogramPlotWidget::members_reordered(const QStringList& /*asked*/, bool /*moved*/) {
    rebuild_legend();
    redraw();
}

std::optional<ViewStyle> HistogramPlotWidget::member_style(const QString& channel_id) const {
    const Member* member = members_.find(channel_id);
    if (!member) return std::nullopt;
    return member->style;
}

// An empty label and an unknown id both fall back to the id itself, so the caller gets a name to
// show in either case.
QString HistogramPlotWidget::channel_label(const QString& channel_id) const {
    const Member* member = members_.find(channel_id);
    return !member || member->label.isEmpty() ? channel_id : member->label;
}

bool HistogramPlotWidget::is_channel_visible(const QString& channel_id) const {
    // Membership is tested too, since an id missing from hidden_ may simply be unknown.
    return members_.contains(channel_id) && !hidden_.contains(channel_id);
}

// Hiding leaves the histogram in place, so showing the member again takes a redraw and no
// recompute. A hidden member cannot stay selected.
void HistogramPlotWidget::set_channel_visible(const QString& channel_id, bool visible) {
    if (!members_.contains(channel_id)) return;
    if (visible) {
        hidden_.remove(channel_id);
    } else {
        hidden_.insert(channel_id);
        if (selected_ == channel_id) selected_.reset();
    }
    rebuild_legend();
    redraw();
}

void HistogramPlotWidget::set_channels_unavailable(const QStringList& channel_ids) {
    // Compared as sets, so order and repeats do not matter: a, b followed by b, a, a leaves the
    // legend untouched.
    const QSet<QString> next(channel_ids.begin(), channel_ids.end());
    if (next == unavailable_) return;
    unavailable_ = next;
    rebuild_legend();
}

analysis::HistogramPtr HistogramPlotWidget::histogram(const QString& channel_id) const {
    // An id without a result yields a null pointer.
    return histograms_.value(channel_id);
}

void HistogramPlotWidget::set_pool_threshold(std::size_t samples) {
    pool_threshold_ = samples;
    // The threshold is passed in at construction, so a new one needs a new pass. Replacing the
    // pass also drops a run still in flight; the engine itself stays.
    pass_ = std::make_unique<analysis::EnginePass<analysis::HistogramEngine>>(
        engine_, "Histogram computation failed", kelvara::log::get_logger("ui.widgets.histogram_plot"), samples);
}

}  // namespace kelvara::ui
