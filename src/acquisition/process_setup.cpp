/*
 * Applies a nice value and a CPU set to the caller through a table of replaceable hooks. The
 * system table wraps the Linux scheduling calls, and the two steps reach the system only through
 * the table they are given. A refused nice value comes back as false, while the affinity hooks
 * throw; both end as a logged warning, so start-up goes on either way.
 */
#include "acquisition/process_setup.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kelvara::acquisition {
namespace {

const log::Logger& process_setup_logger() {
    static const auto log = log::get_logger("acquisition.process");
    return log;
}

}  // namespace

std::vector<int> choose_cpus(std::vector<int> allowed) {
    std::sort(allowed.begin(), allowed.end());
    // Repeats must go before counting: {2, 2, 1, 1} is two CPUs, not four, so only CPU 2 is kept.
    allowed.erase(std::unique(allowed.begin(), allowed.end()), allowed.end());
    // An empty input keeps zero entries, so the result is empty too and the caller has to check
    // for it.
    const std::size_t keep = allowed.size() >= 4 ? 2 : std::min<std::size_t>(1, allowed.size());
    return std::vector<int>(allowed.end() - static_cast<std::ptrdiff_t>(keep), allowed.end());
}

SchedulerControls system_scheduler_controls() {
    SchedulerControls c;
    // The id 0 means the caller. On Linux the nice value belongs to a thread and is inherited by
    // threads created afterwards, so threads already running keep their own.
    c.set_nice = [](int nice) { return ::setpriority(PRIO_PROCESS, 0, nice) == 0; };
    c.get_nice = [] {
        errno = 0;
        return ::getpriority(PRIO_PROCESS, 0);
    };
    c.allowed_cpus = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) != 0)
            throw std::system_error(errno, std::generic_category(), "sched_getaffinity");
        std::vector<int> cpus;
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set)) cpus.push_back(i);
        return cpus;
    };
    c.set_cpus = [](const std::vector<int>& cpus) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : cpus) CPU_SET(cpu, &set);
        if (::sched_setaffinity(0, sizeof set, &set) != 0)
            throw std::system_error(errno, std::generic_category(), "sched_setaffinity");
    };
    return c;
}

void raise_process_priority(const SchedulerControls& controls) {
    if (controls.set_nice(TARGET_NICE)) {
        process_setup_logger().info("Process nice value set to {}", controls.get_nice());
    } else {
        process_setup_logger().warning(
            "Could not raise process priority \u2014 run with elevated privileges (sudo / CAP_SYS_NICE on Linux, "
            "admin on Windows)");
    }
}

void pin_process_cpus(const SchedulerControls& controls) {
    try {
        const auto cpus = choose_cpus(controls.allowed_cpus());
        // Thrown only to reach the handler below, so that an empty set is never passed to
        // set_cpus.
        if (cpus.empty()) throw std::runtime_error("no CPU available");
        controls.set_cpus(cpus);
        process_setup_logger().info("CPU affinity set to cores {}", cpus);
    } catch (const std::exception& e) {
        process_setup_logger().warning("Could not set CPU affinity: {}", describe_error_chain(e));
    }
}

}  // namespace kelvara::acquisition
