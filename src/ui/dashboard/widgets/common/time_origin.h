#pragma once
// Where an instrument's time zero lies on the wall clock. Instruments count
// seconds from the acquisition-clock time of the first sample they received;
// the wall-clock offset of the acquisition clock is read once per process,
// so instruments that start on the same sample share their origin exactly
// and any two translate into each other without drift.
namespace kelvara::ui {

// Wall-clock epoch seconds of an acquisition-clock (monotonic) time.
double wall_time_of(double acquisition_time);

}  // namespace kelvara::ui
