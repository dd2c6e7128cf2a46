// Assembly of the main window: commands and menus, the frame, the toolbars,
// the view area with the first dashboard and plot, the side panels, the
// status bar and the default state that Reset Layout returns to.
#include <QDockWidget>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>

#include "shared/program/log.h"
#include "ui/chrome/action_registry.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/cursor_toolbar.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/widgets/instrument_kinds.h"
#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/instruments/analysis_link.h"
#include "ui/main_window/elf_variables/calc_commands.h"
#include "ui/main_window/instruments/explorer_link.h"
#include "ui/main_window/help/help_commands.h"
#include "ui/main_window/instruments/instrument_configure.h"
#include "ui/main_window/instruments/instrument_sync.h"
#include "ui/main_window/instruments/instrument_toolbar.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/instruments/plot_looks.h"
#include "ui/main_window/elf_variables/registry_link.h"
#include "ui/main_window/view/start_focus.h"
#include "ui/main_window/instruments/table_edits.h"
#include "ui/main_window/elf_variables/variable_commands.h"
#include "ui/main_window/view/view_modes.h"
#include "ui/main_window/view/window_status.h"
#include "ui/common/modal_seams.h"
#include "ui/panels/analysis/analysis_panel.h"
#include "ui/panels/variables/channel_browser.h"
#include "ui/panels/log/log_panel.h"
#include "ui/panels/variables/variable_registry.h"
#include "ui/panels/explorer/workspace_explorer.h"
#include "ui/theme/theme_manager.h"
#include "ui/chrome/window_chrome.h"

