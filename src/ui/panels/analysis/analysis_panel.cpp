/*
 * Measures the selected plot with one of several registered modules, which the panel drives
 * through the callbacks in AnalysisModule. set_target chooses the widget, hands it to the modules
 * and connects its signals. Changes of target, type, range and data ask for a refresh through
 * schedule_refresh, and the debounce callback, tick, refreshes just the module of the current
 * type. The statistics module differs from the others: StatisticsPass holds its target, range and
 * measured window, and the range, window and filter controls belong to it. choosing_ mutes the
 * type selector while code changes it.
 */
#include "ui/panels/analysis/analysis_panel.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <cmath>

#include "shared/program/log.h"
#include "shared/threading/event_bus.h"
#include "ui/app/app_settings.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/panels/analysis/analysis_distribution.h"
#include "ui/panels/analysis/analysis_peaks.h"
#include "ui/panels/analysis/analysis_regression.h"
#include "ui/panels/analysis/analysis_table.h"

namespace kelvara::ui {

using analysis::AnalysisRange;
using analysis::AnalysisType;

namespace {

const auto log = kelvara::log::get_logger("ui.panels.analysis");

QHBoxLayout* header_row() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    return row;
}

// Whether the widget asks to keep the current target (digital plot, spectrogram).
bool keeps_target(QWidget* widget) {
    // A widget that is no instrument, or an instrument without these flags, does not keep the
    // target.
    InstrumentWidget* instrument = widget ? instrument_widget_of(widget) : nullptr;
    const auto* flags = instrument ? capability<InstrumentFlags>(*instrument) : nullptr;
    return flags && flags->keeps_analysis_target();
}

// "1,234.500 s": grouped integer digits, three decimals.
QString plot_seconds_text(double seconds) {
    // The sign is left off while commas are placed, so it cannot be counted as a digit. For
    // -1234.5 the text is "1234.500" with the point at 4, one comma goes in at 1, and the minus is
    // added last: "-1,234.500 s".
    QString text = QString::number(std::abs(seconds), 'f', 3);
    const int point = static_cast<int>(text.indexOf(QLatin1Char('.')));
    for (int i = point - 3; i > 0; i -= 3) text.insert(i, QLatin1Char(','));
    // A tiny negative such as -0.0002 rounds to "0.000" and gets no minus sign.
    if (seconds < 0 && text != QStringLiteral("0.000")) text.prepend(QLatin1Char('-'));
    return text + QStringLiteral(" s");
}

// Registers a module that is a self-contained view (its own supports,
// set_target, refresh and invalidate).
template <typename View>
View* register_view(AnalysisPanel& panel, AnalysisType type) {
    // Created without a parent; register_module puts it in the stack, which then owns it. The
    // lambdas hold the bare pointer, so the module entry must not be used once the view is gone.
    auto* view = new View;
    panel.register_module(AnalysisModule{
        type,
        view,
        [](QWidget* widget) { return View::supports(widget); },
        [view](QWidget* widget) { view->set_target(widget); },
        [view](bool force_sync) { view->refresh(force_sync); },
        [view] { view->invalidate(); },
        false,
    });
    return view;
}

}  // namespace

