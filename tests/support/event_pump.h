#pragma once
// Pumps the application's events until a condition holds or the time is up,
// for tests that wait on queued signals from other threads.
#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <thread>

namespace kelvara::testing {

template <typename P>
bool pump_until(P pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace kelvara::testing
