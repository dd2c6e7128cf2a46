#pragma once
// Reading drag payloads: the instrument relocation payload (id, title and
// kind joined by line feeds) and the channel-id and symbol-name lists.
#include <QMimeData>
#include <QString>
#include <QStringList>

namespace kelvara::ui {

inline constexpr char INSTRUMENT_MIME_TYPE[] = "application/x-swd-instrument";
inline constexpr char CHANNEL_MIME_TYPE[] = "application/x-swd-channel-ids";
inline constexpr char SYMBOL_MIME_TYPE[] = "application/x-swd-symbol-names";

struct InstrumentPayload {
    QString id;
    QString title;
    QString kind;
};

// The payload, or an empty id when the data carries none.
inline InstrumentPayload read_instrument_payload(const QMimeData* data) {
    if (!data || !data->hasFormat(INSTRUMENT_MIME_TYPE)) return {};
    QStringList parts = QString::fromUtf8(data->data(INSTRUMENT_MIME_TYPE)).split(QLatin1Char('\n'));
    while (parts.size() < 3) parts.append(QString());
    return {parts[0], parts[1], parts[2]};
}

// The line-feed separated list under `mime_type`, empty pieces dropped.
inline QStringList read_line_list(const QMimeData* data, const char* mime_type) {
    if (!data || !data->hasFormat(mime_type)) return {};
    return QString::fromUtf8(data->data(mime_type)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace kelvara::ui
