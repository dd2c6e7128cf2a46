/*
 * Fills one text-only toolbar from left to right: the registry's commands, the rate box, the
 * refresh button and the probe picker. The order of the calls is the order on screen. The widgets
 * get the toolbar as parent, so Qt deletes them with the window and the returned struct holds
 * non-owning pointers.
 */
#include "ui/main_window/acquisition/acquisition_toolbar.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

#include "ui/chrome/action_registry.h"
#include "ui/main_window/command_ids.h"

namespace kelvara::ui {

QToolBar* add_text_toolbar(QMainWindow& window, const QString& title, const QString& object_name) {
    auto* bar = new QToolBar(title, &window);
    bar->setObjectName(object_name);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    window.addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

AcquisitionToolbar AcquisitionToolbar::build(QMainWindow& window, ActionRegistry& actions) {
    AcquisitionToolbar built;
    QToolBar* bar = add_text_toolbar(window, QStringLiteral("Acquisition"), QStringLiteral("acquisition_toolbar"));
    actions.build_toolbar(bar);

    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral(" Rate (Hz): "), bar));
    built.rate_box = new QSpinBox(bar);
    built.rate_box->setObjectName(QStringLiteral("rate_box"));
    // The range comes before the value: a new spin box ends at 99, and setValue(200) would be
    // clamped to that.
    built.rate_box->setRange(1, 5000);
    built.rate_box->setValue(200);
    bar->addWidget(built.rate_box);

    bar->addSeparator();
    QAction* refresh = actions.action(QLatin1String(cmd::ACQ_REFRESH_PROBES));
    bar->addAction(refresh);
    // The button exists only once addAction has made it. Its own style then replaces the text-only
    // style it took from the bar.
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(refresh)))
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addWidget(new QLabel(QStringLiteral(" Probe: "), bar));
    built.picker = new QComboBox(bar);
    built.picker->setObjectName(QStringLiteral("probe_picker"));
    built.picker->setMinimumWidth(PROBE_PICKER_MIN_WIDTH);
    built.picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    bar->addWidget(built.picker);
    return built;
}

}  // namespace kelvara::ui
