#include "ui/panels/analysis/analysis_module_support.h"

#include <QMetaMethod>
#include <QObject>
#include <QPixmap>

namespace kelvara::ui {

namespace {

QMetaMethod method_named(const QMetaObject* meta, const char* name, QMetaMethod::MethodType type) {
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == type && m.name() == name) return m;
    }
    return {};
}

}  // namespace

QIcon color_swatch(const QColor& color) {
    QPixmap pixmap(SWATCH_SIZE, SWATCH_SIZE);
    pixmap.fill(color.isValid() ? color : QColor(QString::fromLatin1(NO_COLOR)));
    return QIcon(pixmap);
}

QString grouped_integer(std::uint64_t value) {
    QString text = QString::number(value);
    for (auto i = text.size() - 3; i > 0; i -= 3) text.insert(i, QLatin1Char(','));
    return text;
}

QMetaObject::Connection connect_by_name(QObject* source, const char* signal_name, QObject* receiver,
                                        const char* slot_name) {
    if (!source || !receiver) return {};
    const QMetaMethod signal = method_named(source->metaObject(), signal_name, QMetaMethod::Signal);
    const QMetaMethod slot = method_named(receiver->metaObject(), slot_name, QMetaMethod::Slot);
    if (!signal.isValid() || !slot.isValid()) return {};
    return QObject::connect(source, signal, receiver, slot);
}

}  // namespace kelvara::ui
