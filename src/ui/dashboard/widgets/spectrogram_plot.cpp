// The spectrogram instrument's core: construction, membership, the drawn
// variable, the recompute pipeline and the result hand-back from the pool.
#include "ui/dashboard/widgets/spectrogram_plot.h"

#include "ui/dashboard/widgets/member_order.h"
#include "shared/log.h"
#include "ui/text_convert.h"
#include "ui/theme_manager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {

using analysis::SpectrumQuantity;

namespace {

// Holds the members and draws one of them: drawn_ is either empty or the id of an entry in
// members_. Changes of membership, samples or settings end in schedule_recompute(), and the
// binding later calls recompute(). That asks the engine what has to be transformed, submits it to
// the pass, and on_results() stores the outcome in spectrogram_ and renders. Where the drawn
// variable changes, spectrogram_ is set to the empty result, never to null, so that an old picture
// does not stand for the new variable.
const log::Logger& logger() {
    static const log::Logger instance = log::get_logger("ui.dashboard.spectrogram");
    return instance;
}

}  // namespace

// The build order matters. build_scope_bar() creates binding_, which the later syncs and
// apply_theme() use, and stack_ must exist before build_canvas() makes the plot its child. A null
// context selects the shared one. The token carries a fresh UUID, so two spectrograms on the same
// context stay distinct publishers.
SpectrogramPlotWidget::SpectrogramPlotWidget(QWidget* parent, analysis::AnalysisContext* context)
    : InstrumentBase(parent),
      context_(context ? context : &analysis::analysis_context()),
      spectrogram_(analysis::empty_spectrogram()),
      image_(analysis::empty_image()),
      token_("spectrogram-" + QUuid::createUuid().toString(QUuid::Id128).toStdString()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    build_scope_bar(layout);
    build_settings_panel();
    build_cursor_tools();

    stack_ = new QStackedWidget(this);
    build_canvas();
    placeholder_ = new QLabel(stack_);
    placeholder_->setObjectName(QStringLiteral("spectrogram_placeholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    stack_->addWidget(placeholder_);
    layout->addWidget(stack_, 1);
    build_readout_bar(layout);

    setAcceptDrops(true);
    pass_ = std::make_unique<Pass>(engine_, "Spectrogram computation failed", logger(),
                                   SPECTROGRAM_ASYNC_SAMPLE_THRESHOLD);
    // Registered under this and the address of token_; the destructor must pass the same pair to
    // remove it.
    context_->add_listener(this, &token_, [this](analysis::AnalysisContext&) { on_context_changed(); });
    sync_transform_controls();
    sync_colouring_controls();
    apply_theme(current_theme().plot_theme());
    render();
    announce_as_settings_change(this, &SpectrogramPlotWidget::spectrogram_config_changed,
                                &SpectrogramPlotWidget::time_format_changed);
}

SpectrogramPlotWidget::~SpectrogramPlotWidget() {
    destroying_ = true;
    // Results still on their way are dropped with the pass.
    pass_.reset();
    // The listener goes before the publication is cleared, so that clearing does not call back
    // into a widget being destroyed.
    context_->remove_listener(this, &token_);
    context_->clear(token_);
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
        // An index of -1 means the combo has no current item and is not a choice. The id travels
        // as item data, so two members may share a label.
        if (index >= 0) select_signal(variable_combo_->itemData(index).toString());
    });
    bar->addWidget(variable_combo_);

    // The binding owns the timing and the source, and reaches the instrument only through these
    // hooks. They capture this, which is also the binding's parent.
    ScopeBinding::Hooks hooks;
    hooks.members = [this] { return channel_ids(); };
    hooks.label_of = [this](const QString& id) { return channel_label(id); };
    hooks.drop_cache = [this] { engine_.reset(); };
    hooks.announce = [this] { announce(); };
    hooks.recompute = [this] { recompute(); };
    binding_ = new ScopeBinding(this,
                                {QStringLiteral("No signal selected."), QStringLiteral("A spectrogram"),
                                 QStringLiteral("Which samples of the signal to transform"),
                                 QString::fromLatin1(SCOPE_SOURCE_TOOLTIP), QStringLiteral("scope"),
                                 SPECTROGRAM_RECOMPUTE_DEBOUNCE_MS},
                                std::move(hooks));
    binding_->add_controls(bar);

    bar->addWidget(new QLabel(QStringLiteral("Value:"), this));
    quantity_combo_ = new QComboBox(this);
    quantity_combo_->setObjectName(QStringLiteral("spectrogram_quantity_combo"));
    for (const SpectrumQuantity q : analysis::SPECTRUM_QUANTITIES) {
        quantity_combo_->addItem(qtext(analysis::label(q)), static_cast<int>(q));
        quantity_combo_->setItemData(quantity_combo_->count() - 1, qtext(analysis::tooltip(q)), Qt::ToolTipRole);
    }
    quantity_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    quantity_combo_->setToolTip(QStringLiteral(
        "Which projection of each frame's transform to colour \u2014 amplitude, phase, or the real/imaginary parts "
        "of the complex bin"));
    // Connected after the items are in, because Qt makes the first item added to an empty combo
    // current, and that would arrive here as a choice.
    connect(quantity_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) set_spectrum_quantity(static_cast<SpectrumQuantity>(quantity_combo_->itemData(index).toInt()));
    });
    bar->addWidget(quantity_combo_);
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
    selection_label_ = new QLabel(this);
    selection_label_->setObjectName(QStringLiteral("spectrogram_selection_label"));
    selection_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    selection_label_->setToolTip(QStringLiteral(
        "The selected analysis frame \u2014 the stretch of signal whose spectrum an FFT instrument on this signal "
        "can show, and which time plots of it highlight"));
    selection_label_->hide();
    row->addWidget(selection_label_);
    selection_clear_ = new QToolButton(this);
    selection_clear_->setObjectName(QStringLiteral("spectrogram_selection_clear"));
    selection_clear_->setText(QStringLiteral("\u2a2f"));
    selection_clear_->setAutoRaise(true);
    selection_clear_->setToolTip(
        QStringLiteral("Clear the selection \u2014 every instrument following it returns to its own view"));
    QSizePolicy keep = selection_clear_->sizePolicy();
    // The hidden button keeps its space, so the row does not shift when a selection comes or goes.
    keep.setRetainSizeWhenHidden(true);
    selection_clear_->setSizePolicy(keep);
    selection_clear_->hide();
    connect(selection_clear_, &QToolButton::clicked, this, [this] { clear_frame_selection(); });
    row->addWidget(selection_clear_);
    layout->addLayout(row);
}

