#pragma once
// Runs a short numpy script beside the data files a test wrote and hands back
// what it printed (stdout and stderr): the reference figures an end-to-end test
// compares the application's own with.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvara::testing {

// Writes `script` as `name` into the folder of the first file and runs it with
// /usr/bin/python3, the files as its arguments.
inline std::string run_numpy(const std::string& name, const std::string& script,
                             const std::vector<std::filesystem::path>& files) {
    const std::filesystem::path script_path = files.front().parent_path() / name;
    std::ofstream(script_path) << script;
    std::string command = "/usr/bin/python3 '" + script_path.string() + "'";
    for (const auto& file : files) command += " '" + file.string() + "'";
    command += " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

}  // namespace kelvara::testing