namespace kelvara::ui {

namespace {

// Builds the window in one pass: build_ui makes the command registry and the document first, then
// the chrome and menu bar, the toolbars, the view area, the side panels, the editing parts, and
// last the layout and the acquisition controls. Later parts take references to earlier ones, so
// the order of the steps matters. Where a callback needs a part that is made later, it captures
// the window and reads the member when it runs. The PANELS table drives build_panels, and the
// docks collected in panels_ go to PanelLayout, which places them and takes the default state.
struct PanelSpec {
    const char* title;
    // Used twice in build_panels: as the key that picks the panel's class and as the dock's
    // objectName, which is how QMainWindow recognises a dock when it saves or restores its state.
    // Renaming one means changing the matching comparison there as well.
    const char* object_name;
};
// Menu order of the side panels.
constexpr PanelSpec PANELS[] = {
    {"ELF Symbols", "elf_symbols_dock"},
    {"Workspace Explorer", "workspace_explorer_dock"},
    {"Variables", "variables_dock"},
    {"Analysis", "analysis_dock"},
    {"Log", "log_dock"},
};

// A side panel around `body`; a named, empty one when no body is built yet.
QDockWidget* make_panel(const PanelSpec& spec, QWidget* parent, QWidget* body = nullptr) {
    auto* dock = new QDockWidget(QString::fromUtf8(spec.title), parent);
    if (!body) {
        body = new QWidget(dock);
        // The placeholder gets a name of its own derived from the dock's, so the two stay apart in
        // a lookup by name: "analysis_dock" gives "analysis_dock_body".
        body->setObjectName(QString::fromLatin1(spec.object_name) + QStringLiteral("_body"));
    }
    dock->setWidget(body);
    return dock;
}

}  // namespace

// Must run once, and in this order. The registry comes first because the document, the status and
// the parts all register with it, and the panels come before RegistryLink and the other parts that
// hold references to them.
void MainWindow::build_ui() {
    actions_ = std::make_unique<ActionRegistry>(this);
    WorkspaceDocumentHost& host = *this;
    const WorkspaceDocumentSeams& files = seams_;
    document_ = std::make_unique<WorkspaceDocument>(host, *actions_, config_, files);
    // The lookup runs on each call instead of keeping a widget pointer, so an instrument that has
    // since been deleted gives null and not a stale address.
    sync_ = std::make_unique<InstrumentSync>([this](const std::string& id) -> QWidget* {
        const View* view = model_->instrument(id);
        return view ? view->widget.data() : nullptr;
    });
    // Made before the other commands are registered: the capture parts'
    // commands keep their place in the Capture and Instrument menus.
    captures_ = std::make_unique<CaptureLink>(*this, session_, seams_.review);
    WindowStatusSources sources;
    // The three sources are asked when the status needs them, so they follow a later change of
    // workspace or capture. They go through document_ and captures_, which both exist by this
    // point.
    sources.workspace_path = [this] { return document_->path(); };
    sources.reviewed_paths = [this] { return captures_->review().reviewed_paths(); };
    sources.session_capture = [this] { return session_.last_capture_path(); };
    status_ = new WindowStatus(*this, std::move(sources));
    register_actions();
    (new HelpCommands(*this))->attach_commands(*actions_);
    document_->attach_commands(*actions_);
    captures_->attach_commands(*actions_);
    const MainWindowChrome chrome = install_main_window_chrome(this);
    menu_bar_ = chrome.menu_bar;
    title_bar_ = chrome.title_bar;
    resizer_ = chrome.resizer;
    actions_->build_menus(menu_bar_);

    build_toolbars();

    view_area_ = new ViewArea();  // a parentless main window, made a child by setCentralWidget
    view_area_->setObjectName(QStringLiteral("view_area"));
    // Only the starting value: a later change in Preferences reaches the view area through the
    // set_hover_delay step bound in register_actions.
    view_area_->set_hover_delay_ms(app_settings::dashboard_hover_ms());
    setCentralWidget(view_area_);
    connect(view_area_, &ViewArea::layout_changed, document_.get(), &WorkspaceDocument::schedule_layout_check);

    build_panels();
    registry_link_ = new RegistryLink(*model_, *symbol_panel_, *variables_panel_, *actions_, *this, this);
    elf_ = std::make_unique<ElfLink>(*this, *registry_link_, *actions_, config_);
    build_parts();

    const Dashboard& first = new_dashboard(QStringLiteral("Dashboard 1"));
    new_instrument(kind_text(default_instrument_kind()), QStringLiteral("Plot 1"), first.id);
    // Made after the first dashboard and plot, so the first push_model already has both in the
    // model.
    explorer_ = new ExplorerLink(*this, *explorer_panel_);
    explorer_->push_model();

    PanelLayoutSteps layout;
    layout.before_reset = [this] {
        // view_modes_ is made near the end of build_ui, after the layout has placed the panels and
        // taken its default state. The test lets these two steps do nothing until then.
        if (view_modes_) view_modes_->before_layout_reset();
    };
    layout.dashboard_activated = [this](const QString& id) { dashboard_commands_->on_dashboard_activated(id); };
    layout.after_reset = [this] {
        if (view_modes_) view_modes_->layout_restored();
    };
    layout_ = new PanelLayout(*this, *view_area_, panels_, *model_, std::move(layout), this);
    layout_->place_panels();
    sync_registry_state();
    build_data_menus();
    document_->build_recent_menu();
    // The panels are placed and the first dashboard and plot exist by now, so all of them belong
    // to the state that is recorded here.
    layout_->take_default_state();
    status_->build();
    build_acquisition_controls();
    acquisition_->set_running(false);
    attach_analysis_panel(*this);
    // One rule shared by ViewModes and StartFocus, each holding its own copy. It looks up the
    // selected instrument when it is called, so it follows the selection, and passes null when
    // nothing is selected.
    const auto focus_rule = [this] {
        InstrumentWidget* selected = instrument_toolbar_->selected_widget();
        return start_focus_target(symbol_panel_->filter_edit(), selected ? selected->widget() : nullptr);
    };
    view_modes_ = new ViewModes(*this, focus_rule);
    new StartFocus(*this, focus_rule);
}

// The parts that edit the dashboards and instruments, over the model.
void MainWindow::build_parts() {
    // Each part takes the ones before it by reference: the moves need the commands, and the
    // dashboard commands need both. Reordering these lines would dereference a pointer that is not
    // set yet.
    members_ = new InstrumentMembers(*model_, *this, this);
    instrument_commands_ =
        new InstrumentCommands(*model_, *view_area_, *sync_, *this, seams_.review.instrument_widget, this);
    instrument_moves_ = new InstrumentMoves(*model_, *view_area_, *instrument_commands_, *this, this);
    dashboard_commands_ =
        new DashboardCommands(*model_, *view_area_, *instrument_commands_, *instrument_moves_, *this, this);
    configure_ = new InstrumentConfigure(*model_, *this, this);
    TableEditsSteps edits;
    // acquisition_ is read when an edit is made, not here: build_ui sets up the acquisition
    // controls only after this function has returned.
    edits.active_probe = [this] { return acquisition_->active_probe_id(); };
    edits.write_value = [this](int probe, const Channel& channel, const std::string& text, const std::string& base) {
        session_.write_channel_value(probe, channel, text, base);
    };
    edits.constant_changed = [this](const std::string& id) { variable_commands().constant_changed(id); };
    table_edits_ = new TableEdits(*model_, *this, std::move(edits), this);
    plot_looks_ = new PlotLooks(*model_, *this, seams_.pointer_pos, this);
    dashboard_commands_->attach_commands(*actions_);
    configure_->attach_commands(*actions_);
    plot_looks_->attach_commands(*actions_);
    registry_link_->attach_commands(*actions_);
    variable_commands().attach_commands(*actions_);
    // Passes a callback and not a list, so a command works on the rows selected in the Variables
    // panel at the moment it asks.
    calc_commands().attach_commands(*actions_, [this] { return variables_panel_->selected_ids(); });
}

// The three panels that other parts address directly are made first and kept in members; the loop
// then makes the other two and collects all of them in table order. So variables_panel_ is made
// second but becomes the third entry of panels_, as in PANELS.
void MainWindow::build_panels() {
    symbol_panel_ = new ChannelBrowserPanel(view_area_);
    variables_panel_ = new VariableRegistryPanel(view_area_);
    explorer_panel_ = new WorkspaceExplorerPanel(view_area_);
    for (const PanelSpec& spec : PANELS) {
        const std::string_view name = spec.object_name;
        // The names are compared as string_view, by content and not by pointer. A row added to
        // PANELS without a branch here falls through to make_panel and gets the empty, named body.
        QDockWidget* dock = name == "elf_symbols_dock"          ? symbol_panel_
                            : name == "variables_dock"          ? variables_panel_
                            : name == "workspace_explorer_dock" ? explorer_panel_
                            : name == "analysis_dock"           ? new AnalysisPanel(view_area_, &session_.bus())
                            : name == "log_dock" ? make_panel(spec, view_area_, new LogWidget(session_.bus()))
                                                 : make_panel(spec, view_area_);
        dock->setObjectName(QString::fromLatin1(spec.object_name));
        panels_.push_back(dock);
    }
    for (QDockWidget* dock : panels_) {
        apply_dock_border(dock);
        // The one-tab bar's minimise button and menu hand the panel to its edge rail.
        apply_dock_tab_title(dock, [this](QDockWidget* panel) {
            // The tab title is set up before ViewModes exists, so the member is tested when the
            // button is used.
            if (view_modes_) view_modes_->minimize_panel(panel);
        });
        make_shrinkable(dock);
        // Clears the floatable bit alone and keeps the dock's other features, so a panel can't be
        // torn off into a window of its own.
        dock->setFeatures(dock->features() & ~QDockWidget::DockWidgetFloatable);
    }
    registry_ = session_.ensure_registry(0);
    // The panel gets a plain pointer while registry_ keeps its hold on the registry. Whenever
    // registry_ is replaced, the panel has to be given the new pointer, as registry_attached does.
    variables_panel_->set_registry(registry_.get());
}

// A tabbed dock can only be raised once its tab bar exists, which the docking
// layout creates when it is first laid out: the first show raises the default
// tabs again and takes the default state from there.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_once_) return;
    // Qt sends a show event each time a hidden window is shown again. The flag is set before
    // first_shown, so a show event that arrives during that call returns above and the default
    // state is taken once.
    shown_once_ = true;
    layout_->first_shown();
}

}  // namespace kelvara::ui
