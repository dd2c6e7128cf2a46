#pragma once
// Child processes for tests. A test binary can start itself again as a child
// that runs one registered function:
//
//   KELVARA_TEST_CHILD(ring_writer) { ...; return 0; }   // at namespace scope
//   auto argv = kelvara::testing::child_argv("ring_writer", {"extra", "args"});
//
// The test main runs the function instead of the tests when the binary is
// started with TEST_CHILD_ARGUMENT. The binary also dispatches the real
// acquisition-process argument, as the program's own main does.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::testing {

inline constexpr std::string_view TEST_CHILD_ARGUMENT = "--kelvara-test-child";

using ChildMain = std::function<int(const std::vector<std::string>& args)>;

bool register_child(const std::string& name, ChildMain fn);

// One of the program's own child entries: `matches` tells whether argv asks
// for it, `run` is its main. `prepare` (may be empty) runs in every process
// that is not a child, before the tests.
struct ProgramEntry {
    bool (*matches)(int argc, char** argv) = nullptr;
    int (*run)(int argc, char** argv) = nullptr;
    void (*prepare)() = nullptr;
};
bool register_program_entry(ProgramEntry entry);

// Path of the running test binary.
std::string self_executable();
// argv for starting the running binary as the named child with extra arguments.
std::vector<std::string> child_argv(const std::string& name, const std::vector<std::string>& args = {});

// How a child started by run_child ended.
struct ChildEnd {
    bool finished = false;     // within the time limit
    bool normal_exit = false;  // not ended by a signal
    int exit_code = -1;
    std::string standard_error;
};
// Runs the named child to its end, waiting at most `timeout_ms`.
ChildEnd run_child(const std::string& name, const std::vector<std::string>& args = {}, int timeout_ms = 60000);

// Called by the test main: runs a child when argv asks for one and returns
// true with its exit status in *status.
bool dispatch_child(int argc, char** argv, int* status);

}  // namespace kelvara::testing

#define KELVARA_TEST_CHILD(name)                                                                 \
    static int kelvara_test_child_##name(const std::vector<std::string>& args);                  \
    [[maybe_unused]] static const bool kelvara_test_child_registered_##name =                    \
        ::kelvara::testing::register_child(#name, kelvara_test_child_##name);                    \
    static int kelvara_test_child_##name([[maybe_unused]] const std::vector<std::string>& args)
