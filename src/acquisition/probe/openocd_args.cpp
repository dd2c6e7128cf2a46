/*
 * Turns a list of configuration steps into OpenOCD's command line. Steps that carry literal text
 * go through write_config_lines first, which stores them as private files and replaces them with
 * file steps; openocd_arguments then maps commands to -c and files to -f. The order of the steps
 * is kept throughout, since OpenOCD handles these options in sequence. Failures are reported as
 * ProbeError of kind Connection.
 */
#include "acquisition/probe/openocd_args.h"

#include "acquisition/probe/probe_backend.h"
#include "shared/target/debug_adapter.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace kelvara::acquisition::probe {
namespace {

// Creates the file for this user alone and writes all of text.
void write_private_file(const std::filesystem::path& path, const std::string& text) {
    // O_EXCL makes an existing path, even a symbolic link, an error, so nothing already there is
    // overwritten or followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw ProbeError(ProbeErrorKind::Connection,
                         fmt::format("cannot write the configuration for OpenOCD: {}", std::strerror(errno)));
    }
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text: if 4096 of 10000 bytes go out, the next round
        // starts at offset 4096.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // Interrupted by a signal before anything was written, so the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first because close may change errno.
            const int error = errno;
            ::close(fd);
            throw ProbeError(ProbeErrorKind::Connection,
                             fmt::format("cannot write the configuration for OpenOCD: {}", std::strerror(error)));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const OpenOcdStep& step) {
    // Indexed by the numeric value of Kind, so the names must stay in the enum's order.
    static constexpr const char* KINDS[] = {"command", "file", "lines"};
    return out << KINDS[static_cast<int>(step.kind)] << " '" << step.text << "'";
}

OpenOcdStep OpenOcdStep::file(std::string path) {
    OpenOcdStep step(std::move(path));
    step.kind = Kind::File;
    return step;
}

// Here text is the content itself, and file_name is the name it gets inside the folder given to
// write_config_lines.
OpenOcdStep OpenOcdStep::lines(std::string file_name, std::string text) {
    OpenOcdStep step(std::move(text));
    step.kind = Kind::Lines;
    step.file_name = std::move(file_name);
    return step;
}

// Two Lines steps with the same file name fail on the second, because the file then exists.
std::vector<OpenOcdStep> write_config_lines(const std::vector<OpenOcdStep>& steps,
                                            const std::filesystem::path& folder) {
    std::vector<OpenOcdStep> out;
    out.reserve(steps.size());
    for (const auto& step : steps) {
        if (step.kind != OpenOcdStep::Kind::Lines) {
            out.push_back(step);
            continue;
        }
        const std::filesystem::path path = folder / step.file_name;
        std::string text = step.text;
        // Ends the last line with a newline; empty text stays an empty file.
        if (!text.empty() && text.back() != '\n') text += '\n';
        write_private_file(path, text);
        // The path is checked like any other file step in openocd_arguments, so the folder must
        // itself give a usable path.
        out.push_back(OpenOcdStep::file(path.string()));
    }
    return out;
}

std::vector<std::string> openocd_arguments(const std::vector<OpenOcdStep>& steps, std::uint16_t tcl_port,
                                           const std::filesystem::path& log_file) {
    // The list holds options only; the program name is not part of it.
    std::vector<std::string> argv{"-l", log_file.string()};
    // Placed ahead of the steps, so the ports are set before any configuration is read. Only the
    // Tcl port stays open: 6666 gives "tcl_port 6666".
    for (const auto& c : {std::string("gdb_port disabled"), std::string("telnet_port disabled"),
                          fmt::format("tcl_port {}", tcl_port)}) {
        argv.push_back("-c");
        argv.push_back(c);
    }
    for (const auto& step : steps) {
        switch (step.kind) {
            case OpenOcdStep::Kind::Command:
                argv.push_back("-c");
                argv.push_back(step.text);
                break;
            case OpenOcdStep::Kind::File:
                if (!usable_config_path(step.text)) {
                    // At most 200 characters of the path are quoted, which bounds the message.
                    throw ProbeError(ProbeErrorKind::Connection,
                                     fmt::format("OpenOCD cannot be given the configuration file '{}': it must be an "
                                                 "absolute path without braces, backslashes or control characters",
                                                 step.text.substr(0, 200)));
                }
                argv.push_back("-f");
                argv.push_back(step.text);
                break;
            // Reached when the steps did not pass through write_config_lines.
            case OpenOcdStep::Kind::Lines:
                throw ProbeError(ProbeErrorKind::Connection,
                                 "configuration lines must be written to a file before OpenOCD starts");
        }
    }
    return argv;
}

}  // namespace kelvara::acquisition::probe
