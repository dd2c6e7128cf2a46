/*
 * Forwards an instrument widget's signals to the window's handlers, adding the instrument id that
 * the widget's signals do not carry. The relay's constructor tries each known signal through
 * wire(), which skips those without a handler and records those that connected. From then on a
 * signal runs the matching slot, which calls its handler. Settings changes are the exception: they
 * reach their handler without an id.
 */
#include "ui/main_window/instrument_wiring.h"

#include "ui/dashboard/widgets/instrument_widget.h"

#include <QWidget>

namespace kelvara::ui {

// The widget becomes the QObject parent, so Qt deletes the relay and its copies of the handlers
// along with the widget.
InstrumentSignalRelay::InstrumentSignalRelay(QString instrument_id, InstrumentSignalHandlers handlers,
                                             QWidget* widget)
    : QObject(widget), instrument_id_(std::move(instrument_id)), handlers_(std::move(handlers)) {
    setObjectName(QStringLiteral("instrument_signal_relay"));
    // Signals and slots are given as text, so the compiler does not check them: renaming a slot or
    // changing its parameters means changing its string here too.
    wire(widget, "channels_dropped(QStringList)", "channels_dropped(QStringList)",
         static_cast<bool>(handlers_.channels_dropped));
    wire(widget, "symbols_dropped(QStringList)", "symbols_dropped(QStringList)",
         static_cast<bool>(handlers_.symbols_dropped));
    wire(widget, "configure_requested()", "configure_requested()", static_cast<bool>(handlers_.configure_requested));
    // Nine different signals share one slot, so the handler learns that something changed but not
    // what.
    for (const char* signal : SETTINGS_CHANGED_SIGNALS)
        wire(widget, signal, "settings_changed()", static_cast<bool>(handlers_.settings_changed));
    wire(widget, "order_changed()", "order_changed()", static_cast<bool>(handlers_.order_changed));
    // Queued: these come from inside the widget's own edit handling, which
    // the answers (update_channel, remove_channel) must not re-enter.
    wire(widget, "remove_requested(QString)", "remove_requested(QString)",
         static_cast<bool>(handlers_.remove_requested), Qt::QueuedConnection);
    wire(widget, "rename_requested(QString,QString)", "rename_requested(QString,QString)",
         static_cast<bool>(handlers_.rename_requested), Qt::QueuedConnection);
    wire(widget, "reset_name_requested(QStringList)", "reset_name_requested(QStringList)",
         static_cast<bool>(handlers_.reset_name_requested), Qt::QueuedConnection);
    wire(widget, "value_edit_requested(QString,QString,QString)", "value_edit_requested(QString,QString,QString)",
         static_cast<bool>(handlers_.value_edit_requested), Qt::QueuedConnection);
}

void InstrumentSignalRelay::wire(QWidget* widget, const char* signal, const char* slot, bool wanted,
                                 Qt::ConnectionType type) {
    // The slots call their handlers without testing them, and calling an empty std::function
    // throws. Leaving the signal unconnected here is what keeps an empty handler from being
    // called.
    if (!wanted) return;
    // Only a connection that was made is listed. The normalised form drops needless spaces, so the
    // entries compare equal to other normalised signatures.
    if (connect_optional_signal(widget, signal, this, slot, type))
        connected_.append(QString::fromLatin1(QMetaObject::normalizedSignature(signal)));
}

void InstrumentSignalRelay::channels_dropped(const QStringList& channel_ids) {
    handlers_.channels_dropped(instrument_id_, channel_ids);
}
void InstrumentSignalRelay::symbols_dropped(const QStringList& names) { handlers_.symbols_dropped(instrument_id_, names); }
void InstrumentSignalRelay::configure_requested() { handlers_.configure_requested(instrument_id_); }
void InstrumentSignalRelay::settings_changed() { handlers_.settings_changed(); }
void InstrumentSignalRelay::order_changed() { handlers_.order_changed(instrument_id_); }
void InstrumentSignalRelay::remove_requested(const QString& channel_id) {
    handlers_.remove_requested(instrument_id_, channel_id);
}
void InstrumentSignalRelay::rename_requested(const QString& channel_id, const QString& text) {
    handlers_.rename_requested(instrument_id_, channel_id, text);
}
void InstrumentSignalRelay::reset_name_requested(const QStringList& channel_ids) {
    handlers_.reset_name_requested(instrument_id_, channel_ids);
}

void InstrumentSignalRelay::value_edit_requested(const QString& channel_id, const QString& text, const QString& base) {
    handlers_.value_edit_requested(instrument_id_, channel_id, text, base);
}

InstrumentSignalRelay* wire_instrument_signals(QWidget* widget, const QString& instrument_id,
                                               InstrumentSignalHandlers handlers) {
    if (!widget) return nullptr;
    // No owner has to keep the returned pointer: it stays valid as long as the widget does.
    return new InstrumentSignalRelay(instrument_id, std::move(handlers), widget);
}

}  // namespace kelvara::ui
