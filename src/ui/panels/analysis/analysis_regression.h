#pragma once
// The Regression module of the Analysis panel: edits the curve fits defined
// on the selected XY plot (the definitions belong to the plot), computes
// them through the regression engine (small passes inline, large ones on
// the global thread pool, superseded results dropped), lists their results
// and hands the fitted curves to the plot to draw.
#include "processing/analysis/engine_pass.h"
#include "processing/analysis/regression/regression_engine.h"
#include "ui/panels/analysis/analysis_xy_source.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvara::ui {

class RegressionView : public QWidget {
    Q_OBJECT
public:
    // A pass over fewer paired samples in all runs inline on the UI thread.
    static constexpr std::size_t ASYNC_SAMPLE_THRESHOLD = 50000;
    inline static const QString NO_TARGET_TEXT = QStringLiteral(
        "Regression is measured on XY plots.\n\nSelect an XY plot instrument to fit one of its variables against "
        "another.");

    using Solver = std::function<analysis::RegressionEngine::Results(const analysis::RegressionRequest&)>;

    explicit RegressionView(QWidget* parent = nullptr);
    ~RegressionView() override;

    // Whether the widget can hand out pairs of its members (an XY plot).
    static bool supports(QWidget* widget);
    void set_target(QWidget* widget);
    void refresh(bool force_sync = false);
    // The samples under the plot were replaced wholesale.
    void invalidate() { engine_.reset(); }

    // Replaces the solve run on the pool and inline (tests slow it down).
    void set_solver(Solver solver) { solver_ = std::move(solver); }
    bool in_flight() const { return in_flight_; }
    QWidget* target() const { return target_.data(); }
    const analysis::RegressionEngine& engine() const { return engine_; }

    QStackedWidget* stack() const { return stack_; }
    QTreeWidget* fits_table() const { return fits_; }
    QTreeWidget* results_table() const { return results_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* remove_button() const { return remove_; }
    // The drop-down list of a fits-table cell (column 1 to 4), or null.
    QComboBox* cell_list(int row, int column) const;

signals:
    void refresh_requested();

private slots:
    void on_regressions_changed();
    void on_view_range_changed();

private:
    analysis::RegressionConfig* config() const;
    const std::vector<analysis::AnalysisSignal>& members();
    void rebuild_fits_table();
    void add_row(const analysis::RegressionFit& fit);
    void write_field(const QString& fit_id, const analysis::FitChanges& changes);
    void add_fit();
    void remove_selected();
    void handle_results(const analysis::RegressionRequest& request, const analysis::RegressionEngine::Results& results);
    void apply_results(const std::vector<analysis::RegressionFit>& fits);
    void render_results(const std::vector<analysis::RegressionFit>& fits);
    void push_curves();
    analysis::RegressionEngine::Results solve(const analysis::RegressionRequest& request) const;

    QPointer<QWidget> target_;
    std::shared_ptr<XYPlotAnalysisSource> source_;
    analysis::RegressionEngine engine_;
    std::vector<analysis::AnalysisSignal> members_;
    bool updating_ = false;
    bool in_flight_ = false;
    Solver solver_;
    std::shared_ptr<analysis::detail::ResultMailbox> mailbox_;
    std::vector<QMetaObject::Connection> links_;

    QStackedWidget* stack_ = nullptr;
    QTreeWidget* fits_ = nullptr;
    QTreeWidget* results_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
};

}  // namespace kelvara::ui
