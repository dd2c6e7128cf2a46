/*
 * Puts shared registry actions on a tool bar and switches them on or off by what the selected
 * instrument can do. The constructor adds the buttons, hangs the cursor option on the export
 * button and sets the first states. It connects nothing to the model, so sync_actions has to be
 * called again whenever the selection or the set of instruments changes.
 */
#include "ui/main_window/instruments/instrument_toolbar.h"

#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <utility>

#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/instruments/instrument_abilities.h"
#include "ui/model/dashboard_model.h"

namespace kelvara::ui {

namespace {

// The text each Instrument toolbar button shows in place of the command's
// words; text follows the palette when the colour scheme changes.
constexpr std::pair<const char*, const char*> INSTRUMENT_GLYPHS[] = {
    {cmd::VIEW_CONFIGURE, "\u2699"},
    {cmd::VIEW_STYLE, "\U0001F3A8"},
    {cmd::VIEW_ZOOM_FIT, "\u2922"},
    {cmd::VIEW_EXPORT_PNG, "\U0001F5AB"},
};

const QString INCLUDE_CURSOR_TIP = QStringLiteral(
    "Draw the cursor into the saved image — its line, the circled samples and the time/values it put in the "
    "legend — at the last place it was. The cursor follows the pointer, so it is gone by the time the pointer "
    "reaches this button; without this the image shows the curves alone.");

}  // namespace

InstrumentToolbar::InstrumentToolbar(const DashboardModel& model, ActionRegistry& actions, QToolBar* bar,
                                     QObject* parent)
    : QObject(parent), model_(model), actions_(actions), bar_(bar) {
    for (const auto& [command, glyph] : INSTRUMENT_GLYPHS) {
        QAction* action = actions_.action(QLatin1String(command));
        // The bar creates the button when the action is added, so this comes before set_glyph and
        // the export menu, which both ask for that button.
        bar_->addAction(action);
        set_glyph(action, QString::fromUtf8(glyph));
    }
    // Export Image: a click exports, the arrow offers the cursor readout.
    QAction* export_png = actions_.action(QLatin1String(cmd::VIEW_EXPORT_PNG));
    // Without a QToolButton for the action there is no arrow to hang a menu on, and the option is
    // left out.
    if (auto* button = qobject_cast<QToolButton*>(bar_->widgetForAction(export_png))) {
        auto* menu = new QMenu(button);
        menu->setObjectName(QStringLiteral("export_image_menu"));
        menu->setToolTipsVisible(true);
        QAction* include = menu->addAction(QStringLiteral("Include cursor readout"));
        include->setObjectName(QStringLiteral("include_cursor_readout"));
        include->setCheckable(true);
        include->setToolTip(INCLUDE_CURSOR_TIP);
        // The check mark is read from the settings at each opening, so a change made elsewhere
        // shows. If that flips the mark, toggled fires and writes back the value just read, which
        // changes nothing.
        connect(menu, &QMenu::aboutToShow, include,
                [include] { include->setChecked(app_settings::export_include_cursor()); });
        connect(include, &QAction::toggled, include, [](bool on) { app_settings::set_export_include_cursor(on); });
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    sync_actions();
}

// The button shows the glyph (the action's icon text) while the menu and the
// shortcut sheet keep the worded text.
void InstrumentToolbar::set_glyph(QAction* action, const QString& glyph) {
    action->setIconText(glyph);
    if (QWidget* button = bar_->widgetForAction(action)) button->setToolTip(action->toolTip());
}

InstrumentWidget* InstrumentToolbar::selected_widget() const {
    // Null covers both an empty selection and a selected view whose widget is no instrument.
    const View* view = model_.selected_instrument();
    return view ? instrument_widget_of(view->widget) : nullptr;
}

void InstrumentToolbar::sync_actions() {
    const bool any_image = any_image_export();
    // A null widget is passed on too, so the commands also get their states when nothing is
    // selected.
    for (const auto& [command, enabled] : instrument_command_states(abilities_of(selected_widget()), any_image))
        actions_.set_enabled(command, enabled);
}

bool InstrumentToolbar::any_image_export() const {
    for (const auto& [id, view] : model_.instruments()) {
        // A view can be in the model without a widget; such a view cannot export and is passed
        // over.
        InstrumentWidget* widget = view.widget ? instrument_widget_of(view.widget) : nullptr;
        if (widget && capability<ImageExport>(*widget)) return true;
    }
    return false;
}

}  // namespace kelvara::ui
