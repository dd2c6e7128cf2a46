#pragma once
// Runs a function on a thread of its own, named for the reports, and waits
// for it: the way a test calls an entry point from the wrong thread (inside
// EXPECT_DEATH) or from a worker that is allowed to call it.
#include "shared/threading/named_thread.h"
#include "shared/threading/thread_contract.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <thread>

namespace kelvara::testing {

// Runs fn on a new thread named `name` and joins it. An exception fn throws
// is rethrown here.
template <typename Fn>
void run_on_thread(const std::string& name, Fn&& fn) {
    std::exception_ptr error;
    std::thread worker([&] {
        set_current_thread_name(name);
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
    });
    worker.join();
    if (error) std::rethrow_exception(error);
}

// Death tests of thread contracts: re-run in a fresh process (the test
// process has threads of its own), and only where the checks are built in.
#define KELVARA_REQUIRE_THREAD_CHECKS()                                      \
    do {                                                                     \
        if (!::kelvara::THREAD_CHECKS) GTEST_SKIP() << "thread checks are off in this build"; \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                      \
    } while (false)

// What a broken contract reports for a function called on a named thread.
inline std::string broken_contract_pattern(const std::string& contract, const std::string& function,
                                           const std::string& thread) {
    return "thread contract broken: " + contract + ".*" + function + ".*called on '" + thread + "'";
}

}  // namespace kelvara::testing
