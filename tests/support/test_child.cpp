#include "support/test_child.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

namespace kelvara::testing {
namespace {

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
    children()[name] = std::move(fn);
    return true;
}

std::string self_executable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::vector<std::string> child_argv(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv{self_executable(), std::string(TEST_CHILD_ARGUMENT), name};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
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