// The order of the steps matters. The table comes before the second row, which borrows its count
// label; the stack and type selector must exist before register_module fills them; and the pass
// needs the table. The bus may be null, in which case arriving data does not trigger a refresh.
AnalysisPanel::AnalysisPanel(QWidget* parent, EventBus* bus, AnalysisPanelSeams seams)
    : QDockWidget(QStringLiteral("Analysis"), parent),
      debounce_([this] { tick(); }, seams.make_timer ? seams.make_timer() : nullptr, std::move(seams.buttons_held)) {
    setObjectName(QStringLiteral("analysis_dock"));
    setMinimumWidth(MIN_WIDTH);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("analysis_dock_body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    auto* first = header_row();
    first->addWidget(new QLabel(QStringLiteral("Target:")));
    target_label_ = new QLabel;
    target_label_->setObjectName(QStringLiteral("analysis_target"));
    target_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With the width hint ignored, a long plot title is cut off instead of forcing the dock wider.
    target_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(target_label_, 1);
    window_caption_ = new QLabel(QStringLiteral("Window:"));
    first->addWidget(window_caption_);
    window_label_ = new QLabel(QStringLiteral("--"));
    window_label_->setObjectName(QStringLiteral("analysis_window"));
    window_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    window_label_->setToolTip(
        QStringLiteral("Start and end of the selected range — the window every signal below is measured over"));
    first->addWidget(window_label_);
    column->addLayout(first);

    const analysis::ColumnConfig columns = analysis::ColumnConfig::from_dict(app_settings::analysis_columns());
    table_ = new StatisticsTab(columns);

    auto* second = header_row();
    type_box_ = new QComboBox;
    type_box_->setObjectName(QStringLiteral("analysis_type"));
    type_box_->setToolTip(QStringLiteral("Which analysis to run on the selected plot"));
    type_box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    second->addWidget(type_box_);
    range_caption_ = new QLabel(QStringLiteral("Range:"));
    second->addWidget(range_caption_);
    range_box_ = new QComboBox;
    range_box_->setObjectName(QStringLiteral("analysis_range"));
    range_box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (AnalysisRange kind : analysis::ANALYSIS_RANGES) {
        // The enum value travels as item data, so later code finds a range by value and does not
        // depend on the row order.
        range_box_->addItem(qtext(analysis::range_label(kind)), static_cast<int>(kind));
        range_box_->setItemData(range_box_->count() - 1, qtext(analysis::range_tooltip(kind)), Qt::ToolTipRole);
    }
    // Set before the selector is connected, so this first choice does not run on_range_chosen.
    range_box_->setCurrentIndex(range_box_->findData(static_cast<int>(AnalysisRange::Visible)));
    second->addWidget(range_box_);
    table_->count_label()->show();
    // In a narrow panel the readout gives way: the selectors keep the width
    // their contents ask for.
    table_->count_label()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    table_->count_label()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    second->addWidget(table_->count_label(), 1);
    column->addLayout(second);

    auto* third = header_row();
    filter_caption_ = new QLabel(QStringLiteral("Filter:"));
    third->addWidget(filter_caption_);
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("analysis_filter"));
    filter_->setPlaceholderText(QStringLiteral("Search signals…"));
    filter_->setClearButtonEnabled(true);
    third->addWidget(filter_, 1);
    column->addLayout(third);

    stack_ = new QStackedWidget;
    column->addWidget(stack_, 1);
    setWidget(body);

    pass_ = std::make_unique<StatisticsPass>(*table_, [this] { schedule_refresh(); });
    connect(table_, &StatisticsTab::enabled_changed, pass_.get(), &StatisticsPass::on_enabled_changed);
    connect(table_, &StatisticsTab::overlay_toggled, pass_.get(), &StatisticsPass::on_overlay_toggled);
    connect(table_, &StatisticsTab::overlay_styles_changed, pass_.get(), &StatisticsPass::on_overlay_styles_changed);
    connect(table_, &StatisticsTab::columns_changed, this, [this] {
        // The document lends its allocator to the value and is declared first, so it is still
        // alive when the value is stored and destroyed.
        rapidjson::Document doc;
        const rapidjson::Value value = table_->column_config().to_dict(doc.GetAllocator());
        app_settings::set_analysis_columns(value);
    });
    connect(pass_.get(), &StatisticsPass::window_changed, this, &AnalysisPanel::redraw_window_line);
    connect(filter_, &QLineEdit::textChanged, table_, &StatisticsTab::set_filter);
    connect(type_box_, &QComboBox::currentIndexChanged, this, &AnalysisPanel::on_type_chosen);
    connect(range_box_, &QComboBox::currentIndexChanged, this, &AnalysisPanel::on_range_chosen);
    if (bus) connect(bus, &EventBus::chunk_batch, this, &AnalysisPanel::on_chunk_batch);

    // The module's lambdas capture this bare pointer; pass_ keeps the ownership.
    StatisticsPass* pass = pass_.get();
    // Registered first, and so the first that set_target tries when the current type does not suit
    // a new target. The closing `true` is uses_range_header, which show_type reads; the other
    // views pass false and hide those controls.
    register_module(AnalysisModule{
        AnalysisType::Statistics,
        table_,
        [](QWidget* widget) { return has_analysis_series(widget); },
        [](QWidget*) {},  // the panel binds the statistics scope itself
        [pass](bool force_sync) { pass->refresh(force_sync); },
        [pass] { pass->invalidate(); },
        true,
    });
    auto* regression = register_view<RegressionView>(*this, AnalysisType::Regression);
    connect(regression, &RegressionView::refresh_requested, this, [this] { schedule_refresh(); });
    register_view<PeaksView>(*this, AnalysisType::Peaks);
    register_view<DistributionView>(*this, AnalysisType::Distribution);
    // Called directly because the selector's own signal was muted while its entries were filled.
    show_type(AnalysisType::Statistics);
    update_target_label();
    update_range_entries();
    set_controls_enabled(false);
}

