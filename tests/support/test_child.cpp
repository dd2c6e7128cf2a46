/*
 * Lets a test binary start itself again to run one registered function. Registration fills two
 * static tables before main; run_child() then starts the binary with the marker argument and a
 * name, and dispatch_child() in the new process looks that name up and calls the function.
 */
#include "support/test_child.h"

#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

namespace kelvara::testing {
namespace {

// The table is a local static because registrations run while other files' static objects are
// initialized, when a namespace-scope map might not exist yet.
std::map<std::string, ChildMain>& children() {
    static std::map<std::string, ChildMain> table;
    return table;
}

std::vector<ProgramEntry>& program_entries() {
    static std::vector<ProgramEntry> entries;
    return entries;
}

}  // namespace

bool register_child(const std::string& name, ChildMain fn) {
    // A second registration under the same name replaces the first.
    children()[name] = std::move(fn);
    return true;
}

std::string self_executable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::vector<std::string> child_argv(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv{self_executable(), std::string(TEST_CHILD_ARGUMENT), name};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

ChildEnd run_child(const std::string& name, const std::vector<std::string>& args, int timeout_ms) {
    const std::vector<std::string> argv = child_argv(name, args);
    QStringList arguments;
    // Starts at 1 because argv[0] is the program, which QProcess takes separately.
    for (std::size_t i = 1; i < argv.size(); ++i) arguments.append(QString::fromStdString(argv[i]));
    QProcess child;
    child.start(QString::fromStdString(argv[0]), arguments);
    ChildEnd end;
    end.finished = child.waitForFinished(timeout_ms);
    if (!end.finished) {
        child.kill();
        // Waits for the killed process to end, so the exit status and error text read below are
        // final.
        child.waitForFinished();
    }
    end.normal_exit = child.exitStatus() == QProcess::NormalExit;
    end.exit_code = child.exitCode();
    end.standard_error = child.readAllStandardError().toStdString();
    return end;
}

bool register_program_entry(ProgramEntry entry) {
    program_entries().push_back(entry);
    return true;
}

bool dispatch_child(int argc, char** argv, int* status) {
    for (const ProgramEntry& entry : program_entries()) {
        if (entry.matches(argc, argv)) {
            *status = entry.run(argc, argv);
            return true;
        }
    }
    for (const ProgramEntry& entry : program_entries()) {
        if (entry.prepare) entry.prepare();
    }
    // The count is tested first, as argv[1] and argv[2] are read afterwards.
    if (argc < 3 || std::string_view(argv[1]) != TEST_CHILD_ARGUMENT) return false;
    auto it = children().find(argv[2]);
    if (it == children().end()) {
        std::fprintf(stderr, "unknown test child '%s'\n", argv[2]);
        *status = 127;
        return true;
    }
    std::vector<std::string> args(argv + 3, argv + argc);
    *status = it->second(args);
    return true;
}

}  // namespace kelvara::testing
