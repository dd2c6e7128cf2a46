#pragma once
// OpenOCD's command line: its log file and ports, then the configuration in
// order. A configuration step is a command of this program's own (-c), a
// configuration file (-f), or configuration lines, which are written to a
// private file first and read as a file. Text from outside the program (a
// user's lines, a file name) never becomes part of a command.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace kelvara::acquisition::probe {

struct OpenOcdStep {
    enum class Kind { Command, File, Lines };
    Kind kind = Kind::Command;
    std::string text;       // the command, the file's absolute path or the lines
    std::string file_name;  // Lines: the name of the private file they are written to

    // A command of the program's own.
    OpenOcdStep(std::string command) : text(std::move(command)) {}
    OpenOcdStep(const char* command) : text(command) {}
    static OpenOcdStep file(std::string path);
    static OpenOcdStep lines(std::string file_name, std::string text);
    bool operator==(const OpenOcdStep&) const = default;
};

// "command 'text'", "file 'path'" or "lines 'text'" (messages, tests).
std::ostream& operator<<(std::ostream& out, const OpenOcdStep& step);

// Writes every Lines step to its file in `folder` (readable by this user
// only) and returns the steps with a File step in its place.
std::vector<OpenOcdStep> write_config_lines(const std::vector<OpenOcdStep>& steps,
                                            const std::filesystem::path& folder);

// The arguments after the program name: "-l" and the log file, the commands
// that disable the gdb and telnet ports and set the TCL port, then each step
// ("-c" and a command, "-f" and a file). Lines must have been written first.
// OpenOCD loads a file by running a script command with the name in braces,
// so a name it would misread (see usable_config_path) is refused with a
// Connection ProbeError.
std::vector<std::string> openocd_arguments(const std::vector<OpenOcdStep>& steps, std::uint16_t tcl_port,
                                           const std::filesystem::path& log_file);

}  // namespace kelvara::acquisition::probe
