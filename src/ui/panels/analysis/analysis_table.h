#pragma once
// The statistics table: one row per signal of the analysed time plot and the
// user's arrangement of measurement columns. A pure view: the statistics
// pass hands it rows, enabled ids, states, measurements, cursor values, the
// unavailable set and the plot's overlay configuration; the table reports the
// user's intents through its four signals. The header's sections can be
// dragged and have their own menu; the column arrangement is owned by the
// ColumnConfig, never by the header's visual order.
#include <QTreeWidget>
#include <QWidget>
#include <functional>

#include "processing/analysis/statistics/column_config.h"
#include "ui/panels/analysis/analysis_statistics.h"

class QLabel;
class QMenu;

namespace kelvara::ui {

class StatisticsTab : public QWidget, public StatisticsView {
    Q_OBJECT
public:
    inline static const QString ANALYZE_TOOLTIP =
        QStringLiteral("Include this signal in the analysis (independent of its visibility on the plot)");

    explicit StatisticsTab(const analysis::ColumnConfig& config = analysis::ColumnConfig::defaults(),
                           QWidget* parent = nullptr);

    QLabel* count_label() const { return count_label_; }
    QTreeWidget* tree() const { return tree_; }
    const analysis::ColumnConfig& column_config() const { return config_; }

    void set_signals(const std::vector<analysis::AnalysisSignal>& rows, const std::set<std::string>& enabled) override;
    void set_enabled(const std::set<std::string>& enabled) override;
    void set_statuses(const DependencyStates& states) override;
    void set_unavailable(const std::set<std::string>& ids) override;
    void set_measurements(const StatisticsMeasurements& measurements) override;
    void set_cursor_values(const CursorValues& values) override;
    void set_overlays(const OverlayConfigs& overlays) override;
    void set_filter(const QString& text);

    const std::set<std::string>& enabled() const { return enabled_; }
    // The shown column of a key; -1 when hidden or unknown.
    int column_of(std::string_view key) const;
    // The row of a channel id, or null.
    QTreeWidgetItem* row_of(const std::string& channel_id) const;

    // The menus as the user gets them (built fresh; the caller owns them).
    QMenu* make_header_menu(int logical_index);
    QMenu* make_row_menu(const QStringList& channel_ids);
    // The rows a row action at `row` applies to (null: empty space).
    QStringList chosen_rows(QTreeWidgetItem* row) const;

    // Column arrangement edits, as the header menu makes them.
    void set_column_visible(const std::string& key, bool shown);
    void move_column(const std::string& key, int offset);
    // Opens the overlay style dialog for the rows.
    void open_overlay_style(const QStringList& channel_ids);

signals:
    void enabled_changed(const QString& channel_id, bool enabled);
    void columns_changed();
    void overlay_toggled(const QStringList& channel_ids, const QString& kind_value, bool visible);
    void overlay_styles_changed(const QStringList& channel_ids, const kelvara::ui::OverlayStyles& styles);

private:
    void build_columns();
    void build_rows();
    void write_statuses();
    void write_values();
    void write_overlay_marks();
    // Writes a value cell's number in as many digits as its column shows.
    void fit_number(QTreeWidgetItem* item, int column);
    void refit_column(int column);
    void apply_filter();
    void update_count();
    void on_item_changed(QTreeWidgetItem* item, int column);
    void on_section_moved(int logical, int old_visual, int new_visual);
    void on_theme_changed();
    void settle_sections();
    std::vector<std::string> visual_keys() const;
    QString label_of(const std::string& channel_id) const;
    const QIcon& overlay_icon();

    analysis::ColumnConfig config_;
    std::vector<std::string> keys_;  // the shown columns
    QTreeWidget* tree_ = nullptr;
    QLabel* count_label_ = nullptr;
    std::vector<analysis::AnalysisSignal> signals_;
    std::set<std::string> enabled_;
    StatisticsMeasurements measurements_;
    CursorValues cursor_values_;
    DependencyStates states_;
    std::set<std::string> unavailable_;
    OverlayConfigs overlays_;
    QString filter_;
    bool updating_ = false;
    bool reordering_ = false;
    std::optional<QIcon> overlay_icon_;
};

}  // namespace kelvara::ui
