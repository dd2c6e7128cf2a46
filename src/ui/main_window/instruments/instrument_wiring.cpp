/*
 * Turns an instrument's signals into calls of the window's handlers with the instrument id added.
 * wire_instrument_signals makes one relay per call, and the relay's constructor does all the
 * connecting, so handlers have to be filled in beforehand. Signals that report a drop or a changed
 * setting are answered at once, while edits of single variables wait for the event loop.
 */
#include "ui/main_window/instruments/instrument_wiring.h"

#include <QWidget>

#include "ui/dashboard/widgets/instrument_base.h"

namespace kelvara::ui {

InstrumentSignalRelay::InstrumentSignalRelay(QString instrument_id, InstrumentSignalHandlers handlers, QWidget* widget)
    : QObject(widget), instrument_id_(std::move(instrument_id)), handlers_(std::move(handlers)) {
    setObjectName(QStringLiteral("instrument_signal_relay"));
    InstrumentBase* instrument = instrument_base_of(widget);
    // Tells only that the widget is an instrument; it is true even when all handlers are empty and
    // nothing gets connected.
    wired_ = instrument != nullptr;
    if (!instrument) return;
    // Refers to the member, because the constructor's parameter has already been moved from and
    // its functions can no longer be tested.
    const InstrumentSignalHandlers& h = handlers_;
    if (h.channels_dropped) {
        // The relay is the context object, so the connection ends with it and the captured this
        // stays valid in each lambda.
        connect(instrument, &InstrumentBase::channels_dropped, this,
                [this](const QStringList& ids) { handlers_.channels_dropped(instrument_id_, ids); });
    }
    if (h.symbols_dropped) {
        connect(instrument, &InstrumentBase::symbols_dropped, this,
                [this](const QStringList& names) { handlers_.symbols_dropped(instrument_id_, names); });
    }
    if (h.configure_requested) {
        connect(instrument, &InstrumentBase::configure_requested, this,
                [this] { handlers_.configure_requested(instrument_id_); });
    }
    if (h.settings_changed) {
        // This handler takes no instrument id, unlike the others.
        connect(instrument, &InstrumentBase::settings_changed, this, [this] { handlers_.settings_changed(); });
    }
    if (h.order_changed) {
        connect(instrument, &InstrumentBase::order_changed, this, [this] { handlers_.order_changed(instrument_id_); });
    }
    // Queued: these come from inside the widget's own edit handling, which
    // the answers (update_channel, remove_channel) must not re-enter.
    if (h.remove_requested) {
        // The arguments are copied into the queued event. If the widget and its relay are
        // destroyed before delivery, Qt discards the event and the handler is not called.
        connect(
            instrument, &InstrumentBase::remove_requested, this,
            [this](const QString& channel_id) { handlers_.remove_requested(instrument_id_, channel_id); },
            Qt::QueuedConnection);
    }
    if (h.rename_requested) {
        connect(
            instrument, &InstrumentBase::rename_requested, this,
            [this](const QString& channel_id, const QString& text) {
                handlers_.rename_requested(instrument_id_, channel_id, text);
            },
            Qt::QueuedConnection);
    }
    if (h.reset_name_requested) {
        connect(
            instrument, &InstrumentBase::reset_name_requested, this,
            [this](const QStringList& channel_ids) { handlers_.reset_name_requested(instrument_id_, channel_ids); },
            Qt::QueuedConnection);
    }
    if (h.value_edit_requested) {
        connect(
            instrument, &InstrumentBase::value_edit_requested, this,
            [this](const QString& channel_id, const QString& text, const QString& base) {
                handlers_.value_edit_requested(instrument_id_, channel_id, text, base);
            },
            Qt::QueuedConnection);
    }
}

InstrumentSignalRelay* wire_instrument_signals(QWidget* widget, const QString& instrument_id,
                                               InstrumentSignalHandlers handlers) {
    if (!widget) return nullptr;
    // The widget owns the relay through the parent link, so the caller must not delete the result
    // or keep it longer than the widget.
    return new InstrumentSignalRelay(instrument_id, std::move(handlers), widget);
}

}  // namespace kelvara::ui