// Cuts the links while the panel's members still exist; Qt's own disconnection comes later, in the
// QObject base destructor.
AnalysisPanel::~AnalysisPanel() { disconnect_target(); }

void AnalysisPanel::register_module(AnalysisModule module) {
    if (module.widget) stack_->addWidget(module.widget);
    // Keeps one entry per type, which module() relies on when it returns the first match. A
    // replacement goes to the end of the list and so is tried last by the fallback in set_target.
    std::erase_if(modules_, [&](const AnalysisModule& m) { return m.analysis_type == module.analysis_type; });
    modules_.push_back(std::move(module));
    fill_type_selector();
    update_type_entries();
}

// The pointer leads into modules_ and holds until the next register_module call. Null means the
// type is not registered.
const AnalysisModule* AnalysisPanel::module(AnalysisType type) const {
    for (const auto& m : modules_) {
        if (m.analysis_type == type) return &m;
    }
    return nullptr;
}

bool AnalysisPanel::anyone_supports(QWidget* widget) const {
    if (!widget) return false;
    for (const auto& m : modules_) {
        if (m.supports && m.supports(widget)) return true;
    }
    return false;
}

void AnalysisPanel::fill_type_selector() {
    // clear() and the first addItem both move the current index. Without the flag on_type_chosen
    // would take that for a user's choice and change type_.
    choosing_ = true;
    type_box_->clear();
    for (AnalysisType type : analysis::ANALYSIS_TYPES) {
        if (!module(type)) continue;
        type_box_->addItem(qtext(analysis::analysis_type_label(type)), static_cast<int>(type));
    }
    // findData gives -1 while the module of type_ is not registered yet, which leaves the selector
    // without a choice.
    type_box_->setCurrentIndex(type_box_->findData(static_cast<int>(type_)));
    choosing_ = false;
}

void AnalysisPanel::update_type_entries() {
    auto* model = qobject_cast<QStandardItemModel*>(type_box_->model());
    QWidget* widget = target_widget_.data();
    for (int i = 0; i < type_box_->count(); ++i) {
        const auto type = static_cast<AnalysisType>(type_box_->itemData(i).toInt());
        const AnalysisModule* m = module(type);
        // Without a target each entry stays enabled; the selector as a whole is switched off by
        // set_controls_enabled.
        const bool enabled = !widget || (m && m->supports && m->supports(widget));
        // A combo box has no call of its own to disable one entry, so it is done on the item of
        // its standard model.
        if (model) {
            if (QStandardItem* item = model->item(i)) item->setEnabled(enabled);
        }
        const QString tip = enabled ? qtext(analysis::analysis_type_tooltip(type))
                                    : qtext(analysis::analysis_type_label(type)) +
                                          QStringLiteral(" cannot be measured on the selected instrument");
        type_box_->setItemData(i, tip, Qt::ToolTipRole);
    }
}

// Takes over a new plot, or drops to no target when the widget is missing or no module supports
// it. The fields and the pass are updated first because the later steps read them: the type check
// uses target_widget_, and the range entries and window line use the pass.
void AnalysisPanel::set_target(const std::optional<AnalysisTarget>& target) {
    QString id = target ? target->id : QString();
    QWidget* widget = target ? target->widget : nullptr;
    if (!widget || !anyone_supports(widget)) {
        // Selecting such an instrument leaves the earlier plot under analysis, provided there is
        // one that still exists.
        if (widget && keeps_target(widget) && target_widget_) return;
        id.clear();
        widget = nullptr;
    }
    const QString title = widget && target ? target->title : QString();
    // The same plot again may still bring a new title; only the label is redrawn, and links and
    // results stay.
    if (id == target_id_ && widget == target_widget_.data()) {
        if (title != title_) {
            title_ = title;
            update_target_label();
        }
        return;
    }
    disconnect_target();
    target_id_ = id;
    title_ = title;
    target_widget_ = widget;
    pass_->set_target(id, widget);
    for (const auto& m : modules_) {
        // The statistics module got its target through pass_ above.
        if (m.analysis_type == AnalysisType::Statistics || !m.set_target) continue;
        // Modules that cannot measure the widget get null, so they let go of the previous plot.
        m.set_target(m.supports && m.supports(widget) ? widget : nullptr);
    }
    if (widget) {
        const AnalysisModule* current = module(type_);
        // When the current type cannot measure the new widget, the first registered module that
        // can takes over.
        if (!current || !current->supports || !current->supports(widget)) {
            for (const auto& m : modules_) {
                if (m.supports && m.supports(widget)) {
                    // Goes through the selector and on_type_chosen, which tests the type against
                    // target_widget_; that is why the new widget had to be stored before this
                    // loop.
                    set_analysis_type(m.analysis_type);
                    break;
                }
            }
        }
    }
    update_type_entries();
    if (widget) {
        // Links are collected in target_links_ so that the next change of target can cut them
        // together.
        if (auto* instrument = instrument_base_of(widget)) {
            target_links_.push_back(
                connect(instrument, &InstrumentBase::x_range_changed, this, &AnalysisPanel::on_x_range_changed));
        }
        // The measurement cursors and statistics overlays are the time plot's.
        if (auto* plot = qobject_cast<AnalogPlotWidget*>(widget)) {
            target_links_.push_back(
                connect(plot, &AnalogPlotWidget::cursors_changed, this, &AnalysisPanel::on_cursors_changed));
            target_links_.push_back(
                connect(plot, &AnalogPlotWidget::overlays_changed, this, &AnalysisPanel::on_overlays_changed));
        }
    }
    update_target_label();
    redraw_window_line();
    set_controls_enabled(widget != nullptr);
    update_range_entries();
    // Empties the rows at once, so the old plot's signals do not stand under the new title until
    // the delayed refresh.
    table_->set_signals({}, {});
    schedule_refresh();
}