// The pointer refers into members_ and holds only until the vector is next changed.
const SpectrogramPlotWidget::Member* SpectrogramPlotWidget::find(const std::string& id) const {
    const auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == id; });
    return it == members_.end() ? nullptr : &*it;
}

void SpectrogramPlotWidget::announce() {
    if (!restoring_) emit spectrogram_config_changed();
}

void SpectrogramPlotWidget::populate_variables() {
    // Clearing and refilling would otherwise emit index changes and call select_signal() in the
    // middle of the rebuild.
    const QSignalBlocker block(variable_combo_);
    variable_combo_->clear();
    for (const Member& m : members_) {
        variable_combo_->addItem(m.label.isEmpty() ? QString::fromStdString(m.id) : m.label,
                                 QString::fromStdString(m.id));
    }
    variable_combo_->setCurrentIndex(drawn_.empty() ? -1 : variable_combo_->findData(QString::fromStdString(drawn_)));
    // With one member the combo only indicates.
    variable_combo_->setEnabled(members_.size() > 1);
}

void SpectrogramPlotWidget::add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    const std::string id = channel_id.toStdString();
    // Taken before the push, since afterwards the id is always found. It separates a newcomer,
    // which may take over the picture, from a known member, which only gets its label and style
    // replaced.
    const bool is_new = find(id) == nullptr;
    if (is_new) members_.push_back(Member{id, label, style});
    for (Member& m : members_) {
        if (m.id == id) {
            m.label = label;
            m.style = style;
        }
    }
    // The first member is drawn at once. Later, a newcomer takes over unless a restored preference
    // names another: with a drawn and no preference, adding b draws b, and adding a again changes
    // nothing.
    if (drawn_.empty()) {
        drawn_ = id;
    } else if (is_new && (preferred_.empty() || preferred_ == id) && drawn_ != id) {
        drawn_ = id;
        spectrogram_ = analysis::empty_spectrogram();
        // The selected frame belonged to the variable drawn before.
        clear_frame_selection();
    }
    populate_variables();
    binding_->populate();
    binding_->rebind();
    engine_.reset();
    announce();
    schedule_recompute();
}

