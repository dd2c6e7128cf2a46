#pragma once
// The Instrument toolbar: Configure, Style, Zoom to Fit and Export Image as
// glyph buttons (Export Image with its cursor-readout option), enabled by
// what the selected instrument's widget can do.
#include <QObject>

class QAction;
class QString;
class QToolBar;

namespace kelvara::ui {

class ActionRegistry;
class DashboardModel;
class InstrumentWidget;

class InstrumentToolbar : public QObject {
public:
    // Fills `bar` with the instrument commands of `actions`.
    InstrumentToolbar(const DashboardModel& model, ActionRegistry& actions, QToolBar* bar, QObject* parent);

    // Enables the instrument commands from the selected instrument.
    void sync_actions();
    // The selected instrument's widget, or null.
    InstrumentWidget* selected_widget() const;

private:
    // The button shows the glyph (the action's icon text) while the menu and
    // the shortcut sheet keep the worded text.
    void set_glyph(QAction* action, const QString& glyph);
    // Whether any instrument can save an image: the export goes to the
    // instrument under the pointer, which need not be the selected one.
    bool any_image_export() const;

    const DashboardModel& model_;
    ActionRegistry& actions_;
    QToolBar* bar_;
};

}  // namespace kelvara::ui
