#pragma once
// The look of the plots: the Style command on the selected instrument, the
// default plot look, the presets applied to every plot from View ▸ Plot
// Style with its menu, and the commands on one instrument's picture (Zoom
// to Fit, Export Image).
#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/records/plot_style.h"

class QAction;
class QMenu;

namespace kelvara::ui {

class ActionRegistry;

class DashboardModel;
class InstrumentCommandsHost;

class PlotLooks : public QObject {
public:
    // `pointer_pos`: where the mouse pointer is, in global coordinates (QCursor::pos when empty).
    PlotLooks(DashboardModel& model, InstrumentCommandsHost& host, std::function<QPoint()> pointer_pos,
              QObject* parent);

    // The named plot presets and the default plot look (settings store).
    PlotThemeStore& store() { return store_; }
    // The instruments whose widget takes a plot theme, in instrument order.
    std::vector<std::string> plot_instruments() const;
    // Gives every plot instrument the theme; returns them.
    std::vector<std::string> apply_theme_to_all_plots(const PlotTheme& theme);
    // A preset of the store, by name, on every plot; follow flags unchanged.
    void on_apply_plot_preset(const QString& name);
    void on_style_instrument();
    void on_configure_default_plot_style();
    // A new colour scheme: every plot repaints, those that follow it re-themed.
    void on_app_theme_changed();
    // Zoom to Fit on the selected instrument (one that cannot fit is logged).
    void on_zoom_fit_instrument();
    // The instrument whose widget is under the mouse pointer, or absent.
    std::optional<std::string> instrument_under_pointer() const;
    // Export Image: the instrument under the pointer, else the selected one.
    void on_export_image();
    // View ▸ Plot Style: the default look's command, then every preset.
    void build_menu(QMenu& view_menu, QAction* default_style);

    // Binds the commands this part carries out to their entries.
    void attach_commands(ActionRegistry& actions);

private:
    DashboardModel& model_;
    InstrumentCommandsHost& host_;
    std::function<QPoint()> pointer_pos_;
    PlotThemeStore store_;
    QMenu* plot_style_menu_ = nullptr;
    QAction* default_style_ = nullptr;

    void refresh_plot_style_menu();
};

}  // namespace kelvara::ui