// A label or style does not affect the transform, so nothing is recomputed, and only the drawn
// member causes a redraw. An unknown id is ignored.
void SpectrogramPlotWidget::update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    const std::string id = channel_id.toStdString();
    auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == id; });
    if (it == members_.end()) return;
    it->label = label;
    it->style = style;
    populate_variables();
    if (id == drawn_) render();
}

void SpectrogramPlotWidget::remove_channel(const QString& channel_id) {
    const std::string id = channel_id.toStdString();
    auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == id; });
    if (it == members_.end()) return;
    members_.erase(it);
    engine_.forget(id);
    if (id == drawn_) {
        // The member is already erased, so front() cannot be the one removed. From a, b, c with a
        // drawn, removing a draws b, while removing c leaves a drawn.
        drawn_ = members_.empty() ? std::string() : members_.front().id;
        spectrogram_ = analysis::empty_spectrogram();
        clear_frame_selection();
    }
    populate_variables();
    binding_->populate();
    binding_->rebind();
    engine_.reset();
    announce();
    schedule_recompute();
    // Redraws now, so that the removed variable's picture does not stay up until the scheduled
    // recompute runs.
    render();
}

void SpectrogramPlotWidget::set_order(const QStringList& channel_ids) {
    // Nothing is rebuilt when the order did not change. The drawn variable is held by id, so
    // reordering does not affect it.
    if (!reorder_members(members_, channel_ids)) return;
    populate_variables();
}

void SpectrogramPlotWidget::select_signal(const QString& channel_id) {
    const std::string id = channel_id.toStdString();
    // Unknown ids and the variable already drawn are ignored, so a repeated call does not discard
    // a good result.
    if (!find(id) || id == drawn_) return;
    drawn_ = id;
    // An explicit choice outranks the preference of a restored record, which would otherwise let a
    // member added later take the picture back.
    preferred_.clear();
    spectrogram_ = analysis::empty_spectrogram();
    // A selected time means something on the new variable too, so it is marked to be carried over.
    // Without one the selection is cleared, because a frame number alone belongs to the old
    // transform.
    if (selected_time_) {
        carry_ = true;
    } else {
        clear_frame_selection();
    }
    populate_variables();
    announce();
    schedule_recompute();
    render();
}

void SpectrogramPlotWidget::clear_all() {
    // Runs before members_ is cleared, as the loop needs the ids.
    for (const Member& m : members_) engine_.forget(m.id);
    members_.clear();
    drawn_.clear();
    populate_variables();
    binding_->populate();
    binding_->rebind();
    spectrogram_ = analysis::empty_spectrogram();
    clear_frame_selection();
    render();
}

QStringList SpectrogramPlotWidget::channel_ids() const {
    QStringList out;
    for (const Member& m : members_) out << QString::fromStdString(m.id);
    return out;
}

std::optional<ViewStyle> SpectrogramPlotWidget::member_style(const QString& channel_id) const {
    const Member* m = find(channel_id.toStdString());
    if (!m) return std::nullopt;
    return m->style;
}

QString SpectrogramPlotWidget::channel_label(const QString& channel_id) const {
    const Member* m = find(channel_id.toStdString());
    return m && !m->label.isEmpty() ? m->label : channel_id;
}