void AnalysisPanel::disconnect_target() {
    for (const auto& link : target_links_) disconnect(link);
    target_links_.clear();
}

void AnalysisPanel::set_controls_enabled(bool enabled) {
    type_box_->setEnabled(enabled);
    range_box_->setEnabled(enabled);
    filter_->setEnabled(enabled);
    stack_->setEnabled(enabled);
}

void AnalysisPanel::update_target_label() {
    // The guarded pointer is also null once the plot has been destroyed, so that case reads as no
    // target too.
    if (!target_widget_) {
        target_label_->setText(NO_TARGET_TEXT);
        target_label_->setToolTip(QStringLiteral("Analysis follows the selected plot. Select one to measure it."));
        return;
    }
    target_label_->setText(title_.isEmpty() ? QStringLiteral("(untitled plot)") : title_);
    target_label_->setToolTip(QStringLiteral("Statistics are measured on this plot's signals"));
}

void AnalysisPanel::invalidate() {
    // Each module drops its results, also those not on show; the scheduled refresh then runs for
    // the current one.
    for (const auto& m : modules_) {
        if (m.invalidate) m.invalidate();
    }
    schedule_refresh();
}

void AnalysisPanel::set_dependency_states(const DependencyStates& states) { pass_->set_dependency_states(states); }

void AnalysisPanel::set_unavailable(const QSet<QString>& ids) {
    std::set<std::string> out;
    for (const QString& id : ids) out.insert(id.toStdString());
    pass_->set_unavailable(out);
}

// Moves the selector and leaves the rest to on_type_chosen. A type without an entry is ignored,
// and choosing the current entry again emits nothing.
void AnalysisPanel::set_analysis_type(AnalysisType type) {
    const int index = type_box_->findData(static_cast<int>(type));
    if (index >= 0) type_box_->setCurrentIndex(index);
}

void AnalysisPanel::on_type_chosen(int index) {
    // A negative index means the selector has no entry chosen, as after clear().
    if (choosing_ || index < 0) return;
    const auto type = static_cast<AnalysisType>(type_box_->itemData(index).toInt());
    if (type == type_) return;
    const AnalysisModule* m = module(type);
    if (!m) return;
    // A disabled entry can still be set from code through set_analysis_type, so the support check
    // is repeated here.
    if (target_widget_ && !(m->supports && m->supports(target_widget_.data()))) {
        // Refused silently: the selector goes back without a report.
        choosing_ = true;
        // Muted, because putting the index back emits the same signal that led here.
        type_box_->setCurrentIndex(type_box_->findData(static_cast<int>(type_)));
        choosing_ = false;
        return;
    }
    type_ = type;
    show_type(type);
    schedule_refresh();
}

void AnalysisPanel::show_type(AnalysisType type) {
    const AnalysisModule* m = module(type);
    if (m && m->widget) stack_->setCurrentWidget(m->widget);
    const bool header = m && m->uses_range_header;
    // The count label belongs to the table but sits in the panel's second row, so it must be
    // hidden with the other controls; switching the stack page does not reach it.
    for (QWidget* w : std::initializer_list<QWidget*>{range_box_, window_label_, filter_, table_->count_label(),
                                                      range_caption_, window_caption_, filter_caption_}) {
        w->setVisible(header);
    }
    redraw_window_line();
}

