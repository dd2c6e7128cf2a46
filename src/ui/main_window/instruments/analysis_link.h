#pragma once
// The Analysis dock in the window: it measures the selected instrument,
// follows the variables' states, and drops its results whenever the samples
// under it are replaced wholesale.
#include <QHash>
#include <QSet>
#include <QString>

namespace kelvara::ui {

class AnalysisPanel;
class MainWindow;
struct DependencyState;

// The window's Analysis dock, or null.
AnalysisPanel* analysis_panel_of(const MainWindow& window);
// Points the dock at the window's selection, now and at every change.
void attach_analysis_panel(MainWindow& window);
// The samples under the dock were replaced: every cached result goes.
void invalidate_analysis(const MainWindow& window);
// An instrument's variables changed: one pass soon reads them (the dock only
// re-reads its target when something asks it to).
void refresh_analysis(const MainWindow& window);
void push_analysis_states(const MainWindow& window, const QSet<QString>& unavailable,
                          const QHash<QString, DependencyState>& states);

}  // namespace kelvara::ui
