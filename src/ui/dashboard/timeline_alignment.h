#pragma once
// Lines up the time areas of linked time-based instruments stacked in one
// dashboard: every linked instrument of the dashboard widens its time area's
// left margin to the widest natural margin among them; unlinked ones keep
// their own.
class QWidget;

namespace kelvara::ui {

// Recomputes and pushes the shared timeline origin of the dashboard that
// holds `widget` (a widget in no dashboard is alone: its own margin).
void realign_dashboard(QWidget* widget);

}  // namespace kelvara::ui
