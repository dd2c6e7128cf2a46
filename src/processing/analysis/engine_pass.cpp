#include "processing/analysis/engine_pass.h"

#include <QMetaObject>

namespace kelvara::analysis::detail {

ResultMailbox::ResultMailbox() : receiver_(new QObject) {}

ResultMailbox::~ResultMailbox() { close(); }

void ResultMailbox::post(std::function<void()> work) {
    const auto receiver = receiver_.lock();
    if (*receiver == nullptr) return;
    QMetaObject::invokeMethod(*receiver, std::move(work), Qt::QueuedConnection);
}

void ResultMailbox::close() {
    QObject* const receiver = std::exchange(*receiver_.lock(), nullptr);
    // Deleting the receiver on its own thread discards every queued delivery.
    delete receiver;
}

}  // namespace kelvara::analysis::detail
