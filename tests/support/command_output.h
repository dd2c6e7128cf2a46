#pragma once
// Running a shell command and collecting what it prints.
#include <cstdio>
#include <string>

namespace kelvara::testing {

// The standard output of a shell command; empty when it cannot be started.
inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

}  // namespace kelvara::testing
