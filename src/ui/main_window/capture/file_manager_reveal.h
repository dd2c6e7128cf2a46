#pragma once
// Showing a file selected in the desktop's file manager: the program and
// arguments each platform uses, running that program as a child process
// (never through a shell) with a time-out, and judging its outcome.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvara::ui {

enum class RevealPlatform { Windows, MacOs, Other };

// The platform this program was built for.
RevealPlatform current_reveal_platform();

struct ProgramCommand {
    QString program;
    QStringList arguments;
};

// How a child program ended.
struct ProgramRun {
    enum class Outcome { Finished, TimedOut, FailedToStart };
    Outcome outcome = Outcome::Finished;
    int exit_code = 0;
    QByteArray error_output;
    QString error;  // why it could not be started
};

// Runs a program with an argument list; the seam tests replace.
using ProgramRunner = std::function<ProgramRun(const ProgramCommand& command, int timeout_ms)>;
// The full path of a program on the search path, or empty.
using ExecutableFinder = std::function<QString(const QString& name)>;

inline constexpr int FILE_MANAGER_TIMEOUT_MS = 5000;

// The items argument of the freedesktop ShowItems call: a one-element
// string array in the call's text syntax holding the file's local-file URL,
// percent-encoded so that no character of the path can end the element.
QString freedesktop_items_argument(const QString& path);

// The command that shows `path` selected, or absent when the platform has
// none (then the folder is opened instead).
std::optional<ProgramCommand> select_in_file_manager_cmd(const QString& path, RevealPlatform platform,
                                                         const ExecutableFinder& find_executable);

// Runs the program with QProcess: output captured, killed after the time-out.
ProgramRun run_program(const ProgramCommand& command, int timeout_ms);

// True when the file was shown (or is taken as shown: a program that runs
// past the time-out); failures are logged at DEBUG.
bool select_in_file_manager(const std::optional<ProgramCommand>& command, RevealPlatform platform,
                            const ProgramRunner& runner);

}  // namespace kelvara::ui
