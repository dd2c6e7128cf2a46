// The spectrogram instrument's core: construction, membership, the drawn
// variable, the recompute pipeline and the result hand-back from the pool.
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot.h"

#include "shared/program/log.h"
#include "ui/theme/theme_manager.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelvara::ui {

namespace {

// Created on first use, so it does not depend on the order in which static objects are
// initialised.
const log::Logger& logger() {
    static const log::Logger instance = log::get_logger("ui.dashboard.spectrogram");
    return instance;
}

SpectralSettingsPanel::Options settings_options() {
    SpectralSettingsPanel::Options o;
    o.prefix = QStringLiteral("spectrogram");
    o.sizes = analysis::SPECTROGRAM_FFT_SIZES;
    o.size_tooltip = QStringLiteral(
        "Window size. A longer window resolves frequency more finely and time more coarsely \u2014 the trade a "
        "spectrogram is tuned by");
    o.mean_tooltip = QStringLiteral(
        "Subtract each window's mean before transforming, so a DC offset does not leak across the lowest "
        "frequencies");
    o.overlap = true;
    return o;
}

}  // namespace

// A null context falls back to the shared analysis_context(). The order of the body matters: the
// canvas must exist before the frame selection, which dereferences plot_, and the selection before
// the readout bar, which adds the selection's own readout to its row.
SpectrogramPlotWidget::SpectrogramPlotWidget(QWidget* parent, analysis::AnalysisContext* context)
    : SpectralInstrument(parent, QStringLiteral("spectrogram")),
      context_(context ? context : &analysis::analysis_context()),
      spectrogram_(analysis::empty_spectrogram()),
      image_(analysis::empty_image()),
      settings_(this, settings_options()),
      colouring_(this, {.shown_levels = [this] { return picture_levels(); },
                        .automatic_levels =
                            [this](const analysis::SpectrogramDisplay& display) {
                                // Resolves trial settings against the spectrogram already held,
                                // leaving image_ and the picture on screen alone. The levels fall
                                // back to 0 to 1 when nothing can be resolved.
                                const analysis::DisplayImagePtr probe =
                                    analysis::resolve_display(spectrogram_, display, quantity_);
                                return probe->ok() ? probe->levels() : std::pair{0.0, 1.0};
                            },
                        .restoring = [this] { return restoring_; },
                        .changed =
                            [this](bool redraw) {
                                // Every colouring change is announced, but the picture is drawn
                                // again only when the change asks for it; no transform is started
                                // either way.
                                announce();
                                if (redraw) render();
                            }}) {
    use_members(members_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    build_scope_bar(layout);
    settings_.add_group(colouring_.group());
    bind_settings();

    stack_ = new QStackedWidget(this);
    build_canvas();
    selection_ = std::make_unique<SpectrogramFrameSelection>(
        *context_, binding(), *plot_, SpectrogramFrameSelection::Picture{spectrogram_, drawn_, picture_shown_},
        SpectrogramFrameSelection::Hooks{.changed = [this] { emit frame_selection_changed(); },
                                         .announce = [this] { announce(); }});
    cursor_tools_ = selection_->make_tools(this);
    placeholder_ = new QLabel(stack_);
    placeholder_->setObjectName(QStringLiteral("spectrogram_placeholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    stack_->addWidget(placeholder_);
    layout->addWidget(stack_, 1);
    build_readout_bar(layout);

    setAcceptDrops(true);
    pass_ =
        std::make_unique<Pass>(engine_, "Spectrogram computation failed", logger(), SPECTROGRAM_ASYNC_SAMPLE_THRESHOLD);
    sync_transform_controls();
    sync_colouring_controls();
    apply_theme(current_theme().plot_theme());
    render();
    announce_as_settings_change(this, &SpectrogramPlotWidget::spectrogram_config_changed,
                                &SpectrogramPlotWidget::time_format_changed);
}

// The pass goes before the selection, because a result arriving through on_results() would render
// while the selection was already gone.
SpectrogramPlotWidget::~SpectrogramPlotWidget() {
    destroying_ = true;
    // Results still on their way are dropped with the pass.
    pass_.reset();
    selection_.reset();
}

void SpectrogramPlotWidget::build_scope_bar(QVBoxLayout* layout) {
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(4, 2, 4, 0);
    bar->setSpacing(4);
    variable_combo_ = new QComboBox(this);
    variable_combo_->setObjectName(QStringLiteral("spectrogram_variable_combo"));
    variable_combo_->setPlaceholderText(QStringLiteral("Variable"));
    variable_combo_->setToolTip(QStringLiteral(
        "The variable this spectrogram shows. Several can be on the instrument; one is drawn at a time"));
    variable_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    variable_combo_->setMaximumWidth(VARIABLE_COMBO_MAX_WIDTH);
    connect(variable_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means that no entry is current, so there is no id to select.
        if (index >= 0) select_signal(variable_combo_->itemData(index).toString());
    });
    bar->addWidget(variable_combo_);

    // The binding decides which samples are read and calls back through these hooks. They capture
    // this and read drawn_ at the time of the call, so the binding follows the variable without
    // being told of each switch.
    ScopeBinding::Hooks hooks;
    hooks.drop_cache = [this] { engine_.reset(); };
    hooks.announce = [this] { announce(); };
    hooks.recompute = [this] { recompute(); };
    hooks.shown_member = [this] { return QString::fromStdString(drawn_); };
    make_binding({QStringLiteral("No signal selected."), QStringLiteral("A spectrogram"),
                  QStringLiteral("Which samples of the signal to transform"), QString::fromLatin1(SCOPE_SOURCE_TOOLTIP),
                  QStringLiteral("scope"), SPECTROGRAM_RECOMPUTE_DEBOUNCE_MS},
                 std::move(hooks))
        .add_controls(bar);

    quantity_combo_ = spectral::add_quantity_selector(
        this, bar, QStringLiteral("spectrogram"),
        QStringLiteral("Which projection of each frame's transform to colour \u2014 amplitude, phase, or the "
                       "real/imaginary parts of the complex bin"),
        [this](analysis::SpectrumQuantity q) { set_spectrum_quantity(q); });
    bar->addStretch(1);
    layout->addLayout(bar);
}

void SpectrogramPlotWidget::build_readout_bar(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(12);
    metadata_ = new QLabel(QStringLiteral("--"), this);
    metadata_->setObjectName(QStringLiteral("spectrogram_metadata"));
    metadata_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    metadata_->setToolTip(QStringLiteral(
        "The dataset \u2014 the sample rate, the transform size, the frequency and time resolution and the window "
        "length T of every frame"));
    row->addWidget(metadata_);
    row->addStretch(1);
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("spectrogram_readout"));
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(readout_);
    selection_->add_readout(row, this);
    layout->addLayout(row);
}

// Silent while restoring_ is set, so that loading stored settings is not reported as a change made
// by the user.
void SpectrogramPlotWidget::announce() {
    if (!restoring_) emit spectrogram_config_changed();
}

void SpectrogramPlotWidget::populate_variables() {
    // Rebuilding the list moves the current index, and without the blocker that would run
    // select_signal() halfway through and could switch the drawn variable.
    const QSignalBlocker block(variable_combo_);
    variable_combo_->clear();
    for (const SpectralMember& m : members_) {
        variable_combo_->addItem(m.label.isEmpty() ? QString::fromStdString(m.id) : m.label,
                                 QString::fromStdString(m.id));
    }
    variable_combo_->setCurrentIndex(drawn_.empty() ? -1 : variable_combo_->findData(QString::fromStdString(drawn_)));
    // With one member the combo only indicates.
    variable_combo_->setEnabled(members_.size() > 1);
}

// Adding an id that is already a member only refreshes its label and style. The first member is
// drawn at once; a later new one takes over the picture unless preferred_ names a different id.
// With "a" drawn, adding "b" switches to "b" if preferred_ is empty or "b", but only lists it if
// preferred_ is "a".
void SpectrogramPlotWidget::add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    const std::string id = channel_id.toStdString();
    SpectralMember* member = members_.find(id);
    const bool is_new = member == nullptr;
    if (is_new) {
        members_.add(SpectralMember{id, label, style});
    } else {
        member->label = label;
        member->style = style;
    }
    if (drawn_.empty()) {
        drawn_ = id;
    } else if (is_new && (preferred_.empty() || preferred_ == id) && drawn_ != id) {
        draw_variable(id);
    }
    members_changed();
}

