// The FFT instrument's core: construction and membership.
#include "ui/dashboard/widgets/fft/fft_plot.h"

#include "processing/analysis/context.h"
#include "ui/app/app_settings.h"
#include "ui/dashboard/widgets/common/axis_menu.h"
#include "ui/dashboard/widgets/common/plot_axes.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"
#include "ui/theme/theme_manager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {

namespace {

// The spectrum canvas: stock pan and wheel zoom, framing with room above the
// peaks for their labels.
class FftViewBox : public plot::ViewBox {
public:
    explicit FftViewBox(double zoom_factor) {
        set_auto_padding(PEAK_LABEL_HEADROOM);
        set_zoom(zoom_factor);
    }
    // Floors the factor at 0.1 so the wheel step cannot reach zero or change sign: 1.0 gives
    // -0.125, while 0 and negative factors all give -0.0125.
    void set_zoom(double factor) { set_wheel_scale_factor(-0.125 * std::max(factor, 0.1)); }
};

SpectralSettingsPanel::Options settings_options() {
    SpectralSettingsPanel::Options o;
    o.prefix = QStringLiteral("fft");
    o.sizes = analysis::FFT_SIZES;
    o.size_tooltip =
        QStringLiteral("Transform size. More points is finer frequency resolution over a longer stretch of signal");
    o.mean_tooltip = QStringLiteral(
        "Subtract the mean before transforming, so a DC offset does not leak across the lowest frequencies");
    return o;
}

}  // namespace

// The order of the steps matters. The link comes first because the scope bar's hooks and
// effective_config() dereference it, the canvas comes before the collaborators that take *plot_,
// and the legend, theme and render calls come last because they need all of these in place.
FFTPlotWidget::FFTPlotWidget(QWidget* parent)
    : SpectralInstrument(parent, QStringLiteral("spectrum")), settings_(this, settings_options()) {
    link_ = std::make_unique<FftSpectrogramLink>(
        FftSpectrogramLink::Hooks{.frame_changed = [this] { follow_spectrogram(); },
                                  .settings_changed =
                                      [this] {
                                          // In the Spectrogram range the transform settings are
                                          // the spectrogram's, so when they change the controls
                                          // must be brought in line as well as the curves. A new
                                          // frame alone leaves the controls as they are.
                                          follow_spectrogram();
                                          sync_controls();
                                      }});
    use_members(spectra_.members());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    build_scope_bar(layout);

    stack_ = new QStackedWidget(this);
    // Adds the canvas to the stack before the empty label, which makes it page 0 and the page a
    // QStackedWidget shows until another is chosen.
    build_canvas();
    make_collaborators();
    empty_label_ = new QLabel(stack_);
    empty_label_->setObjectName(QStringLiteral("fft_empty_label"));
    empty_label_->setAlignment(Qt::AlignCenter);
    empty_label_->setWordWrap(true);
    stack_->addWidget(empty_label_);
    // Stretch 1 gives the stack all spare height, so the scope bar and the footer keep their
    // natural size.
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

    // A changed transform setting is announced at once but recomputed through the debounced path,
    // so a burst of edits need not run one transform each. The measured rate is that of the first
    // shown id, and is empty when nothing is shown or its spectrum carries no rate.
    settings_.bind(config_, {.transform_changed =
                                 [this] {
                                     announce();
                                     schedule_recompute();
                                 },
                             .rate_mode_changed = [this] { sync_controls(); },
                             .measured_rate =
                                 [this] {
                                     const std::string* first = spectra_.first_shown();
                                     return first ? spectra_.displayed(*first)->metadata().sample_rate()
                                                  : std::optional<double>();
                                 },
                             .restoring = [this] { return restoring_; }});
    setAcceptDrops(true);
    legend_->rebuild();
    apply_theme(current_theme().plot_theme());
    // A frame picked on a spectrogram reaches the FFT through the shared context.
    static const char context_tag = 0;
    // The address of the static tag serves as the key of this registration beside the widget
    // pointer, so its value is never read. Changes of the shared context matter only while the
    // Spectrogram range is on; in the other ranges they cause no recompute.
    analysis::analysis_context().add_listener(this, &context_tag, [this](analysis::AnalysisContext&) {
        if (link_->enabled()) schedule_recompute();
    });
    render();
    // Two signals are passed because settings change along two paths: announce() emits the first,
    // while the log button and the value axis menu emit the second.
    announce_as_settings_change(this, &FFTPlotWidget::fft_config_changed, &FFTPlotWidget::y_scale_changed);
}

