#include "ui/main_window/view/panel_layout.h"

#include <QDockWidget>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <algorithm>

#include "ui/chrome/menus.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/view_area.h"
#include "ui/main_window/view/panel_strip.h"
#include "ui/model/dashboard_model.h"

namespace kelvara::ui {

PanelLayout::PanelLayout(QMainWindow& window, ViewArea& view_area, const std::vector<QDockWidget*>& panels,
                         DashboardModel& model, PanelLayoutSteps steps, QObject* parent)
    : QObject(parent),
      window_(window),
      view_area_(view_area),
      panels_(panels),
      model_(model),
      steps_(std::move(steps)) {}

void PanelLayout::build_menu(QMenu& view_menu, QAction* reset) {
    view_menu.addSeparator();
    QMenu* panels = add_submenu(&view_menu, QStringLiteral("Panels"), "panels_menu");
    panels->addAction(reset);
    panels->addSeparator();
    plots_action_ = panels->addAction(QStringLiteral("Plots"));
    plots_action_->setObjectName(QStringLiteral("plots_visible_action"));
    plots_action_->setCheckable(true);
    plots_action_->setChecked(true);
    connect(plots_action_, &QAction::toggled, &view_area_, &ViewArea::set_views_visible);
    for (QDockWidget* panel : panels_) panels->addAction(panel->toggleViewAction());
    // The Log comes back at the height it had when it was last laid out,
    // which a restored layout or a dragged splitter may have left at a line
    // or two: once shown, it gets at least a height that reads.
    connect(panels_[4]->toggleViewAction(), &QAction::triggered, this, [this](bool shown) {
        if (shown) QTimer::singleShot(0, this, &PanelLayout::give_log_room);
    });
}

void PanelLayout::give_log_room() {
    QDockWidget* log_dock = panels_[4];
    if (!log_dock->isVisible() || log_dock->isFloating()) return;
    view_area_.layout()->activate();
    const int wanted = std::min(LOG_OPEN_HEIGHT, view_area_.height() / 3);
    if (log_dock->height() < wanted) view_area_.resizeDocks({log_dock}, {wanted}, Qt::Vertical);
}

void PanelLayout::take_default_state() { default_state_ = window_.saveState(); }

void PanelLayout::first_shown() {
    raise_default_panels();
    take_default_state();
}

void PanelLayout::place_panels() {
    QDockWidget* elf = panels_[0];
    QDockWidget* explorer = panels_[1];
    QDockWidget* variables = panels_[2];
    QDockWidget* analysis = panels_[3];
    QDockWidget* log_dock = panels_[4];
    // The dock tabified last is the one on top.
    view_area_.addDockWidget(Qt::LeftDockWidgetArea, explorer);
    view_area_.addDockWidget(Qt::LeftDockWidgetArea, elf);
    view_area_.tabifyDockWidget(explorer, elf);
    view_area_.addDockWidget(Qt::RightDockWidgetArea, analysis);
    view_area_.addDockWidget(Qt::RightDockWidgetArea, variables);
    view_area_.tabifyDockWidget(analysis, variables);
    view_area_.addDockWidget(Qt::BottomDockWidgetArea, log_dock);
    raise_default_panels();
}

void PanelLayout::raise_default_panels() {
    panels_[0]->raise();  // ELF Symbols over Workspace Explorer
    panels_[2]->raise();  // Variables over Analysis
}

// The default panel layout: the four browsing panels tabbed in the left
// column (ELF Symbols raised) at a width that shows their tab titles, every
// dashboard tabbed on the right with the active one raised, the Log hidden.
void PanelLayout::on_reset_layout() {
    steps_.before_reset();
    if (!default_state_.isEmpty()) window_.restoreState(default_state_);
    if (plots_action_) plots_action_->setChecked(true);
    view_area_.set_right_owns_corners(false);
    QDockWidget* elf = panels_[0];
    for (QDockWidget* dock : {panels_[1], panels_[2], panels_[3]}) {
        view_area_.addDockWidget(Qt::LeftDockWidgetArea, dock);
        view_area_.tabifyDockWidget(elf, dock);
    }
    for (QDockWidget* dock : panels_) dock->show();
    elf->raise();
    // Tabbing a dashboard in shows it, which makes it the active one: the
    // one to raise is the one active before.
    const std::optional<std::string> raised = model_.active_dashboard_id();
    DashboardDock* first = nullptr;
    for (const auto& [id, dashboard] : model_.dashboards()) {
        DashboardDock* dock = view_area_.dashboard_dock(QString::fromStdString(id));
        if (!dock) continue;
        if (!first) {
            first = dock;
            view_area_.addDockWidget(Qt::RightDockWidgetArea, dock);
        } else {
            view_area_.tabifyDockWidget(first, dock);
        }
    }
    if (raised) {
        if (DashboardDock* active = view_area_.dashboard_dock(QString::fromStdString(*raised))) active->raise();
        steps_.dashboard_activated(QString::fromStdString(*raised));
    }
    // The docking layout sizes only docks it has laid out: settle it first.
    view_area_.layout()->activate();
    // Both columns are sized: without a central widget the two areas share
    // the width by their own sizes.
    const int left = left_column_width();
    QList<QDockWidget*> columns{elf};
    QList<int> widths{left};
    if (first) {
        columns.append(first);
        widths.append(std::max(view_area_.width() - left, DEFAULT_LEFT_COLUMN));
    }
    view_area_.resizeDocks(columns, widths, Qt::Horizontal);
    panels_[4]->hide();
    view_area_.schedule_tab_title_sync();
    steps_.after_reset();
}

// The left column's first width: the default, widened to what its strip of
// panel tabs needs to show every title whole, up to a share of the view.
int PanelLayout::left_column_width() const {
    const int strip = panel_strip_width(view_area_, panels_[0]->windowTitle());
    const int most = static_cast<int>(view_area_.width() * LEFT_COLUMN_MAX_SHARE);
    return std::max(DEFAULT_LEFT_COLUMN, std::min(strip, most));
}

}  // namespace kelvara::ui
