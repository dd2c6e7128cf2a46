#pragma once
// Raising the acquisition process's priority and pinning it to CPUs, so
// that its read thread keeps its pace beside the user-interface process.
// Both are best effort: a refusal is logged as a warning and ignored.

#include <functional>
#include <optional>
#include <vector>

namespace kelvara::acquisition {

inline constexpr int TARGET_NICE = -10;

// Of the CPUs the process may run on, the last two when there are four or
// more, else the last one (input in any order; output ascending).
std::vector<int> choose_cpus(std::vector<int> allowed);

// The system calls behind the two steps, replaceable in tests.
struct SchedulerControls {
    // Sets the nice value; false (errno set) when refused.
    std::function<bool(int nice)> set_nice;
    std::function<int()> get_nice;
    // The CPUs the process may run on; throws std::system_error on failure.
    std::function<std::vector<int>()> allowed_cpus;
    // Restricts the process to cpus; throws std::system_error on failure.
    std::function<void(const std::vector<int>& cpus)> set_cpus;
};
SchedulerControls system_scheduler_controls();

void raise_process_priority(const SchedulerControls& controls);
void pin_process_cpus(const SchedulerControls& controls);

}  // namespace kelvara::acquisition
