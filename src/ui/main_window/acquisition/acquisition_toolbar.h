#pragma once
// The Acquisition toolbar: the commands placed on the toolbar, the sample
// rate box, Refresh Probes as an icon and the probe picker. The acquisition
// control drives the picker and the rate box; the toolbar only builds them.
#include <QString>

class QComboBox;
class QMainWindow;
class QSpinBox;
class QToolBar;

namespace kelvara::ui {

class ActionRegistry;

// A toolbar of text-only buttons at the top of the window.
QToolBar* add_text_toolbar(QMainWindow& window, const QString& title, const QString& object_name);

struct AcquisitionToolbar {
    static constexpr int PROBE_PICKER_MIN_WIDTH = 220;

    // Builds the toolbar; the commands must be registered.
    static AcquisitionToolbar build(QMainWindow& window, ActionRegistry& actions);

    QComboBox* picker = nullptr;
    QSpinBox* rate_box = nullptr;
};

}  // namespace kelvara::ui