// Members are destroyed in reverse order of declaration, so without the explicit reset peaks_ and
// legend_ would go before cursors_, although the cursor hooks reach into both.
FFTPlotWidget::~FFTPlotWidget() {
    // The cursor model calls back into the widget: drop it first.
    cursors_.reset();
}

// Builds the range and source controls and fits the Spectrogram range into them. The binding knows
// only its own range kinds, so the override hooks step in while link_ is enabled and return false
// otherwise, which leaves the work to the binding.
void FFTPlotWidget::build_scope_bar(QVBoxLayout* layout) {
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(4, 2, 4, 0);
    bar->setSpacing(4);
    ScopeBinding::Hooks hooks;
    hooks.drop_cache = [this] { engine_.reset(); };
    hooks.announce = [this] { announce(); };
    // Transforms at once, unlike schedule_recompute(): the binding gets the 250 ms debounce below
    // and does its own waiting.
    hooks.recompute = [this] { recompute(); };
    hooks.extra_range_chosen = [this](int) {
        set_from_spectrogram(true);
        announce();
    };
    // Handles picking an ordinary range while the Spectrogram range is on. The binding keeps its
    // kind during that time, so picking a different kind is still a change for it and is passed on
    // with false. Picking the kind it already has would look like no change, so that case is
    // announced here and reported as handled.
    hooks.kind_chosen = [this](analysis::AnalysisRange kind) {
        if (!link_->enabled()) return false;
        set_from_spectrogram(false);
        if (kind != binding().kind()) return false;
        announce();
        return true;
    };
    hooks.populate_override = [this] {
        if (!link_->enabled()) return false;
        link_->populate(binding().source_combo());
        return true;
    };
    // In the Spectrogram range the source box lists spectrograms, so the id goes to the link and
    // not to the binding. It has to be set before bind(), which attaches to the chosen one, and
    // the engine is reset so that nothing kept for the previous spectrogram is reused.
    hooks.source_override = [this](const QString& id) {
        if (!link_->enabled()) return false;
        link_->set_chosen_id(id);
        link_->bind();
        sync_spectrogram_mode();
        engine_.reset();
        announce();
        schedule_recompute();
        return true;
    };
    ScopeBinding& binding = make_binding({QStringLiteral("No signal selected."), QStringLiteral("An FFT"),
                                          QStringLiteral("Which samples of the signal to transform"),
                                          QString::fromLatin1(SCOPE_SOURCE_TOOLTIP) +
                                              QStringLiteral(". For the Spectrogram range: the spectrogram to read"),
                                          QStringLiteral("scope"), FFT_RECOMPUTE_DEBOUNCE_MS},
                                         std::move(hooks));
    binding.full_rule_applies = [this] { return !link_->enabled(); };
    binding.add_controls(bar);
    QComboBox* ranges = binding.range_combo();
    ranges->addItem(QStringLiteral("Spectrogram"), SPECTROGRAM_RANGE_DATA);
    // The entry was just appended, so count() - 1 is its index and the tooltip lands on it however
    // many entries the binding added before.
    ranges->setItemData(ranges->count() - 1,
                        QStringLiteral("The spectrum of the point selected on a spectrogram: its time window and "
                                       "transform settings are inherited from it"),
                        Qt::ToolTipRole);
    quantity_combo_ = spectral::add_quantity_selector(
        this, bar, QStringLiteral("fft"),
        QStringLiteral("Which projection of the transform to plot \u2014 amplitude, phase, or the real/imaginary "
                       "parts of the complex bin"),
        [this](analysis::SpectrumQuantity q) { set_quantity(q); });
    bar->addStretch(1);
    layout->addLayout(bar);
}

