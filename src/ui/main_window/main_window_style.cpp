// The look of the window's plots: the Style command on the selected
// instrument, the default plot look, the presets applied to every plot from
// View ▸ Plot Style, and the commands that act on one instrument's picture
// (Zoom to Fit, Export Image).
#include "ui/main_window/main_window.h"

#include "shared/log.h"
#include "shared/plot_style.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dialogs/plot_style.h"
#include "ui/modal_seams.h"
#include "ui/theme.h"
#include "ui/theme_manager.h"

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

PlotAppearance* plot_look(const View* view) {
    InstrumentWidget* widget = view && view->widget ? instrument_widget_of(view->widget) : nullptr;
    return widget ? capability<PlotAppearance>(*widget) : nullptr;
}
}  // namespace

std::vector<std::string> MainWindow::plot_instruments() const {
    std::vector<std::string> out;
    for (const auto& [id, view] : model_->instruments()) {
        if (plot_look(&view)) out.push_back(id);
    }
    return out;
}

std::vector<std::string> MainWindow::apply_theme_to_all_plots(const PlotTheme& theme) {
    const std::vector<std::string> plots = plot_instruments();
    for (const std::string& id : plots) plot_look(model_->instrument(id))->apply_theme(theme);
    return plots;
}

void MainWindow::on_style_instrument() {
    const View* view = model_->selected_instrument();
    PlotAppearance* look = plot_look(view);
    if (!look) return;
    PlotStyleDialog dialog(look->theme(), theme_store_, this,
                           QStringLiteral("Plot Style \u2014 ") + QString::fromStdString(view->record.title), false,
                           false, current_theme().plot_theme(), look->follows_app_theme());
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    const PlotTheme chosen = dialog.theme();
    const bool follows = dialog.follows_scheme();
    if (dialog.apply_to_all()) {
        for (const std::string& id : apply_theme_to_all_plots(chosen))
            plot_look(model_->instrument(id))->set_follows_app_theme(follows);
    } else {
        look->apply_theme(chosen);
        look->set_follows_app_theme(follows);
    }
    if (dialog.set_as_default()) theme_store_.set_default_theme(chosen);
    mark_dirty();
}

void MainWindow::on_configure_default_plot_style() {
    PlotStyleDialog dialog(theme_store_.default_theme(), theme_store_, this, QStringLiteral("Default Plot Style"), true,
                           true);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    const PlotTheme chosen = dialog.theme();
    if (dialog.set_as_default()) theme_store_.set_default_theme(chosen);
    // The plots keep following the scheme or not as they did; a workspace
    // without plots has nothing changed.
    if (dialog.apply_to_all() && !apply_theme_to_all_plots(chosen).empty()) mark_dirty();
}

void MainWindow::on_apply_plot_preset(const QString& name) {
    // Looked up at the click: the menu may be older than the store.
    const auto presets = theme_store_.all_presets();
    const PlotTheme* preset = presets.find(name.toStdString());
    if (!preset) return;
    if (!apply_theme_to_all_plots(*preset).empty()) mark_dirty();
}

void MainWindow::on_zoom_fit_instrument() {
    const View* view = model_->selected_instrument();
    if (!view || !view->widget) return;
    InstrumentWidget* widget = instrument_widget_of(view->widget);
    if (auto* zoom = widget ? capability<ZoomControl>(*widget) : nullptr) {
        zoom->zoom_to_fit();
        return;
    }
    log.info("Instrument '{}' has nothing to fit", view->record.title);
}

void MainWindow::on_export_image() {
    // The instrument under the pointer first: the shortcut exports the plot
    // whose cursor readout the pointer is holding.
    std::optional<std::string> id = instrument_under_pointer();
    if (!id) id = model_->active_instrument_id();
    const View* view = id ? model_->instrument(*id) : nullptr;
    if (!view || !view->widget) return;
    InstrumentWidget* widget = instrument_widget_of(view->widget);
    if (auto* image = widget ? capability<ImageExport>(*widget) : nullptr) {
        image->save_image();
        return;
    }
    log.info("Instrument '{}' has no image export", view->record.title);
}

}  // namespace kelvara::ui
