/*
 * Connects the window's selection to the Analysis dock, which is looked up among the window's
 * panels on each call rather than stored. Attaching subscribes the dock to selection changes and
 * feeds it the current selection once; the other functions pass single requests on. In a window
 * without the dock they all do nothing.
 */
#include "ui/main_window/instruments/analysis_link.h"

#include "ui/main_window/main_window.h"
#include "ui/panels/analysis/analysis_panel.h"
#include "ui/panels/variables/variable_registry.h"

namespace kelvara::ui {

AnalysisPanel* analysis_panel_of(const MainWindow& window) {
    for (QDockWidget* dock : window.panels()) {
        if (auto* panel = qobject_cast<AnalysisPanel*>(dock)) return panel;
    }
    return nullptr;
}

void attach_analysis_panel(MainWindow& window) {
    AnalysisPanel* panel = analysis_panel_of(window);
    if (!panel) return;
    const auto follow = [&window, panel](const QString& instrument_id, QWidget* widget) {
        const View* view = window.instruments().find(instrument_id.toStdString());
        // The target needs both a live widget and a known instrument; if either is missing, the
        // dock is left without a target instead of keeping the last one.
        if (!widget || !view) {
            panel->set_target(std::nullopt);
            return;
        }
        panel->set_target(AnalysisTarget{instrument_id, QString::fromStdString(view->record.title), widget});
        // The same target may have changed under the panel (a variable dropped
        // on the selected instrument while nothing streams): one pass reads it.
        panel->schedule_refresh();
    };
    // The panel is the connection's context object, so Qt drops the connection when the panel is
    // destroyed and the captured pointer is not used after that.
    QObject::connect(&window, &MainWindow::analysis_target_changed, panel, follow);
    // The signal reports only later changes, so a selection made before attaching is handed over
    // here.
    const auto active = window.active_instrument_id();
    const View* view = active ? window.instruments().find(*active) : nullptr;
    if (view) follow(QString::fromStdString(view->record.id), view->widget.data());
}

void invalidate_analysis(const MainWindow& window) {
    if (AnalysisPanel* panel = analysis_panel_of(window)) panel->invalidate();
}

void refresh_analysis(const MainWindow& window) {
    if (AnalysisPanel* panel = analysis_panel_of(window)) panel->schedule_refresh();
}

void push_analysis_states(const MainWindow& window, const QSet<QString>& unavailable,
                          const QHash<QString, DependencyState>& states) {
    AnalysisPanel* panel = analysis_panel_of(window);
    if (!panel) return;
    panel->set_unavailable(unavailable);
    panel->set_dependency_states(states);
}

}  // namespace kelvara::ui