void FFTPlotWidget::build_canvas() {
    auto* view = new FftViewBox(app_settings::wheel_zoom_factor());
    auto* bottom = new InlineLabelAxis(plot::Edge::Bottom);
    value_axis_ = new ValueAxis(plot::Edge::Left);
    plot_ = new plot::PlotWidget(stack_, view, bottom, value_axis_);
    plot_->setObjectName(QStringLiteral("fft_canvas"));
    plot_->setMinimumHeight(120);
    // Qt offers a drag to the nearest parent that accepts drops, so refusing here sends drags over
    // the canvas to the instrument itself.
    plot_->setAcceptDrops(false);
    bottom->set_label(QStringLiteral("Frequency"), QStringLiteral("Hz"));

    log_button_ = new QToolButton(this);
    log_button_->setObjectName(QStringLiteral("fft_log_btn"));
    log_button_->setText(QStringLiteral("log"));
    log_button_->setCheckable(true);
    log_button_->setAutoRaise(true);
    log_button_->setToolTip(QStringLiteral(
        "Logarithmic amplitude axis (base 10) \u2014 brings a small peak out from under a large one. A bin at or "
        "below zero has no logarithm and is drawn as a gap. Only available while Value is Amplitude"));
    claim_axis_corner(log_button_, plot_, value_axis_);
    // Uses clicked and not toggled: clicked follows a user's press and is not emitted by
    // setChecked(), so updating the button from code does not come back as a user's choice. The
    // signal is emitted here, beside the call that sets the scale.
    connect(log_button_, &QToolButton::clicked, this, [this](bool on) {
        set_y_scale(on ? "log" : "linear");
        emit y_scale_changed();
    });

    stack_->addWidget(plot_);
    // Only the left button is routed on, with the pixel position px; the first QPointF is ignored
    // because click_at() and double_click_at() work in viewport coordinates.
    connect(view, &plot::ViewBox::clicked, this,
            [this](QPointF, Qt::MouseButton button, Qt::KeyboardModifiers, QPointF px) {
                if (button == Qt::LeftButton) click_at(px);
            });
    connect(view, &plot::ViewBox::double_clicked, this,
            [this](QPointF, Qt::MouseButton button, Qt::KeyboardModifiers, QPointF px) {
                if (button == Qt::LeftButton) double_click_at(px);
            });
    connect(view, &plot::ViewBox::mouse_moved, this, &FFTPlotWidget::on_canvas_moved);
    // Leaving the canvas clears the readout; otherwise the legend would go on showing values for
    // the last pointer position.
    connect(view, &plot::ViewBox::mouse_left, this, [this] { hover_at(std::nullopt); });
    connect(view, &plot::ViewBox::context_menu_requested, this, &FFTPlotWidget::on_context_menu);
    view->installEventFilter(this);
    bottom->on_context_menu = [this](QPoint global) {
        AxisMenuRequest request = plot_range_request(*plot_, 'x', this);
        request.unit = QStringLiteral("Hz");
        show_axis_menu(global, request);
    };
    value_axis_->on_context_menu = [this](QPoint global) {
        AxisMenuRequest request = plot_range_request(*plot_, 'y', this, spectra_.log_y());
        // Offers the value scale in the axis menu, as a second way to the setting behind the log
        // button. Choosing the scale already in use returns early, so no settings change is
        // reported when nothing changed.
        request.scale = AxisChoice{QString::fromStdString(theme_.y_scale), [this](const QString& scale) {
                                       if (scale.toStdString() == theme_.y_scale) return;
                                       set_y_scale(scale.toStdString());
                                       emit y_scale_changed();
                                   }};
        show_axis_menu(global, request);
    };
}

// The order follows the references: the legend takes *curves_ and the cursor model, so both must
// exist before it. The cursor hooks go the other way and use legend_ and peaks_, which are created
// later, so no cursor may be placed or moved until this method has returned.
void FFTPlotWidget::make_collaborators() {
    curves_ = std::make_unique<FftCurves>(*plot_, spectra_);
    cursors_ = std::make_unique<FftCursors>(this, *plot_,
                                            FftCursors::Hooks{.snap_peaks = [this] { return peaks_->snap_list(); },
                                                              .moved =
                                                                  [this] {
                                                                      legend_->update_frequency_row();
                                                                      emit frequency_cursors_changed();
                                                                  },
                                                              .settings_chosen = [this] { announce(); }});
    legend_ = std::make_unique<FftLegend>(
        *plot_, spectra_, *curves_, cursors_->model(),
        FftLegend::Hooks{.toggle_hidden = [this](const std::string& id) { toggle_hidden(id); },
                         .select = [this](const std::optional<std::string>& id) { select_curve(id); },
                         .settings_chosen =
                             [this](const LegendSettings& settings) {
                                 set_legend_settings(settings);
                                 announce();
                             }});
    peaks_ = std::make_unique<FftPeaks>(*plot_, spectra_);
}

