/*
 * Applies plot themes and runs picture commands on the instruments of the model. A command finds
 * its target by selection, by pointer position or by walking all instruments, asks the widget for
 * the needed capability and does nothing, or logs, when it is missing. Theme changes made by the
 * user mark the workspace modified, while a change of the application's colour scheme does not.
 * build_menu must run before the preset menu can be refreshed.
 */
#include "ui/main_window/instruments/plot_looks.h"

#include <QCursor>

#include "shared/program/log.h"
#include "ui/chrome/action_registry.h"
#include "ui/chrome/menus.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dialogs/configure/plot_style.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/instruments/instrument_commands.h"
#include "ui/model/dashboard_model.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_manager.h"

namespace kelvara::ui {

namespace {
const auto looks_log = kelvara::log::get_logger("ui.main_window");

// The one test for what counts as a plot here: the view exists, has a widget, and that widget
// offers PlotAppearance. Null stands for a failure at any of these steps.
PlotAppearance* plot_look(const View* view) {
    InstrumentWidget* widget = view && view->widget ? instrument_widget_of(view->widget) : nullptr;
    return widget ? capability<PlotAppearance>(*widget) : nullptr;
}
}  // namespace

PlotLooks::PlotLooks(DashboardModel& model, InstrumentCommandsHost& host, std::function<QPoint()> pointer_pos,
                     QObject* parent)
    : QObject(parent), model_(model), host_(host), pointer_pos_(std::move(pointer_pos)) {
    connect(&theme_manager(), &ThemeManager::theme_changed, this, &PlotLooks::on_app_theme_changed);
}

std::vector<std::string> PlotLooks::plot_instruments() const {
    std::vector<std::string> out;
    for (const auto& [id, view] : model_.instruments()) {
        if (plot_look(&view)) out.push_back(id);
    }
    return out;
}

std::vector<std::string> PlotLooks::apply_theme_to_all_plots(const PlotTheme& theme) {
    const std::vector<std::string> plots = plot_instruments();
    // The result needs no null check, since plot_instruments has just collected these ids with the
    // same test.
    for (const std::string& id : plots) plot_look(model_.instrument(id))->apply_theme(theme);
    return plots;
}

void PlotLooks::on_style_instrument() {
    const View* view = model_.selected_instrument();
    PlotAppearance* look = plot_look(view);
    if (!look) return;
    PlotStyleDialog dialog(look->theme(), store_, host_.dialog_parent(),
                           QStringLiteral("Plot Style \u2014 ") + QString::fromStdString(view->record.title), false,
                           false, current_theme().plot_theme(), look->follows_app_theme());
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    const PlotTheme chosen = dialog.theme();
    const bool follows = dialog.follows_scheme();
    // The follow choice goes to every plot along with the theme, unlike in the preset and default
    // style commands, which change the theme alone.
    if (dialog.apply_to_all()) {
        for (const std::string& id : apply_theme_to_all_plots(chosen))
            plot_look(model_.instrument(id))->set_follows_app_theme(follows);
    } else {
        look->apply_theme(chosen);
        look->set_follows_app_theme(follows);
    }
    // The default lives in the store and applies no theme to existing plots; only the branches
    // above do that.
    if (dialog.set_as_default()) store_.set_default_theme(chosen);
    host_.mark_modified();
}

void PlotLooks::on_configure_default_plot_style() {
    PlotStyleDialog dialog(store_.default_theme(), store_, host_.dialog_parent(), QStringLiteral("Default Plot Style"),
                           true, true);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    const PlotTheme chosen = dialog.theme();
    // Saving a new default alone does not mark the workspace modified, as the default is not part
    // of it.
    if (dialog.set_as_default()) store_.set_default_theme(chosen);
    // The plots keep following the scheme or not as they did; a workspace
    // without plots has nothing changed.
    if (dialog.apply_to_all() && !apply_theme_to_all_plots(chosen).empty()) host_.mark_modified();
}

void PlotLooks::on_apply_plot_preset(const QString& name) {
    // Looked up at the click: the menu may be older than the store.
    const auto presets = store_.all_presets();
    // The pointer refers into the local presets, which therefore has to live until the theme has
    // been applied. A name no longer in the store gives null and the click has no effect.
    const PlotTheme* preset = presets.find(name.toStdString());
    if (!preset) return;
    if (!apply_theme_to_all_plots(*preset).empty()) host_.mark_modified();
}

// The plots draw with the application palette of the moment; a new colour
// scheme repaints them, and re-themes those that follow it (a plot whose
// style the user pinned keeps its own).
void PlotLooks::on_app_theme_changed() {
    const PlotTheme scheme = current_theme().plot_theme();
    for (const auto& [id, view] : model_.instruments()) {
        if (!view.widget) continue;
        if (InstrumentWidget* instrument = instrument_widget_of(view.widget)) {
            // The loop does not test the follow flag itself; it offers the scheme to each plot,
            // and apply_app_theme is where a pinned style is respected.
            if (auto* look = capability<PlotAppearance>(*instrument)) look->apply_app_theme(scheme);
        }
        // Also reached for widgets without PlotAppearance, since they too may paint with the
        // palette. update() only schedules the repaint.
        view.widget->update();
    }
}

void PlotLooks::on_zoom_fit_instrument() {
    const View* view = model_.selected_instrument();
    if (!view || !view->widget) return;
    InstrumentWidget* widget = instrument_widget_of(view->widget);
    if (auto* zoom = widget ? capability<ZoomControl>(*widget) : nullptr) {
        zoom->zoom_to_fit();
        return;
    }
    // Reached when the widget is no instrument or lacks ZoomControl; a view without any widget has
    // returned silently before.
    looks_log.info("Instrument '{}' has nothing to fit", view->record.title);
}

std::optional<std::string> PlotLooks::instrument_under_pointer() const {
    const QPoint global = pointer_pos_ ? pointer_pos_() : QCursor::pos();
    for (const auto& [id, view] : model_.instruments()) {
        const QWidget* widget = view.widget.data();
        // A widget on a hidden tab keeps its geometry and could still contain the pointer, so only
        // visible ones are considered.
        if (!widget || !widget->isVisible()) continue;
        // The rectangle is in the widget's own coordinates, hence the mapping. For a 200 by 100
        // widget at global (100, 50), the pointer at (150, 80) maps to (50, 30) and is inside. The
        // first match in model order wins.
        if (widget->rect().contains(widget->mapFromGlobal(global))) return id;
    }
    return std::nullopt;
}

void PlotLooks::on_export_image() {
    // The instrument under the pointer first: the shortcut exports the plot
    // whose cursor readout the pointer is holding.
    std::optional<std::string> id = instrument_under_pointer();
    // The active instrument is used only when the pointer is over none. An instrument under the
    // pointer that cannot export is logged below, with no fallback to the active one.
    if (!id) id = model_.active_instrument_id();
    const View* view = id ? model_.instrument(*id) : nullptr;
    if (!view || !view->widget) return;
    InstrumentWidget* widget = instrument_widget_of(view->widget);
    if (auto* image = widget ? capability<ImageExport>(*widget) : nullptr) {
        image->save_image();
        return;
    }
    looks_log.info("Instrument '{}' has no image export", view->record.title);
}

void PlotLooks::build_menu(QMenu& view_menu, QAction* default_style) {
    // Stored before the first refresh, which adds this action to the menu.
    default_style_ = default_style;
    plot_style_menu_ = add_submenu(&view_menu, QStringLiteral("Plot Style"), "plot_style_menu");
    connect(plot_style_menu_, &QMenu::aboutToShow, this, &PlotLooks::refresh_plot_style_menu);
    // Fills the menu once right away, so that it has entries before it is first opened.
    refresh_plot_style_menu();
}

void PlotLooks::refresh_plot_style_menu() {
    QMenu* menu = plot_style_menu_;
    // Deletes the preset actions made by the last refresh, since the menu owns them, and their
    // connections go too. The default style action is only taken out, which relies on its being
    // owned elsewhere.
    menu->clear();
    menu->addAction(default_style_);
    menu->addSeparator();
    add_pending(menu, QStringLiteral("Apply preset to all plots:"));
    for (const auto& [name, theme] : store_.all_presets()) {
        const QString text = QString::fromStdString(name);
        // The name is captured by value because the map's entry is gone by the time of the click.
        connect(menu->addAction(text), &QAction::triggered, this, [this, text] { on_apply_plot_preset(text); });
    }
}

// The handlers capture this, so the object has to live as long as the registry can trigger them.
void PlotLooks::attach_commands(ActionRegistry& actions) {
    actions.attach(QLatin1String(cmd::VIEW_STYLE), [this] { on_style_instrument(); });
    actions.attach(QLatin1String(cmd::VIEW_PLOT_STYLE_DEFAULT), [this] { on_configure_default_plot_style(); });
    actions.attach(QLatin1String(cmd::VIEW_ZOOM_FIT), [this] { on_zoom_fit_instrument(); });
    actions.attach(QLatin1String(cmd::VIEW_EXPORT_PNG), [this] { on_export_image(); });
}

}  // namespace kelvara::ui
