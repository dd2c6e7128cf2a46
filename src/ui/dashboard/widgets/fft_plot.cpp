/*
 * Builds the FFT instrument's controls and canvas and keeps its membership. Samples passed in are
 * not stored: new data, a changed membership or a frame picked on a spectrogram asks the scope
 * binding for a recompute, and the binding calls back through the hooks set in the constructor.
 * Curves, spectra, hidden flags and peak choices are kept per channel id beside the member list,
 * so adding and removing must keep them in step. `from_spectrogram_` decides whether the range
 * comes from the binding or from a followed spectrogram.
 */
#include "ui/dashboard/widgets/fft_plot.h"

#include "ui/dashboard/widgets/member_order.h"
#include "processing/analysis/context.h"
#include "ui/app_settings.h"
#include "ui/dashboard/widgets/axis_menu.h"
#include "ui/dashboard/widgets/compact_legend.h"
#include "ui/dashboard/widgets/plot_axes.h"
#include "ui/dashboard/widgets/plot_theme_colors.h"
#include "ui/plot/label_set_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"
#include "ui/text_convert.h"
#include "ui/theme_manager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {

using analysis::SpectrumQuantity;

namespace {

// The spectrum canvas: stock pan and wheel zoom, framing with room above the
// peaks for their labels.
class FftViewBox : public plot::ViewBox {
public:
    explicit FftViewBox(double zoom_factor) {
        // Extra room in the automatic range, so that labels above the highest peaks are not cut
        // off.
        set_auto_padding(PEAK_LABEL_HEADROOM);
        set_zoom(zoom_factor);
    }
    // Factors below 0.1 are raised to it, so the scale cannot reach zero or change sign: 2 gives
    // -0.25, and -3 gives -0.0125.
    void set_zoom(double factor) { set_wheel_scale_factor(-0.125 * std::max(factor, 0.1)); }
};

}  // namespace

