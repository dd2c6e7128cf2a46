#include "processing/analysis/engine_pass.h"

#include <QMetaObject>

namespace kelvara::analysis::detail {

ResultMailbox::ResultMailbox() : receiver_(new QObject) {}

ResultMailbox::~ResultMailbox() { close(); }

void ResultMailbox::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (receiver_ == nullptr) return;
    QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}

void ResultMailbox::close() {
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(mutex_);
        receiver = receiver_;
        receiver_ = nullptr;
    }
    // Deleting the receiver on its own thread discards every queued delivery.
    delete receiver;
}

}  // namespace kelvara::analysis::detail
