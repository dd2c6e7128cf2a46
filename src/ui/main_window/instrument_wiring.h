#pragma once
// The connections between an instrument widget and the window, made by what
// the widget declares: a signal the widget lacks is simply not connected, so
// a widget offering fewer signals gets fewer connections and never an error.
// Each handler receives the instrument's id first.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace kelvara::ui {

// The window's side of the connections; an empty handler leaves its signal
// unconnected.
struct InstrumentSignalHandlers {
    // channels_dropped(QStringList): registry variables dropped on the widget.
    std::function<void(const QString& instrument_id, const QStringList& channel_ids)> channels_dropped;
    // symbols_dropped(QStringList): ELF symbols dropped on the widget.
    std::function<void(const QString& instrument_id, const QStringList& names)> symbols_dropped;
    // configure_requested()
    std::function<void(const QString& instrument_id)> configure_requested;
    // The widget's own settings changed (legend, overlays, scales, ...).
    std::function<void()> settings_changed;
    // order_changed(): the user reordered the members.
    std::function<void(const QString& instrument_id)> order_changed;
    // remove_requested(QString): take the variable off this instrument.
    std::function<void(const QString& instrument_id, const QString& channel_id)> remove_requested;
    // rename_requested(QString, QString)
    std::function<void(const QString& instrument_id, const QString& channel_id, const QString& text)> rename_requested;
    // reset_name_requested(QStringList)
    std::function<void(const QString& instrument_id, const QStringList& channel_ids)> reset_name_requested;
    // value_edit_requested(QString, QString, QString): a value typed into a
    // cell, with the number base the cell shows.
    std::function<void(const QString& instrument_id, const QString& channel_id, const QString& text,
                       const QString& base)>
        value_edit_requested;
};

// The argument-less signals that only say the instrument's saved settings
// changed.
inline constexpr const char* SETTINGS_CHANGED_SIGNALS[] = {
    "overlays_changed()",        "legend_changed()",      "y_scale_changed()",
    "time_format_changed()",     "xy_config_changed()",   "regressions_changed()",
    "fft_config_changed()",      "spectrogram_config_changed()", "histogram_config_changed()",
};

// Relays one widget's signals to the handlers with the instrument id bound
// in; a child of the widget, so the connections go with it.
class InstrumentSignalRelay : public QObject {
    Q_OBJECT
public:
    InstrumentSignalRelay(QString instrument_id, InstrumentSignalHandlers handlers, QWidget* widget);

    // The widget's signals that were connected, in their normalised form.
    const QStringList& connected() const { return connected_; }

public slots:
    void channels_dropped(const QStringList& channel_ids);
    void symbols_dropped(const QStringList& names);
    void configure_requested();
    void settings_changed();
    void order_changed();
    void remove_requested(const QString& channel_id);
    void rename_requested(const QString& channel_id, const QString& text);
    void reset_name_requested(const QStringList& channel_ids);
    void value_edit_requested(const QString& channel_id, const QString& text, const QString& base);

private:
    void wire(QWidget* widget, const char* signal, const char* slot, bool wanted,
              Qt::ConnectionType type = Qt::AutoConnection);

    QString instrument_id_;
    InstrumentSignalHandlers handlers_;
    QStringList connected_;
};

// Connects what `widget` offers; the returned relay lists the connections.
// Null for a null widget.
InstrumentSignalRelay* wire_instrument_signals(QWidget* widget, const QString& instrument_id,
                                               InstrumentSignalHandlers handlers);

}  // namespace kelvara::ui