FFTPlotWidget::FFTPlotWidget(QWidget* parent) : InstrumentBase(parent) {
    cursors_ = std::make_unique<analysis::FrequencyCursorManager>(
        [this](analysis::FrequencyCursorManager&) { on_cursors_changed(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(4, 2, 4, 0);
    bar->setSpacing(4);
    ScopeBinding::Hooks hooks;
    hooks.members = [this] { return channel_ids(); };
    hooks.label_of = [this](const QString& id) { return channel_label(id); };
    // Drops what the engine holds, so that the next recompute does not build on samples from an
    // earlier source or range.
    hooks.drop_cache = [this] { engine_.reset(); };
    hooks.announce = [this] { announce(); };
    hooks.recompute = [this] { recompute(); };
    // The argument can be ignored because the Spectrogram entry is the only one added to the range
    // selector below.
    hooks.extra_range_chosen = [this](int) {
        set_from_spectrogram(true);
        announce();
    };
    // Returns whether the choice was dealt with here. Going from Spectrogram back to the kind the
    // binding still holds is no change for the binding, so it is announced here; for a different
    // kind, false leaves the change to the binding.
    hooks.kind_chosen = [this](analysis::AnalysisRange kind) {
        if (!from_spectrogram_) return false;
        set_from_spectrogram(false);
        if (kind != binding_->kind()) return false;
        announce();
        return true;
    };
    hooks.populate_override = [this] { return populate_spectrograms(); };
    hooks.source_override = [this](const QString& id) { return choose_spectrogram(id); };
    binding_ = new ScopeBinding(this,
                                {QStringLiteral("No signal selected."), QStringLiteral("An FFT"),
                                 QStringLiteral("Which samples of the signal to transform"),
                                 QString::fromLatin1(SCOPE_SOURCE_TOOLTIP) +
                                     QStringLiteral(". For the Spectrogram range: the spectrogram to read"),
                                 QStringLiteral("scope"),
                                 FFT_RECOMPUTE_DEBOUNCE_MS},
                                std::move(hooks));
    binding_->full_rule_applies = [this] { return !from_spectrogram_; };
    binding_->add_controls(bar);
    QComboBox* ranges = binding_->range_combo();
    // Added after `add_controls`. Its data value lies apart from the range kinds, which tells the
    // two sorts of entry apart.
    ranges->addItem(QStringLiteral("Spectrogram"), SPECTROGRAM_RANGE_DATA);
    ranges->setItemData(ranges->count() - 1,
                        QStringLiteral("The spectrum of the point selected on a spectrogram: its time window and "
                                       "transform settings are inherited from it"),
                        Qt::ToolTipRole);
    bar->addWidget(new QLabel(QStringLiteral("Value:"), this));
    quantity_combo_ = new QComboBox(this);
    quantity_combo_->setObjectName(QStringLiteral("fft_quantity_combo"));
    for (const SpectrumQuantity q : analysis::SPECTRUM_QUANTITIES) {
        // The quantity travels as item data, so the handler does not depend on the order of the
        // entries.
        quantity_combo_->addItem(qtext(analysis::label(q)), static_cast<int>(q));
        quantity_combo_->setItemData(quantity_combo_->count() - 1, qtext(analysis::tooltip(q)), Qt::ToolTipRole);
    }
    quantity_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    quantity_combo_->setToolTip(QStringLiteral("Which projection of the transform to plot \u2014 amplitude, phase, or "
                                               "the real/imaginary parts of the complex bin"));
    // Connected after the filling loop: the first `addItem` moves the index from -1 to 0, which
    // would otherwise call `set_quantity` before the canvas exists. A negative index means no
    // entry is current and is ignored.
    connect(quantity_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) set_quantity(static_cast<SpectrumQuantity>(quantity_combo_->itemData(index).toInt()));
    });
    bar->addWidget(quantity_combo_);
    bar->addStretch(1);
    layout->addLayout(bar);

    // Must exist before `build_canvas`, which makes it the canvas's parent and adds the canvas as
    // its first page. The message label follows as the second.
    stack_ = new QStackedWidget(this);
    build_canvas();
    empty_label_ = new QLabel(stack_);
    empty_label_->setObjectName(QStringLiteral("fft_empty_label"));
    empty_label_->setAlignment(Qt::AlignCenter);
    empty_label_->setWordWrap(true);
    stack_->addWidget(empty_label_);
    layout->addWidget(stack_, 1);

    auto* footer_row = new QHBoxLayout();
    footer_row->setContentsMargins(4, 0, 4, 0);
    footer_ = new QLabel(QStringLiteral("--"), this);
    footer_->setObjectName(QStringLiteral("fft_footer"));
    footer_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    footer_->setToolTip(QStringLiteral(
        "How the spectrum was computed \u2014 the estimated sample rate, the transform size, the resulting frequency "
        "resolution and how many samples were transformed (window, mean removal and rate mode are in Configure). "
        "Describes the first analysed signal \u2014 only the measured rate and sample count can differ between "
        "signals"));
    footer_row->addWidget(footer_);
    layout->addLayout(footer_row);

    build_settings_panel();
    build_cursor_bar();
    setAcceptDrops(true);
    rebuild_legend();
    apply_theme(current_theme().plot_theme());
    // A frame picked on a spectrogram reaches the FFT through the shared context.
    static const char context_tag = 0;
    // The tag's address, not its value, identifies this listener. Outside the Spectrogram range a
    // change of context does not affect the spectra, so no recompute is scheduled.
    analysis::analysis_context().add_listener(this, &context_tag, [this](analysis::AnalysisContext&) {
        if (from_spectrogram_) schedule_recompute();
    });
    render();
    announce_as_settings_change(this, &FFTPlotWidget::fft_config_changed, &FFTPlotWidget::y_scale_changed);
}

FFTPlotWidget::~FFTPlotWidget() {
    // The cursor model calls back into the widget: drop it first.
    cursors_.reset();
}

void FFTPlotWidget::build_canvas() {
    auto* view = new FftViewBox(app_settings::wheel_zoom_factor());
    auto* bottom = new InlineLabelAxis(plot::Edge::Bottom);
    value_axis_ = new ValueAxis(plot::Edge::Left);
    plot_ = new plot::PlotWidget(stack_, view, bottom, value_axis_);
    plot_->setObjectName(QStringLiteral("fft_canvas"));
    plot_->setMinimumHeight(120);
    // The canvas declines drops so that they pass up to the instrument, which accepts them.
    plot_->setAcceptDrops(false);
    bottom->set_label(QStringLiteral("Frequency"), QStringLiteral("Hz"));
    // The cast relies on `set_legend` handing back the object it was given. The plot owns the
    // legend, and `legend_` only points to it.
    legend_ = static_cast<CompactLegend*>(plot_->set_legend(std::make_unique<CompactLegend>(QPointF(10, 10))));

    log_button_ = new QToolButton(this);
    log_button_->setObjectName(QStringLiteral("fft_log_btn"));
    log_button_->setText(QStringLiteral("log"));
    log_button_->setCheckable(true);
    log_button_->setAutoRaise(true);
    log_button_->setToolTip(QStringLiteral(
        "Logarithmic amplitude axis (base 10) \u2014 brings a small peak out from under a large one. A bin at or "
        "below zero has no logarithm and is drawn as a gap. Only available while Value is Amplitude"));
    claim_axis_corner(log_button_, plot_, value_axis_);
    // `clicked` rather than `toggled`, so that only the user's action is announced: setting the
    // button from code does not emit it. `set_y_scale` leaves the signal to its callers.
    connect(log_button_, &QToolButton::clicked, this, [this](bool on) {
        set_y_scale(on ? "log" : "linear");
        emit y_scale_changed();
    });

    hover_line_ = new plot::InfiniteLine(plot::Orientation::Vertical);
    hover_line_->set_z(15);
    hover_line_->set_visible(false);
    plot_->add_item(hover_line_, true);
    hover_rings_ = new plot::ScatterItem();
    hover_rings_->set_symbol(QStringLiteral("o"), 9);
    hover_rings_->set_z(16);
    plot_->add_item(hover_rings_, true);
    peak_markers_ = new plot::ScatterItem();
    peak_markers_->set_symbol(QStringLiteral("t"), 9);
    peak_markers_->set_pen(QPen(QColor(QStringLiteral("#f5a623")), 1.5));
    peak_markers_->set_z(20);
    plot_->add_item(peak_markers_, true);
    selected_ring_ = new plot::ScatterItem();
    selected_ring_->set_symbol(QStringLiteral("o"), 17);
    selected_ring_->set_pen(QPen(QColor(QStringLiteral("#f5a623")), 2));
    selected_ring_->set_brush(QColor(245, 166, 35, 70));
    selected_ring_->set_z(25);
    plot_->add_item(selected_ring_, true);
    // Each peak's frequency above its marker; labels that would overlap give
    // way to the stronger peak's.
    plot::TextPlate label_style;
    label_style.anchor = QPointF(0.5, 1.2);
    peak_labels_ = new plot::LabelSetItem(label_style);
    peak_labels_->set_z(30);
    plot_->add_item(peak_labels_, true);

    stack_->addWidget(plot_);
    // Only the left button is routed on, since the context menu has its own signal. The pixel
    // position is passed, not the data position, because hits are judged by distance on screen.
    connect(view, &plot::ViewBox::clicked, this,
            [this](QPointF, Qt::MouseButton button, Qt::KeyboardModifiers, QPointF px) {
                if (button == Qt::LeftButton) click_at(px);
            });
    connect(view, &plot::ViewBox::double_clicked, this,
            [this](QPointF, Qt::MouseButton button, Qt::KeyboardModifiers, QPointF px) {
                if (button == Qt::LeftButton) double_click_at(px);
            });
    connect(view, &plot::ViewBox::mouse_moved, this, &FFTPlotWidget::on_canvas_moved);
    // No further move arrives once the pointer is outside, so the readout has to be cleared here.
    connect(view, &plot::ViewBox::mouse_left, this, [this] { hover_at(std::nullopt); });
    connect(view, &plot::ViewBox::context_menu_requested, this, &FFTPlotWidget::on_context_menu);
    // Lets `eventFilter` see presses before the view box handles them.
    view->installEventFilter(this);
    bottom->on_context_menu = [this](QPoint global) {
        AxisMenuRequest request = plot_range_request(*plot_, 'x', this);
        request.unit = QStringLiteral("Hz");
        show_axis_menu(global, request);
    };
    value_axis_->on_context_menu = [this](QPoint global) {
        AxisMenuRequest request = plot_range_request(*plot_, 'y', this, log_y_);
        request.scale = AxisChoice{QString::fromStdString(theme_.y_scale), [this](const QString& scale) {
                                       // Picking the scale already in force must not report a
                                       // change.
                                       if (scale.toStdString() == theme_.y_scale) return;
                                       set_y_scale(scale.toStdString());
                                       emit y_scale_changed();
                                   }};
        show_axis_menu(global, request);
    };
}

// Null when the id is not a member. The pointer goes stale as soon as `members_` is changed or
// reordered.
const FFTPlotWidget::Member* FFTPlotWidget::find(const std::string& id) const {
    const auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == id; });
    return it == members_.end() ? nullptr : &*it;
}

