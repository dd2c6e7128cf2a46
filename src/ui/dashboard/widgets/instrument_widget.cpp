#include "ui/dashboard/widgets/instrument_widget.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QWidget>

namespace kelvara::ui {

InstrumentWidget* instrument_widget_of(QWidget* widget) { return dynamic_cast<InstrumentWidget*>(widget); }

bool has_signal(const QObject* source, const char* signal) {
    if (source == nullptr) return false;
    const QByteArray normalized = QMetaObject::normalizedSignature(signal);
    const int index = source->metaObject()->indexOfSignal(normalized.constData());
    return index >= 0;
}

bool connect_optional_signal(QObject* source, const char* signal, QObject* receiver, const char* method,
                             Qt::ConnectionType type) {
    if (source == nullptr || receiver == nullptr || !has_signal(source, signal)) return false;
    const QMetaObject* from = source->metaObject();
    const QMetaMethod sig = from->method(from->indexOfSignal(QMetaObject::normalizedSignature(signal).constData()));
    const QMetaObject* to = receiver->metaObject();
    const QByteArray target = QMetaObject::normalizedSignature(method);
    int index = to->indexOfSlot(target.constData());
    if (index < 0) index = to->indexOfSignal(target.constData());
    if (index < 0) index = to->indexOfMethod(target.constData());
    if (index < 0) return false;
    return static_cast<bool>(QObject::connect(source, sig, receiver, to->method(index), type));
}

}  // namespace kelvara::ui
