#pragma once
// The connections between an instrument widget and the window. Every
// instrument declares the same signals (its base's); a kind that has no use
// for one never emits it. Each handler receives the instrument's id first.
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

// Relays one instrument's signals to the handlers with the instrument id
// bound in; a child of the widget, so the connections go with it.
class InstrumentSignalRelay : public QObject {
    Q_OBJECT
public:
    InstrumentSignalRelay(QString instrument_id, InstrumentSignalHandlers handlers, QWidget* widget);

    // Whether the widget is an instrument, so that its signals were connected
    // (a placeholder has none).
    bool wired() const { return wired_; }

private:
    QString instrument_id_;
    InstrumentSignalHandlers handlers_;
    bool wired_ = false;
};

// Connects what `widget` offers. Null for a null widget.
InstrumentSignalRelay* wire_instrument_signals(QWidget* widget, const QString& instrument_id,
                                               InstrumentSignalHandlers handlers);

}  // namespace kelvara::ui
