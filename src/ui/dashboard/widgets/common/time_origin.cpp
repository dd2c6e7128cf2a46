/*
 * Turns a steady-clock time into wall-clock seconds by adding one offset, measured on the first
 * call and held in a function-local static from then on.
 */
#include "ui/dashboard/widgets/common/time_origin.h"

#include <QDateTime>

#include <chrono>

namespace kelvara::ui {

double wall_time_of(double acquisition_time) {
    static const double offset = [] {
        const double wall = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        const double mono =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        return wall - mono;
    }();
    return offset + acquisition_time;
}

}  // namespace kelvara::ui