// Stays silent while restoring_ is set, so that loading stored settings is not reported as a
// change made by the user.
void FFTPlotWidget::announce() {
    if (!restoring_) emit fft_config_changed();
}

// Brings everything derived from the member list in line after an add or a remove. The ids are
// refreshed first because channel_ids() answers from that list. Nothing is recomputed or drawn
// here: add_channel() and remove_channel() each decide that themselves.
void FFTPlotWidget::after_members_changed() {
    spectra_.refresh_member_ids();
    binding().populate();
    binding().rebind();
    legend_->rebuild();
    sync_spectrogram_mode();
    announce();
}

// Adding an id that is already a member only updates its label and style, so a member keeps one
// entry and one curve. A new member gets its curve before the legend is rebuilt, and its spectrum
// follows with the scheduled recompute.
void FFTPlotWidget::add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    if (spectra_.members().contains(channel_id)) {
        update_channel(channel_id, label, style);
        return;
    }
    const std::string id = channel_id.toStdString();
    spectra_.members().add(SpectralMember{id, label, style});
    curves_->add(id);
    after_members_changed();
    schedule_recompute();
}

// Label and style do not enter the transform, so the existing spectra are simply drawn again. An
// unknown id is ignored.
void FFTPlotWidget::update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    SpectralMember* m = spectra_.members().find(channel_id);
    if (!m) return;
    m->label = label;
    m->style = style;
    legend_->rebuild();
    render();
}

void FFTPlotWidget::remove_channel(const QString& channel_id) {
    if (!spectra_.members().remove(channel_id)) return;
    const std::string id = channel_id.toStdString();
    // Results, peaks and engine state are all kept by id. Each must forget it, or a channel added
    // again later under the same id would meet what was left from before.
    spectra_.forget(id);
    peaks_->forget(id);
    engine_.forget(id);
    curves_->remove(id);
    after_members_changed();
    // The other members' spectra remain valid, so an ordinary range needs no new transform. In the
    // Spectrogram range the removed channel may be the followed variable, which is then shown as a
    // borrowed one and needs a spectrum again.
    if (link_->enabled()) schedule_recompute();
    render();
}

// Order affects only the legend and the drawing, so a move recomputes nothing, and a request that
// moved nothing is dropped.
void FFTPlotWidget::members_reordered(const QStringList&, bool moved) {
    if (!moved) return;
    spectra_.refresh_member_ids();
    legend_->rebuild();
    render();
}

// The samples passed in are not read; their arrival is only the trigger, since the transform reads
// its data from the scope's source. Channels that are not members are ignored, and the debounce
// keeps a fast stream from starting a transform per batch.
void FFTPlotWidget::on_samples(const QString& channel_id, const Samples&, const Samples&) {
    if (spectra_.members().contains(channel_id)) schedule_recompute();
}

// Resets the engine before scheduling, so the next spectra are worked out afresh and not taken
// from state kept during the review.
void FFTPlotWidget::exit_review() {
    engine_.reset();
    schedule_recompute();
}

void FFTPlotWidget::clear_data() {
    // Resetting comes before the recompute is scheduled, so that it cannot bring back spectra of
    // the cleared samples.
    engine_.reset();
    // Emptied in place: the next recompute refills the same entries.
    for (auto& [id, spectrum] : spectra_.results()) spectrum = analysis::empty_spectrum();
    schedule_recompute();
}

std::optional<ViewStyle> FFTPlotWidget::member_style(const QString& channel_id) const {
    return member_style_of(spectra_.members(), channel_id);
}

// Visible means being a member here. Whether the curve was hidden through the legend is not
// consulted.
bool FFTPlotWidget::is_channel_visible(const QString& channel_id) const {
    return spectra_.members().contains(channel_id);
}

}  // namespace kelvara::ui
