#pragma once
// ui/panels/analysis holds the Analysis dock (this header) and its modules:
// statistics with its table, regression, peaks and distribution, and the
// data sources they measure through.
//
// The "Analysis" dock: measures the instrument the user selected. It hosts
// the analysis modules, shows one at a time, and owns only what they share:
// the target, the analysis-type selector, the refresh pacing and the range
// header (Range selector, Window line, signal filter) of the Statistics
// module. The panel never tests an instrument's class: each module answers
// whether it can measure a widget.
#include <QDockWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "processing/analysis/analysis_type.h"
#include "ui/panels/analysis/analysis_refresh.h"
#include "ui/panels/analysis/analysis_statistics.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace kelvara {
class EventBus;
}

namespace kelvara::ui {

class StatisticsTab;

// One analysis type's module: a widget and what the panel asks of it.
struct AnalysisModule {
    analysis::AnalysisType analysis_type = analysis::AnalysisType::Statistics;
    QWidget* widget = nullptr;
    std::function<bool(QWidget*)> supports;
    std::function<void(QWidget*)> set_target;
    // false from the panel's timer tick; true computes inline whatever the size.
    std::function<void(bool force_sync)> refresh;
    std::function<void()> invalidate;
    bool uses_range_header = false;
};

// The instrument the panel is pointed at.
struct AnalysisTarget {
    QString id;
    QString title;
    QWidget* widget = nullptr;
};

// What tests replace: the refresh timer and the held-button test.
struct AnalysisPanelSeams {
    std::function<std::unique_ptr<RefreshTimer>()> make_timer;
    std::function<bool()> buttons_held;
};

class AnalysisPanel : public QDockWidget {
    Q_OBJECT
public:
    static constexpr int REFRESH_DEBOUNCE_MS = RefreshDebounce::REFRESH_DEBOUNCE_MS;
    static constexpr int MIN_WIDTH = 220;
    inline static const QString NO_TARGET_TEXT = QStringLiteral("Select a plot to analyze");
    inline static const QString UNAVAILABLE_SUFFIX = QStringLiteral("  (unavailable)");

    explicit AnalysisPanel(QWidget* parent = nullptr, EventBus* bus = nullptr, AnalysisPanelSeams seams = {});
    ~AnalysisPanel() override;

    // Adds a module after those registered (the order decides which module
    // takes over a target the current one cannot measure).
    void register_module(AnalysisModule module);

    // Cheap and without effect for the current target (only its title is taken).
    void set_target(const std::optional<AnalysisTarget>& target);
    void schedule_refresh() { debounce_.schedule(); }
    // Every module drops its cached results, then a pass is scheduled.
    void invalidate();
    void set_dependency_states(const DependencyStates& states);
    void set_unavailable(const QSet<QString>& ids);
    // Selects the type as a user would, when it is listed.
    void set_analysis_type(analysis::AnalysisType type);

    analysis::AnalysisType analysis_type() const { return type_; }
    const QString& target_id() const { return target_id_; }
    QWidget* target_widget() const { return target_widget_.data(); }
    QComboBox* type_selector() const { return type_box_; }
    QComboBox* range_selector() const { return range_box_; }
    QLineEdit* filter_field() const { return filter_; }
    QLabel* target_label() const { return target_label_; }
    QLabel* window_label() const { return window_label_; }
    QStackedWidget* stack() const { return stack_; }
    StatisticsTab* statistics_tab() const { return table_; }
    StatisticsPass& statistics() { return *pass_; }
    RefreshDebounce& debounce() { return debounce_; }
    // The Window line's text for an instant, as it is written.
    QString format_instant(double seconds) const;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    // The target plot's signals (connected by name: only those it has).
    void on_x_range_changed();
    void on_cursors_changed();
    void on_overlays_changed();

private:
    const AnalysisModule* module(analysis::AnalysisType type) const;
    bool anyone_supports(QWidget* widget) const;
    void tick();
    void fill_type_selector();
    void update_type_entries();
    void update_range_entries();
    void show_type(analysis::AnalysisType type);
    void on_type_chosen(int index);
    void on_range_chosen(int index);
    void on_chunk_batch();
    void update_target_label();
    void redraw_window_line();
    void disconnect_target();
    void set_controls_enabled(bool enabled);

    std::vector<AnalysisModule> modules_;
    StatisticsTab* table_ = nullptr;
    std::unique_ptr<StatisticsPass> pass_;
    RefreshDebounce debounce_;
    analysis::AnalysisType type_ = analysis::AnalysisType::Statistics;
    QString target_id_;
    QString title_;
    QPointer<QWidget> target_widget_;
    std::vector<QMetaObject::Connection> target_links_;

    QComboBox* type_box_ = nullptr;
    QComboBox* range_box_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLabel* target_label_ = nullptr;
    QLabel* window_label_ = nullptr;
    QLabel* range_caption_ = nullptr;
    QLabel* window_caption_ = nullptr;
    QLabel* filter_caption_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    bool choosing_ = false;
};

}  // namespace kelvara::ui