void AnalysisPanel::update_range_entries() {
    const analysis::AnalysisScope& scope = pass_->scope();
    for (int i = 0; i < range_box_->count(); ++i) {
        const auto kind = static_cast<AnalysisRange>(range_box_->itemData(i).toInt());
        // Asks the present scope, for each kind in turn, whether that range could be measured,
        // without changing the chosen range.
        const bool available = scope.with_kind(kind).is_available();
        const QString label = qtext(analysis::range_label(kind));
        // Built from the plain label each time, so the suffix does not pile up over repeated
        // calls.
        range_box_->setItemText(i, available ? label : label + UNAVAILABLE_SUFFIX);
        if (auto* model = qobject_cast<QStandardItemModel*>(range_box_->model())) {
            if (QStandardItem* item = model->item(i)) item->setEnabled(available);
        }
    }
}

void AnalysisPanel::on_range_chosen(int index) {
    if (index < 0) return;
    const auto kind = static_cast<AnalysisRange>(range_box_->itemData(index).toInt());
    // Choosing the range already in use must not start another measurement.
    if (kind == pass_->range()) return;
    pass_->set_range(kind);
    redraw_window_line();
    schedule_refresh();
}

void AnalysisPanel::on_chunk_batch() {
    // A hidden panel skips arriving data; showEvent schedules the refresh that catches up.
    if (target_widget_ && isVisible()) schedule_refresh();
}

void AnalysisPanel::on_x_range_changed() {
    // Panning or zooming moves the measured window only when the range is the visible one.
    if (pass_->range() == AnalysisRange::Visible) schedule_refresh();
}

void AnalysisPanel::on_cursors_changed() {
    // Placing or removing a cursor can change which ranges are available, so the entries are
    // updated whatever the chosen range; a new measurement is needed only for the cursor range.
    update_range_entries();
    redraw_window_line();
    pass_->on_cursors_changed();
    if (pass_->range() == AnalysisRange::Cursor) schedule_refresh();
}

void AnalysisPanel::on_overlays_changed() { pass_->on_overlays_changed(); }

// Gives local clock time when the plot has a time origin, and grouped plot seconds otherwise. With
// an origin of 1000 and 2.25 seconds the instant is 1002.25: whole is 1002, millis is 250, and the
// text ends in ".250".
QString AnalysisPanel::format_instant(double seconds) const {
    const PlotAnalysisSource* source = pass_->source();
    const std::optional<double> origin = source ? source->time_origin() : std::nullopt;
    if (!origin) return plot_seconds_text(seconds);
    const double instant = *origin + seconds;
    // floor also suits instants before the epoch: -0.25 gives -1 and a fraction of 0.75, so the
    // milliseconds are not negative.
    const double whole = std::floor(instant);
    // Cut off, not rounded: 0.9996 gives 999, where rounding would give 1000 and a fourth digit.
    // The min below keeps to the same limit.
    const auto millis = static_cast<int>(std::floor((instant - whole) * 1000.0));
    const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(whole));
    return at.toString(QStringLiteral("HH:mm:ss")) +
           QStringLiteral(".%1").arg(std::min(millis, 999), 3, 10, QLatin1Char('0'));
}

void AnalysisPanel::redraw_window_line() {
    std::optional<std::pair<double, double>> bounds = pass_->window_bounds();
    // For the cursor range the bounds come straight from the plot, so the line follows a dragged
    // cursor without waiting for the delayed measurement. With an incomplete interval the bounds
    // of the pass stand.
    if (pass_->range() == AnalysisRange::Cursor) {
        if (const PlotAnalysisSource* source = pass_->source()) {
            const analysis::CursorInterval interval = source->cursor_interval();
            if (interval.is_complete()) bounds = std::pair{*interval.start, *interval.end};
        }
    }
    if (!bounds) {
        window_label_->setText(QStringLiteral("--"));
        return;
    }
    window_label_->setText(format_instant(bounds->first) + QStringLiteral(" → ") + format_instant(bounds->second));
}

// Runs when the debounce fires. It looks up the type at that moment, so a type changed while
// waiting is the one refreshed, and the other modules stay as they were.
void AnalysisPanel::tick() {
    const AnalysisModule* m = module(type_);
    if (m && m->refresh) m->refresh(false);
}

void AnalysisPanel::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    // Makes up for the data batches that on_chunk_batch skipped while the panel was hidden.
    schedule_refresh();
}

}  // namespace kelvara::ui
