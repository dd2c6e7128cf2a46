/*
 * Measures the enabled signals of one time plot and sends the results to a table view and back to
 * the plot as overlays. refresh() is the main path: it compares the scope's signal list with the
 * last one, updates the view, and has the engine collect what needs computing. A request goes
 * through the pass and comes back in deliver(), while an empty one is answered by lookup; both end
 * in show(), so table and plot get the same measurements. A new target or range supersedes a
 * running request. Switched-off signals are kept per instrument id and so outlive a change of
 * target.
 */
#include "ui/panels/analysis/analysis_statistics.h"

#include <algorithm>
#include <exception>

#include "shared/program/log.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"

namespace kelvara::ui {

using analysis::AnalysisRange;
using analysis::OverlayKind;

namespace {
const auto log = kelvara::log::get_logger("ui.panels.analysis");
}  // namespace

// Only a reference to the view is kept, so the view must outlive this object. schedule_refresh may
// be empty; it is tested before each call. pass_ is built from engine_, which therefore has to
// stay declared before it in the class.
StatisticsPass::StatisticsPass(StatisticsView& view, std::function<void()> schedule_refresh, QObject* parent)
    : QObject(parent),
      view_(view),
      schedule_refresh_(std::move(schedule_refresh)),
      pass_(engine_, "Statistics computation failed", log, ASYNC_SAMPLE_THRESHOLD) {}

StatisticsPass::~StatisticsPass() = default;

void StatisticsPass::set_target(const QString& instrument_id, QWidget* widget) {
    // target_ is a QPointer, so a plot destroyed in the meantime reads as null and is skipped.
    // Setting the same widget again leaves its overlays drawn.
    if (auto* old = qobject_cast<AnalogPlotWidget*>(target_.data()); old && old != widget) {
        old->clear_statistics_overlays();
    }
    target_ = widget;
    target_id_ = widget ? instrument_id : QString();
    source_ = has_analysis_series(widget) ? PlotAnalysisSource::over(widget) : nullptr;
    scope_ = scope_.bound_to(source_);
    // A result still computing belongs to the old target.
    engine_.supersede();
    // With the list emptied, the next refresh() that finds signals sees a difference and sends
    // rows, statuses and overlays again, even if the new plot has the same channel ids.
    signals_.clear();
    enabled_snapshot_.clear();
    // Reset directly and not through set_window(), so window_changed is not emitted here but when
    // a later refresh() sets the window.
    window_bounds_.reset();
    push_overlay_state();
}

void StatisticsPass::set_range(AnalysisRange kind) {
    if (kind == scope_.kind()) return;
    scope_ = scope_.with_kind(kind);
    // A result still computing describes the old range.
    engine_.supersede();
}

std::set<std::string> StatisticsPass::disabled(const QString& instrument_id) const {
    const auto it = disabled_.find(instrument_id);
    return it == disabled_.end() ? std::set<std::string>{} : it->second;
}

// Keeps the order of signals_, the list taken by the last refresh(). Ids switched off for this
// instrument but not listed at the moment simply have no effect.
std::vector<std::string> StatisticsPass::enabled_ids() const {
    const std::set<std::string> off = disabled(target_id_);
    std::vector<std::string> out;
    for (const auto& signal : signals_) {
        if (!off.contains(signal.channel_id)) out.push_back(signal.channel_id);
    }
    return out;
}

std::set<std::string> StatisticsPass::enabled_set() const {
    const auto ids = enabled_ids();
    return {ids.begin(), ids.end()};
}

analysis::StatisticsVisualizationConfig* StatisticsPass::overlay_config() const {
    auto* plot = qobject_cast<AnalogPlotWidget*>(target_.data());
    return plot ? &plot->overlay_config() : nullptr;
}

// Picks the ids with at least one visible overlay that is a curve. The break stops at the first
// match, so a signal with two visible curve kinds is still listed once.
std::vector<std::string> StatisticsPass::curve_ids(const std::vector<std::string>& ids) const {
    std::vector<std::string> out;
    const auto* config = overlay_config();
    if (!config) return out;
    for (const auto& id : ids) {
        for (OverlayKind kind : analysis::ALL_OVERLAY_KINDS) {
            if (analysis::kind_is_curve(kind) && config->is_visible(id, kind)) {
                out.push_back(id);
                break;
            }
        }
    }
    return out;
}

void StatisticsPass::set_window(std::optional<analysis::TimeBounds> bounds) {
    window_bounds_ = bounds;
    emit window_changed();
}

void StatisticsPass::hand_to_plot(const StatisticsMeasurements& measurements) {
    auto* plot = qobject_cast<AnalogPlotWidget*>(target_.data());
    if (!plot) return;
    AnalogPlotWidget::OverlayMeasurements out;
    for (const auto& [id, m] : measurements) out.emplace(id, analysis::OverlayMeasurement(m));
    plot->show_statistics_overlays(out);
}

void StatisticsPass::show(const analysis::StatisticsEngine::Answer& answer) {
    StatisticsMeasurements measurements;
    for (const auto& [id, m] : answer) measurements.insert_or_assign(id, m);
    view_.set_measurements(measurements);
    hand_to_plot(measurements);
}

void StatisticsPass::refresh(bool force_sync) {
    if (!scope_.is_bound()) {
        signals_.clear();
        view_.set_signals({}, {});
        view_.set_measurements({});
        hand_to_plot({});
        set_window(std::nullopt);
        return;
    }
    // At most one computation in flight; the next tick tries again. Checked
    // before collecting: a collect would supersede the running request.
    if (pass_.in_flight() && !force_sync) {
        if (schedule_refresh_) schedule_refresh_();
        return;
    }
    std::vector<analysis::AnalysisSignal> listed = scope_.signal_list();
    const std::set<std::string> off = disabled(target_id_);
    std::set<std::string> enabled;
    for (const auto& s : listed) {
        if (!off.contains(s.channel_id)) enabled.insert(s.channel_id);
    }
    // New rows replace the view's whole content, so statuses and overlays are sent after them. If
    // only the enabled set differs, the lighter set_enabled() is enough.
    if (listed != signals_) {
        signals_ = std::move(listed);
        view_.set_signals(signals_, enabled);
        view_.set_statuses(states_);
        push_overlay_state();
    } else if (enabled != enabled_snapshot_) {
        view_.set_enabled(enabled);
    }
    enabled_snapshot_ = enabled;

    // enabled_ids() reads signals_, so it has to come after the list has been updated above.
    const std::vector<std::string> ids = enabled_ids();
    // Sent before the availability check, so the cursor columns are filled even when the range
    // cannot be measured.
    push_cursor_values();
    if (!scope_.is_available()) {
        set_window(std::nullopt);
        view_.set_measurements({});
        hand_to_plot({});
        return;
    }
    set_window(ids.empty() ? std::nullopt : scope_.bounds(ids));

    analysis::StatisticsRequest request = engine_.collect(scope_, ids, curve_ids(ids));
    // Nothing needs computing, for example when no signal is enabled or the engine already holds
    // the results, so no pass is started.
    if (request.empty()) {
        last_mode_ = analysis::PassMode::Nothing;
        show(engine_.lookup(ids));
        return;
    }
    last_mode_ = pass_.submit(
        std::move(request),
        [this](const analysis::StatisticsRequest& req, const analysis::StatisticsEngine::Results& results) {
            deliver(req, results);
        },
        force_sync);
}

void StatisticsPass::deliver(const analysis::StatisticsRequest& request,
                             const analysis::StatisticsEngine::Results& results) {
    // The pass hands over only current requests; the ids are those measured now.
    show(engine_.apply(request, results, enabled_ids()));
}

// A cursor without a position, or a read that throws, leaves that half of the pair empty and the
// other signals go on. Without a source an empty map is sent, which clears the cursor columns.
void StatisticsPass::push_cursor_values() {
    CursorValues values;
    if (source_) {
        const analysis::CursorInterval interval = source_->cursor_interval();
        const auto read = [&](const std::string& id, std::optional<double> t) -> std::optional<double> {
            if (!t) return std::nullopt;
            try {
                return source_->value_at(id, *t);
            } catch (const std::exception& e) {
                log.debug(e, "cursor value of {} unavailable", id);
            } catch (...) {
                log.debug("cursor value of {} unavailable", id);
            }
            return std::nullopt;
        };
        for (const auto& id : enabled_ids())
            values.emplace(id, std::pair{read(id, interval.start), read(id, interval.end)});
    }
    view_.set_cursor_values(values);
}

void StatisticsPass::push_overlay_state() {
    OverlayConfigs overlays;
    if (const auto* config = overlay_config()) {
        for (const auto& signal : signals_) overlays.emplace(signal.channel_id, config->config_for(signal.channel_id));
    }
    view_.set_overlays(overlays);
}

void StatisticsPass::on_cursors_changed() {
    // A result still computing over the cursor range describes the old interval.
    if (scope_.kind() == AnalysisRange::Cursor) engine_.supersede();
    push_cursor_values();
}

void StatisticsPass::on_overlays_changed() {
    push_overlay_state();
    // Which overlays are visible decides what curve_ids() returns, so an overlay change can call
    // for a new computation.
    if (schedule_refresh_) schedule_refresh_();
}

void StatisticsPass::on_enabled_changed(const QString& channel_id, bool enabled) {
    auto& off = disabled_[target_id_];
    const std::string id = channel_id.toStdString();
    if (enabled) {
        off.erase(id);
    } else {
        off.insert(id);
        engine_.forget(id);
    }
    // The view is not told here: the scheduled refresh() finds the enabled set different from
    // enabled_snapshot_ and sends it.
    if (schedule_refresh_) schedule_refresh_();
}

void StatisticsPass::on_overlay_toggled(const QStringList& channel_ids, const QString& kind_value, bool visible) {
    auto* config = overlay_config();
    const auto kind = analysis::kind_from_value(kind_value.toStdString());
    // Text that matches no overlay kind is ignored, as is a toggle while the target is not an
    // analog plot.
    if (!config || !kind) return;
    std::vector<std::string> ids;
    for (const QString& id : channel_ids) ids.push_back(id.toStdString());
    config->set_visible_many(ids, *kind, visible);
}

void StatisticsPass::on_overlay_styles_changed(const QStringList& channel_ids, const OverlayStyles& styles) {
    auto* config = overlay_config();
    if (!config || styles.empty()) return;
    for (const QString& id : channel_ids) {
        for (const auto& [kind, style] : styles) config->set_style(id.toStdString(), kind, style);
    }
}

void StatisticsPass::set_dependency_states(const DependencyStates& states) {
    // Kept so that refresh() can send the statuses again after it has replaced the rows.
    states_ = states;
    view_.set_statuses(states_);
}

void StatisticsPass::set_unavailable(const std::set<std::string>& ids) { view_.set_unavailable(ids); }

}  // namespace kelvara::ui
