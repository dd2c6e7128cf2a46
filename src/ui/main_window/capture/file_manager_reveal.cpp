/*
 * Builds a platform's reveal command as plain data, runs it and reduces the outcome to shown or
 * not shown. The command from select_in_file_manager_cmd goes to select_in_file_manager, which
 * hands it to the given runner or, without one, to run_program, and then judges the ProgramRun
 * that comes back. Running blocks the calling thread. No state is kept between calls.
 */
#include "ui/main_window/capture/file_manager_reveal.h"

#include "shared/program/log.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace kelvara::ui {

namespace {
const auto file_manager_reveal_log = kelvara::log::get_logger("ui.main_window");
}  // namespace

RevealPlatform current_reveal_platform() {
#if defined(Q_OS_WIN)
    return RevealPlatform::Windows;
#elif defined(Q_OS_MACOS)
    return RevealPlatform::MacOs;
#else
    return RevealPlatform::Other;
#endif
}

QString freedesktop_items_argument(const QString& path) {
    // Encoded with everything outside the unreserved set escaped (only "/"
    // kept), a quote or backslash in the path can never close the element.
    const QByteArray encoded = QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/");
    const QString url = QStringLiteral("file://") + QString::fromLatin1(encoded);
    return QStringLiteral("['") + url + QStringLiteral("']");
}

std::optional<ProgramCommand> select_in_file_manager_cmd(const QString& path, RevealPlatform platform,
                                                         const ExecutableFinder& find_executable) {
    switch (platform) {
    case RevealPlatform::Windows:
        return ProgramCommand{QStringLiteral("explorer"),
                              {QStringLiteral("/select,") + QDir::toNativeSeparators(path)}};
    case RevealPlatform::MacOs:
        return ProgramCommand{QStringLiteral("open"), {QStringLiteral("-R"), path}};
    case RevealPlatform::Other:
        break;
    }
    const QString gdbus = QStringLiteral("gdbus");
    // The path found serves only as proof that gdbus exists; the command below still carries the
    // bare name. An empty finder means the real search path is used.
    const QString found = find_executable ? find_executable(gdbus) : QStandardPaths::findExecutable(gdbus);
    if (found.isEmpty()) return std::nullopt;
    return ProgramCommand{gdbus,
                          {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                           QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("--object-path"),
                           QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("--method"),
                           QStringLiteral("org.freedesktop.FileManager1.ShowItems"), freedesktop_items_argument(path),
                           QString()}};
}

// Start and finish each get the full time-out, so with 5000 ms a call can block for about 5 + 5
// seconds, plus one more after a kill.
ProgramRun run_program(const ProgramCommand& command, int timeout_ms) {
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    ProgramRun run;
    if (!process.waitForStarted(timeout_ms)) {
        // exit_code keeps its default 0 here and after a time-out, so callers must look at outcome
        // before trusting it.
        run.outcome = ProgramRun::Outcome::FailedToStart;
        run.error = process.errorString();
        return run;
    }
    if (!process.waitForFinished(timeout_ms)) {
        run.outcome = ProgramRun::Outcome::TimedOut;
        process.kill();
        // Gives the killed process a moment to end before the QProcess object is destroyed.
        process.waitForFinished(1000);
        return run;
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        // The exit code means nothing after a crash; -1 makes the nonzero test in
        // select_in_file_manager catch it.
        run.exit_code = -1;
    } else {
        run.exit_code = process.exitCode();
    }
    run.error_output = process.readAllStandardError();
    return run;
}

bool select_in_file_manager(const std::optional<ProgramCommand>& command, RevealPlatform platform,
                            const ProgramRunner& runner) {
    if (!command) return false;
    const ProgramRun run = runner ? runner(*command, FILE_MANAGER_TIMEOUT_MS)
                                  : run_program(*command, FILE_MANAGER_TIMEOUT_MS);
    const std::string program = command->program.toStdString();
    switch (run.outcome) {
    case ProgramRun::Outcome::TimedOut:
        // A program still running at the time-out did start, so the caller is told the file was
        // shown, even though run_program has killed it by then.
        return true;
    case ProgramRun::Outcome::FailedToStart:
        file_manager_reveal_log.debug("reveal: {} could not be run: {}", program, run.error.toStdString());
        return false;
    case ProgramRun::Outcome::Finished:
        break;
    }
    // Explorer's exit status says nothing about whether it showed the file.
    if (platform == RevealPlatform::Windows) return true;
    // Reached only for a finished program outside Windows; a crash arrives here as -1 and counts
    // as a failure.
    if (run.exit_code != 0) {
        file_manager_reveal_log.debug("reveal: {} failed ({}): {}", program, run.exit_code,
                                      QString::fromUtf8(run.error_output).trimmed().toStdString());
        return false;
    }
    return true;
}

}  // namespace kelvara::ui