// Silent while stored settings are being restored, so that loading them is not reported as a
// change by the user.
void FFTPlotWidget::announce() {
    if (!restoring_) emit fft_config_changed();
}

// Has to follow each change to the members or their order, because `channel_ids` returns this kept
// list.
void FFTPlotWidget::refresh_member_ids() {
    member_ids_.clear();
    for (const Member& m : members_) member_ids_ << QString::fromStdString(m.id);
}

// Expects `refresh_member_ids` to have run, since the binding reads the ids through its hook. The
// selector is filled before the binding attaches again.
void FFTPlotWidget::after_members_changed() {
    binding_->populate();
    binding_->rebind();
    rebuild_legend();
}

void FFTPlotWidget::add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    const std::string id = channel_id.toStdString();
    if (const Member* m = find(id)) {
        update_channel(channel_id, label, style);
        (void)m;
        return;
    }
    members_.push_back(Member{id, label, style});
    refresh_member_ids();
    // A borrowed variable is shown without being a member, so an id may have a curve already.
    // `emplace` would keep the old entry, and a second item would stay in the view with nothing
    // tracking it.
    if (!curves_.contains(id)) {
        auto* curve = new plot::CurveItem();
        curve->set_pen(curve_pen(id));
        plot_->view_box()->add_item(curve);
        curves_.emplace(id, curve);
    }
    after_members_changed();
    sync_spectrogram_mode();
    announce();
    schedule_recompute();
}

