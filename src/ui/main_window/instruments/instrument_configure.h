#pragma once
// The Configure command: opens the Configure View dialog over the
// selected instrument (or the one whose widget asked) and applies an accepted
// result to the instrument's members and widget in a fixed order. An
// instrument that shows a capture under review is configured on its widget
// alone: its recorded curves, with the membership and workspace untouched.
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <utility>

#include "ui/dashboard/view.h"

namespace kelvara::ui {

class ActionRegistry;

class ConfigureViewDialog;
class DashboardModel;
class HistogramPlotWidget;
class InstrumentCommandsHost;

class InstrumentConfigure : public QObject {
public:
    InstrumentConfigure(DashboardModel& model, InstrumentCommandsHost& host, QObject* parent);

    // Edits the members of the instrument (the selected one without an id):
    // the Configure View dialog, applied after OK; an instrument under
    // capture review is configured on its recorded curves only.
    void on_configure_instrument(const QString& instrument_id = {});
    // Member id to visible flag; every member visible when the widget cannot hide one.
    QHash<QString, bool> instrument_visibility(const View& view) const;
    // Display name and qualified name of a variable; the id twice when the
    // registry does not hold it.
    std::pair<QString, QString> view_channel_info(const QString& channel_id) const;

    // Binds the commands this part carries out to their entries.
    void attach_commands(ActionRegistry& actions);

private:
    // An accepted Configure View result applied to a live instrument.
    void configure_histogram(const std::string& instrument_id, HistogramPlotWidget* widget);
    void apply_configuration(const std::string& instrument_id, const ConfigureViewDialog& dialog);
    void configure_review(const std::string& instrument_id);
    // Runs `apply`, then marks the workspace modified only when it changed
    // what the workspace saves of the instrument.
    void apply_changes(const std::string& instrument_id, const std::function<void()>& apply);

    DashboardModel& model_;
    InstrumentCommandsHost& host_;
};

}  // namespace kelvara::ui
