#pragma once
// The Statistics module's orchestration: the statistics scope bound to the
// target time plot, which signals are measured, the statistics engine driven
// through one pass (collect on the UI thread, run inline or on the global
// thread pool, apply on the UI thread), and the results handed to the
// statistics table and to the plot, which draws the overlays configured on
// it. The table's overlay intents go into the plot's overlay configuration.
//
// Everything here runs on the UI thread; only the engine's computation runs
// on a pool thread, over private copies of the samples.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "processing/analysis/engine_pass.h"
#include "processing/analysis/scope.h"
#include "processing/analysis/statistics/engine.h"
#include "processing/analysis/statistics/overlays.h"
#include "ui/panels/analysis/analysis_plot_source.h"
#include "ui/panels/variables/variable_registry.h"

namespace kelvara::ui {

class AnalogPlotWidget;

using StatisticsMeasurements = std::unordered_map<std::string, analysis::SignalMeasurements>;
// Channel id -> (value at cursor A, value at cursor B), as drawn.
using CursorValues = std::unordered_map<std::string, std::pair<std::optional<double>, std::optional<double>>>;
using OverlayConfigs = std::unordered_map<std::string, analysis::SignalOverlayConfig>;
using DependencyStates = QHash<QString, DependencyState>;
using OverlayStyles = std::map<analysis::OverlayKind, analysis::OverlayStyle>;

// What the statistics table shows; the pass writes into it.
class StatisticsView {
public:
    virtual ~StatisticsView() = default;
    virtual void set_signals(const std::vector<analysis::AnalysisSignal>& rows,
                             const std::set<std::string>& enabled) = 0;
    virtual void set_enabled(const std::set<std::string>& enabled) = 0;
    virtual void set_statuses(const DependencyStates& states) = 0;
    virtual void set_unavailable(const std::set<std::string>& ids) = 0;
    virtual void set_measurements(const StatisticsMeasurements& measurements) = 0;
    virtual void set_cursor_values(const CursorValues& values) = 0;
    virtual void set_overlays(const OverlayConfigs& overlays) = 0;
};

class StatisticsPass : public QObject {
    Q_OBJECT
public:
    // Requests of this many samples or more run on the global thread pool.
    static constexpr std::size_t ASYNC_SAMPLE_THRESHOLD = analysis::POOL_THRESHOLD;

    // `schedule_refresh` asks the panel for a pass soon (its debounce).
    StatisticsPass(StatisticsView& view, std::function<void()> schedule_refresh, QObject* parent = nullptr);
    ~StatisticsPass() override;

    // A new target: the scope is rebound (to no source for a widget that is
    // not a time plot), the engine reset (a computation in flight is dropped
    // when it returns) and the signal list emptied; the old plot's overlays
    // are cleared.
    void set_target(const QString& instrument_id, QWidget* widget);
    // The range kind: the engine is reset (its values describe another window).
    void set_range(analysis::AnalysisRange kind);
    analysis::AnalysisRange range() const { return scope_.kind(); }
    const analysis::AnalysisScope& scope() const { return scope_; }
    // The scope's source, or null without a time-plot target.
    const PlotAnalysisSource* source() const { return source_.get(); }

    // One statistics pass; `force_sync` computes inline whatever the size.
    void refresh(bool force_sync);
    // The samples were replaced wholesale: every cached result goes.
    void invalidate() { engine_.reset(); }

    // The target plot's signals.
    void on_cursors_changed();
    void on_overlays_changed();
    // The table's intents.
    void on_enabled_changed(const QString& channel_id, bool enabled);
    void on_overlay_toggled(const QStringList& channel_ids, const QString& kind_value, bool visible);
    void on_overlay_styles_changed(const QStringList& channel_ids, const OverlayStyles& styles);

    void set_dependency_states(const DependencyStates& states);
    void set_unavailable(const std::set<std::string>& ids);
    // Pushes the current cursor values to the table.
    void push_cursor_values();
    // Pushes the target plot's overlay configuration to the table.
    void push_overlay_state();

    // Start and end of the last analysed window.
    const std::optional<analysis::TimeBounds>& window_bounds() const { return window_bounds_; }
    bool in_flight() const { return pass_.in_flight(); }
    const analysis::StatisticsEngine& engine() const { return engine_; }
    const std::vector<analysis::AnalysisSignal>& signal_list() const { return signals_; }
    // How the last collected request ran.
    analysis::PassMode last_mode() const { return last_mode_; }
    // The user's switched-off signals of an instrument ("" without a target).
    std::set<std::string> disabled(const QString& instrument_id) const;

signals:
    // The remembered window bounds may have changed (the panel redraws its
    // Window line).
    void window_changed();

private:
    std::vector<std::string> enabled_ids() const;
    std::set<std::string> enabled_set() const;
    std::vector<std::string> curve_ids(const std::vector<std::string>& ids) const;
    analysis::StatisticsVisualizationConfig* overlay_config() const;
    void deliver(const analysis::StatisticsRequest& request, const analysis::StatisticsEngine::Results& results);
    void show(const analysis::StatisticsEngine::Answer& answer);
    void hand_to_plot(const StatisticsMeasurements& measurements);
    void set_window(std::optional<analysis::TimeBounds> bounds);

    StatisticsView& view_;
    std::function<void()> schedule_refresh_;
    analysis::AnalysisScope scope_{analysis::AnalysisRange::Visible};
    std::shared_ptr<PlotAnalysisSource> source_;
    analysis::StatisticsEngine engine_;
    analysis::EnginePass<analysis::StatisticsEngine> pass_;
    QString target_id_;
    QPointer<QWidget> target_;
    std::vector<analysis::AnalysisSignal> signals_;
    std::map<QString, std::set<std::string>> disabled_;
    std::set<std::string> enabled_snapshot_;
    DependencyStates states_;
    std::optional<analysis::TimeBounds> window_bounds_;
    analysis::PassMode last_mode_ = analysis::PassMode::Nothing;
};

}  // namespace kelvara::ui