// Only redraws: a label or style does not alter the spectrum, so nothing is recomputed. Unknown
// ids are ignored.
void FFTPlotWidget::update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    auto it = std::find_if(members_.begin(), members_.end(),
                           [&](const Member& m) { return m.id == channel_id.toStdString(); });
    if (it == members_.end()) return;
    it->label = label;
    it->style = style;
    rebuild_legend();
    render();
}

// Clears the id from each per-channel store. Anything left behind would return with the id, so
// that a channel hidden, removed and added again would come back hidden.
void FFTPlotWidget::remove_channel(const QString& channel_id) {
    const std::string id = channel_id.toStdString();
    auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == id; });
    if (it == members_.end()) return;
    members_.erase(it);
    refresh_member_ids();
    peaks_off_.erase(id);
    hidden_.erase(id);
    if (highlight_ == id) highlight_.reset();
    engine_.forget(id);
    spectra_.erase(id);
    if (auto c = curves_.find(id); c != curves_.end()) {
        // Taken out of the view while the pointer is still at hand; erasing the map entry does not
        // touch the item.
        plot_->view_box()->remove_item(c->second);
        curves_.erase(c);
    }
    if (selected_peak_ && selected_peak_->first == id) selected_peak_.reset();
    after_members_changed();
    sync_spectrogram_mode();
    announce();
    // The removed member may be the spectrogram's own variable, which is then shown as borrowed
    // and needs its spectrum again, as it was erased above. In the other ranges the remaining
    // spectra still hold and a redraw is enough.
    if (from_spectrogram_) schedule_recompute();
    render();
}

// The arrays are ignored and serve only as a sign that data changed. Ids that are not members
// cause no work.
void FFTPlotWidget::on_samples(const QString& channel_id, const Samples&, const Samples&) {
    if (find(channel_id.toStdString())) schedule_recompute();
}

void FFTPlotWidget::show_static(const QString& channel_id, const QString& label, const ViewStyle& style,
                                const Samples&, const Samples&, const std::optional<review::ReviewSeriesMeta>&) {
    // The series passed in is ignored. Showing a channel again only updates its label and style.
    add_channel(channel_id, label, style);
}

void FFTPlotWidget::exit_review() {
    // Results kept from the reviewed samples must not carry over to live data.
    engine_.reset();
    schedule_recompute();
}

void FFTPlotWidget::clear_data() {
    engine_.reset();
    // Emptied in place: the next recompute refills the same entries.
    for (auto& [id, spectrum] : spectra_) spectrum = analysis::empty_spectrum();
    schedule_recompute();
}

// Order affects only the legend and the drawing, so the spectra are kept. An unchanged order does
// nothing.
void FFTPlotWidget::set_order(const QStringList& channel_ids) {
    if (!reorder_members(members_, channel_ids)) return;
    refresh_member_ids();
    rebuild_legend();
    render();
}

QStringList FFTPlotWidget::channel_ids() const { return member_ids_; }

std::optional<ViewStyle> FFTPlotWidget::member_style(const QString& channel_id) const {
    const Member* m = find(channel_id.toStdString());
    if (!m) return std::nullopt;
    return m->style;
}

QString FFTPlotWidget::channel_label(const QString& channel_id) const {
    // The borrowed variable is tested first because its label comes from the spectrogram, not from
    // a member. The id itself stands in wherever a label is empty.
    if (from_spectrogram_ && !borrowed_id_.empty() && channel_id.toStdString() == borrowed_id_) {
        return borrowed_label_.isEmpty() ? channel_id : borrowed_label_;
    }
    const Member* m = find(channel_id.toStdString());
    return m && !m->label.isEmpty() ? m->label : channel_id;
}

// Visible here means being a member; a curve hidden through the legend still counts.
bool FFTPlotWidget::is_channel_visible(const QString& channel_id) const {
    return find(channel_id.toStdString()) != nullptr;
}

// The binding was given a delay of 250 ms, so that a burst of samples does not cost one transform
// each.
void FFTPlotWidget::schedule_recompute() { binding_->schedule(); }

void FFTPlotWidget::set_scope_sources(const std::vector<ScopeSourceEntry>& sources) {
    binding_->set_sources(sources);
}

// Null when the id has no curve, which callers must check.
plot::CurveItem* FFTPlotWidget::curve(const std::string& channel_id) const {
    const auto it = curves_.find(channel_id);
    return it == curves_.end() ? nullptr : it->second;
}

}  // namespace kelvara::ui