// Label and style do not enter the transform, so nothing is recomputed; the picture is rendered
// again only if this member is the one drawn. Unknown ids are ignored.
void SpectrogramPlotWidget::update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    SpectralMember* m = members_.find(channel_id);
    if (!m) return;
    m->label = label;
    m->style = style;
    populate_variables();
    if (m->id == drawn_) render();
}

void SpectrogramPlotWidget::remove_channel(const QString& channel_id) {
    const std::string id = channel_id.toStdString();
    if (!members_.remove(id)) return;
    engine_.forget(id);
    // The member is already off the list here, so front() is one that remains: with a, b and c
    // listed and b drawn, removing b draws a. Removing the last one leaves drawn_ empty.
    if (id == drawn_) draw_variable(members_.empty() ? std::string() : members_.front().id);
    members_changed();
    // The new picture comes only with the scheduled recompute, so this render takes the removed
    // variable's picture off the screen now.
    render();
}

// Neither renders nor schedules anything; the callers go on to members_changed() for that. Unlike
// select_signal(), it drops the frame selection instead of carrying it over.
void SpectrogramPlotWidget::draw_variable(const std::string& id) {
    drawn_ = id;
    spectrogram_ = analysis::empty_spectrogram();
    clear_frame_selection();
}

// The list and the binding are brought up to date before the recompute is scheduled, so that it
// reads the scope of the current members. Scheduling instead of computing directly lets a run of
// additions end in one transform.
void SpectrogramPlotWidget::members_changed() {
    populate_variables();
    binding().populate();
    binding().rebind();
    engine_.reset();
    announce();
    schedule_recompute();
}

