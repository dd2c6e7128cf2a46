/*
 * Turns Qt's asynchronous reply into a blocking call by running a local event loop, draining data
 * as it arrives and aborting from the read handler once the limit is met.
 */
#include "ui/support/capped_reply.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkReply>

#include <algorithm>

namespace kelvara::ui {

bool read_capped_reply(QNetworkReply& reply, std::string& body, std::size_t limit) {
    bool cut = false;
    const auto take = [&] {
        if (cut || limit == 0 || !reply.isOpen()) return;
        // Bytes already in `body` count against the limit.
        const qint64 room = static_cast<qint64>(limit) - static_cast<qint64>(body.size());
        const QByteArray chunk = reply.read(std::max<qint64>(room, 0));
        body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        if (body.size() >= limit && !reply.isFinished()) {
            cut = true;
            reply.abort();
        }
    };
    const QMetaObject::Connection reading = QObject::connect(&reply, &QNetworkReply::readyRead, take);
    QEventLoop loop;
    QObject::connect(&reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply.isFinished()) loop.exec();
    // Picks up bytes still buffered when the reply ended; with the reply finished, this call
    // cannot set `cut`.
    take();
    QObject::disconnect(reading);
    return cut;
}

}  // namespace kelvara::ui
