#pragma once
// The Workspace Explorer's link to the main window: pushes the window's
// dashboards and instruments as a snapshot, the focus pair and the
// dependency counts, and connects every intent of the panel to the command
// the window's menus run for it (the batch delete and activation live here).
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace kelvara::ui {

class DashboardModel;
class MainWindow;
class WorkspaceExplorerPanel;

class ExplorerLink : public QObject {
public:
    ExplorerLink(MainWindow& window, WorkspaceExplorerPanel& panel);

    // The whole hierarchy (a rebuild only when its structure changed).
    void push_model();
    // Only the bold focus marks.
    void push_focus();
    // The counts of the window's last dependency report.
    void push_summary();

    // Deletes the existing dashboards with their instruments and the
    // existing instruments outside them, after one question.
    void delete_items(const QStringList& dashboard_ids, const QStringList& instrument_ids);
    // Switches the dashboards (with their cascade), then the instruments of
    // active dashboards.
    void set_items_active(const QStringList& dashboard_ids, const QStringList& instrument_ids, bool active);

private:
    void connect_intents();
    std::pair<std::optional<QString>, std::optional<QString>> focus() const;
    // Select without raising anything.
    void select_dashboard(const QString& dashboard_id);
    void select_instrument(const QString& instrument_id);
    void go_to_dashboard(const QString& dashboard_id);
    void go_to_instrument(const QString& instrument_id);

    MainWindow& w_;
    DashboardModel& model_;
    WorkspaceExplorerPanel& panel_;
};

}  // namespace kelvara::ui
