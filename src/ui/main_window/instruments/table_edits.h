#pragma once
// The edits a user makes in an instrument's rows that are carried
// out: a member's name on that instrument only (the registry's name stays),
// the reset of such names, and a value typed into a table cell, which sets a
// constant or is written to the target's memory through the attached probe.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

namespace kelvara {
struct Channel;
}

namespace kelvara::ui {

class DashboardModel;
class InstrumentCommandsHost;

// What a value edit needs beyond the instruments.
struct TableEditsSteps {
    // The probe acquisition runs on, absent while idle.
    std::function<std::optional<int>()> active_probe;
    // Writes the typed text (in the cell's number base) to the variable's memory; throws on failure.
    std::function<void(int probe_id, const Channel& channel, const std::string& text, const std::string& base)>
        write_value;
    // A constant took a new value.
    std::function<void(const std::string& channel_id)> constant_changed;
};

class TableEdits : public QObject {
public:
    TableEdits(DashboardModel& model, InstrumentCommandsHost& host, TableEditsSteps steps, QObject* parent);

    // The member's name on this instrument only; the registry's name stays.
    // A blank text or the variable's display name clears the override.
    void on_instrument_rename(const QString& instrument_id, const QString& channel_id, const QString& text);
    void on_instrument_reset_names(const QString& instrument_id, const QStringList& channel_ids);
    // A value typed into a table cell: a constant takes it, any other
    // variable is written to the target through the attached probe in the
    // cell's number base; a refusal or failure is shown and the cell shows
    // its last value again.
    void on_instrument_value_edit(const QString& instrument_id, const QString& channel_id, const QString& text,
                                  const QString& base = QStringLiteral("dec"));
    // The member's last known value shown again in place of typed text.
    void refresh_value_cell(const QString& instrument_id, const QString& channel_id);

private:
    void set_constant_from_cell(const QString& instrument_id, const Channel& constant, const QString& text);

    DashboardModel& model_;
    InstrumentCommandsHost& host_;
    TableEditsSteps steps_;
};

}  // namespace kelvara::ui
