#pragma once
// ui/panels/explorer holds the Workspace Explorer dock (this header), its
// tree, row buttons, snapshot records and context menus.
//
// The Workspace Explorer dock: the workspace as a tree (a root row, one row
// per dashboard, one per instrument) with a live summary of counts above it.
// A pure view that emits intents: the window answers a structural change
// with set_model, a focus change with set_focus and a dependency
// recomputation with set_summary. A snapshot of unchanged structure updates
// the rows in place, so a toggle, a rename or a focus change never
// re-creates a row or a button.
#include "ui/panels/explorer/explorer_nodes.h"

#include <QDockWidget>
#include <QHash>
#include <QPixmap>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QTreeWidgetItem;

namespace kelvara::ui {

// What a row of the tree stands for (its item's kind data).
inline const QString EXPLORER_DASHBOARD_ROW = QStringLiteral("dashboard");
inline const QString EXPLORER_INSTRUMENT_ROW = QStringLiteral("instrument");

class ExplorerButton;
class ExplorerTree;

class WorkspaceExplorerPanel : public QDockWidget {
    Q_OBJECT
public:
    using VisibilityQuery = std::function<bool(const QString& id)>;
    static inline const QString SUMMARY_TOOLTIP = QStringLiteral(
        "Live workspace summary. 'Required Variables' are those referenced by an active instrument inside an "
        "active dashboard.");

    explicit WorkspaceExplorerPanel(QWidget* parent = nullptr);
    ~WorkspaceExplorerPanel() override;

    void set_model(const std::vector<DashboardNode>& dashboards, const std::optional<QString>& focused_dashboard_id,
                   const std::optional<QString>& focused_instrument_id);
    void set_focus(const std::optional<QString>& focused_dashboard_id,
                   const std::optional<QString>& focused_instrument_id);
    void set_summary(const ExplorerSummary& summary);
    void set_visibility_queries(VisibilityQuery dashboard_visible, VisibilityQuery instrument_visible);

    // The context menu for a viewport point; null when it would be empty.
    std::unique_ptr<QMenu> build_context_menu(const QPoint& viewport_pos);
    void expand_all();
    void collapse_all();

    // ---- for the tests and the window
    ExplorerTree* tree() const { return tree_; }
    QLabel* summary_label() const { return summary_; }
    QTreeWidgetItem* root_item() const;
    QTreeWidgetItem* find_item(const QString& node_type, const QString& id) const;
    ExplorerButton* state_button(const QTreeWidgetItem* item) const;
    ExplorerButton* link_button(const QTreeWidgetItem* item) const;

signals:
    void focus_dashboard_requested(const QString& dashboard_id);
    void focus_instrument_requested(const QString& instrument_id);
    void focus_dashboard_selected(const QString& dashboard_id);
    void focus_instrument_selected(const QString& instrument_id);
    void new_dashboard_requested();
    void rename_dashboard_requested(const QString& dashboard_id);
    void rename_dashboard_committed(const QString& dashboard_id, const QString& name);
    void duplicate_dashboard_requested(const QString& dashboard_id);
    void delete_dashboard_requested(const QString& dashboard_id);
    void set_dashboard_active_requested(const QString& dashboard_id, bool active);
    void set_dashboard_visible_requested(const QString& dashboard_id, bool visible);
    void activate_all_instruments_requested(const QString& dashboard_id);
    void dashboard_properties_requested(const QString& dashboard_id);
    void new_instrument_requested(const QString& dashboard_id, const QString& kind);
    void rename_instrument_requested(const QString& instrument_id);
    void rename_instrument_committed(const QString& instrument_id, const QString& title);
    void move_instrument_requested(const QString& instrument_id);
    void instrument_dropped(const QString& instrument_id, const QString& dashboard_id, const QString& before_id);
    void duplicate_instrument_requested(const QString& instrument_id);
    void delete_instrument_requested(const QString& instrument_id);
    void set_instrument_active_requested(const QString& instrument_id, bool active);
    void set_instrument_visible_requested(const QString& instrument_id, bool visible);
    void instrument_properties_requested(const QString& instrument_id);
    void set_instrument_time_sync_requested(const QString& instrument_id, bool linked);
    void delete_items_requested(const QStringList& dashboard_ids, const QStringList& instrument_ids);
    void duplicate_items_requested(const QStringList& dashboard_ids, const QStringList& instrument_ids);
    void set_items_active_requested(const QStringList& dashboard_ids, const QStringList& instrument_ids, bool active);
    // An instrument drag started in the tree has returned (a turn later).
    void instrument_drag_finished();

private:
    struct Pictures {
        QPixmap active, inactive, linked, unlinked;
    };
    void take_pictures();
    void rebuild(const std::vector<DashboardNode>& dashboards);
    void update_in_place(const std::vector<DashboardNode>& dashboards);
    void apply_bold();
    bool is_focused(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* add_dashboard_row(const DashboardNode& node);
    QTreeWidgetItem* add_instrument_row(QTreeWidgetItem* parent, const InstrumentNode& node);
    void set_state_cell(QTreeWidgetItem* item, bool active);
    void set_link_cell(QTreeWidgetItem* item, bool linked);
    void refresh_pictures();
    void on_button_pressed(const QString& node_type, const QString& id, bool shown);
    void on_current_changed(QTreeWidgetItem* current);
    void on_rename_committed(const QString& node_type, const QString& id, const QString& text);
    void show_context_menu(const QPoint& viewport_pos);
    void add_batch_entries(QMenu& menu, const QStringList& dashboards, const QStringList& instruments);
    void add_dashboard_entries(QMenu& menu, const QTreeWidgetItem* item);
    void add_instrument_entries(QMenu& menu, const QTreeWidgetItem* item);
    void add_fold_entries(QMenu& menu);

    ExplorerTree* tree_ = nullptr;
    QLabel* summary_ = nullptr;
    Pictures pictures_;
    QHash<QString, bool> folds_;  // dashboard id -> expanded
    std::optional<QString> focused_dashboard_;
    std::optional<QString> focused_instrument_;
    // A row made current has been announced and no focus has come back
    // since: the click that made it current announces nothing more.
    bool announced_ = false;
    std::optional<StructureSignature> signature_;
    VisibilityQuery dashboard_visible_;
    VisibilityQuery instrument_visible_;
};

}  // namespace kelvara::ui