bool SpectrogramPlotWidget::is_channel_visible(const QString& channel_id) const {
    // Only the drawn member counts as visible. The check on drawn_ keeps an empty id from matching
    // while nothing is drawn.
    return !drawn_.empty() && channel_id.toStdString() == drawn_;
}

void SpectrogramPlotWidget::on_samples(const QString& channel_id, const Samples&, const Samples&) {
    // The samples passed in are not used; they only signal that the drawn variable has new data.
    // Those of other members cause no work.
    if (!drawn_.empty() && channel_id.toStdString() == drawn_) schedule_recompute();
}

void SpectrogramPlotWidget::show_static(const QString& channel_id, const QString& label, const ViewStyle& style,
                                        const Samples&, const Samples&,
                                        const std::optional<review::ReviewSeriesMeta>&) {
    add_channel(channel_id, label, style);
}

void SpectrogramPlotWidget::exit_review() {
    // Drops what the engine computed during review. The picture on screen stays until the new
    // result replaces it, unlike in clear_data().
    engine_.reset();
    schedule_recompute();
}

// Empties the picture at once but keeps the members and the drawn variable, so the scheduled
// recompute can fill it again when data arrives.
void SpectrogramPlotWidget::clear_data() {
    engine_.reset();
    spectrogram_ = analysis::empty_spectrogram();
    clear_frame_selection();
    render();
    schedule_recompute();
}

void SpectrogramPlotWidget::schedule_recompute() { binding_->schedule(); }

void SpectrogramPlotWidget::set_scope_sources(const std::vector<ScopeSourceEntry>& sources) {
    binding_->set_sources(sources);
}

void SpectrogramPlotWidget::set_instrument_identity(const QString&, const QString& title) {
    title_ = title;
    // Publishes again with force, because the title is new although the selected frame is the
    // same.
    if (selected_frame_) publish_selection(true);
}

void SpectrogramPlotWidget::set_pool_threshold(std::size_t samples) {
    // Replacing the pass also abandons a transform still running in the old one, so its result
    // does not arrive.
    pass_ = std::make_unique<Pass>(engine_, "Spectrogram computation failed", logger(), samples);
}

void SpectrogramPlotWidget::recompute() {
    // Cancels a recompute still waiting, so that a direct call is not followed by a second run for
    // the same change.
    binding_->stop();
    const analysis::AnalysisScope scope = binding_->scope();
    if (drawn_.empty() || !scope.is_bound()) {
        spectrogram_ = analysis::empty_spectrogram();
        render();
        return;
    }
    auto request = engine_.collect(scope, {drawn_}, config_, quantity_);
    // An empty request means that there is nothing to transform, so the engine's current result
    // for the variable is shown and transform_count_ stays as it is.
    if (request.empty()) {
        spectrogram_ = engine_.spectrogram(drawn_);
        render();
        return;
    }
    ++transform_count_;
    // With the default threshold, 49,999 samples are transformed inline and 50,000 go to the pool.
    // In the inline case on_results() can run before submit() returns, so nothing that it depends
    // on may be set after this call.
    pass_->submit(std::move(request),
                  [this](const Pass::Request& done, const Pass::Results& results) { on_results(done, results); });
}

void SpectrogramPlotWidget::on_results(const Pass::Request& request, const Pass::Results& results) {
    // Settings, scope or membership may have changed while the transform ran; an outdated result
    // is dropped and the picture left alone.
    if (!engine_.is_current(request)) return;
    // Names the drawn variable as the only one to keep in the engine, or none if the last member
    // has gone in the meantime.
    const std::vector<std::string> keep = drawn_.empty() ? std::vector<std::string>{} : std::vector{drawn_};
    engine_.apply(request, results, keep);
    spectrogram_ = drawn_.empty() ? analysis::empty_spectrogram() : engine_.spectrogram(drawn_);
    render();
}

}  // namespace kelvara::ui