void SpectrogramPlotWidget::members_reordered(const QStringList&, bool moved) {
    if (moved) populate_variables();
}

// The user's own choice clears preferred_, so add_channel() no longer holds the picture for that
// id. The old spectrogram is dropped and rendered away at once, so it is never shown under the new
// variable's name while the recompute is pending.
void SpectrogramPlotWidget::select_signal(const QString& channel_id) {
    const std::string id = channel_id.toStdString();
    if (!members_.contains(id) || id == drawn_) return;
    drawn_ = id;
    preferred_.clear();
    spectrogram_ = analysis::empty_spectrogram();
    selection_->carry_over();
    populate_variables();
    // The source a plot was named for follows the variable drawn.
    binding().populate();
    binding().rebind();
    announce();
    schedule_recompute();
    render();
}

void SpectrogramPlotWidget::clear_all() {
    // Must run before members_.clear(), which takes away the ids to forget. preferred_ is kept, so
    // a member with that id can still claim the picture when it is added again.
    for (const SpectralMember& m : members_) engine_.forget(m.id);
    members_.clear();
    drawn_.clear();
    populate_variables();
    binding().populate();
    binding().rebind();
    spectrogram_ = analysis::empty_spectrogram();
    clear_frame_selection();
    render();
}

std::optional<ViewStyle> SpectrogramPlotWidget::member_style(const QString& channel_id) const {
    return member_style_of(members_, channel_id);
}

// Only one variable is drawn at a time, so the other members count as not visible even though they
// are on the instrument.
bool SpectrogramPlotWidget::is_channel_visible(const QString& channel_id) const {
    return !drawn_.empty() && channel_id.toStdString() == drawn_;
}

// The samples themselves are ignored, since recompute() reads the range through the scope.
// Arrivals for members that are not drawn cost nothing.
void SpectrogramPlotWidget::on_samples(const QString& channel_id, const Samples&, const Samples&) {
    if (!drawn_.empty() && channel_id.toStdString() == drawn_) schedule_recompute();
}

// Cached results are dropped so that the range is transformed afresh; the present picture stays
// until the new one is ready.
void SpectrogramPlotWidget::exit_review() {
    engine_.reset();
    schedule_recompute();
}

// The members and the drawn variable stay. The picture is blanked at once, and the scheduled
// recompute then fills it with whatever the scope holds by that time.
void SpectrogramPlotWidget::clear_data() {
    engine_.reset();
    spectrogram_ = analysis::empty_spectrogram();
    clear_frame_selection();
    render();
    schedule_recompute();
}

// Replacing the pass also drops any result the old one still had on its way.
void SpectrogramPlotWidget::set_pool_threshold(std::size_t samples) {
    pass_ = std::make_unique<Pass>(engine_, "Spectrogram computation failed", logger(), samples);
}

// Ends in one of three ways: no variable or no bound scope empties the picture, an empty request
// means the engine has nothing to compute and its held result is shown, and anything else is
// submitted. In the last case the old picture stays up until on_results().
void SpectrogramPlotWidget::recompute() {
    binding().stop();
    const analysis::AnalysisScope scope = binding().scope();
    if (drawn_.empty() || !scope.is_bound()) {
        spectrogram_ = analysis::empty_spectrogram();
        render();
        return;
    }
    // Only the drawn variable is collected, so further members do not add to the work.
    auto request = engine_.collect(scope, {drawn_}, config_, quantity_);
    if (request.empty()) {
        spectrogram_ = engine_.spectrogram(drawn_);
        render();
        return;
    }
    ++transform_count_;
    // The pass runs small requests inline and larger ones on the pool: at the default threshold
    // 49,999 samples stay inline and 50,000 go to the pool. Code after this call must therefore
    // not assume that the result is still to come.
    pass_->submit(std::move(request),
                  [this](const Pass::Request& done, const Pass::Results& results) { on_results(done, results); });
}

void SpectrogramPlotWidget::on_results(const Pass::Request& request, const Pass::Results& results) {
    // The engine may have moved on while the transform ran; an outdated result is discarded and
    // leaves the picture as it is.
    if (!engine_.is_current(request)) return;
    // Both the entry to keep and the spectrogram shown are looked up by drawn_ as it is now, not
    // by the id in the request, because the user can pick another variable while a transform is on
    // the pool.
    const std::vector<std::string> keep = drawn_.empty() ? std::vector<std::string>{} : std::vector{drawn_};
    engine_.apply(request, results, keep);
    spectrogram_ = drawn_.empty() ? analysis::empty_spectrogram() : engine_.spectrogram(drawn_);
    render();
}

}  // namespace kelvara::ui
