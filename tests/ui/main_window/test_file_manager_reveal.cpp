// Showing a file in the file manager: each platform's command, the child
// program run with an argument list and a time-out, and how its outcome is
// judged.
#include "ui/main_window/capture/file_manager_reveal.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

// Covers revealing a file in three stages: building the platform's command, running a program, and
// turning the outcome of a run into shown or not shown. The first stage takes the platform and an
// executable finder as arguments, and the last takes a runner, so both are tested for several
// platforms on one machine without opening a file manager. Only the run_program test starts real
// child processes, and it needs /bin/sh and /bin/sleep.
const ExecutableFinder NO_GDBUS = [](const QString&) { return QString(); };

TEST(FileManagerReveal, CommandPerPlatform) {
    const QString path = QStringLiteral("/data/caps/run 1.hdf5");
    const auto windows = select_in_file_manager_cmd(path, RevealPlatform::Windows, NO_GDBUS);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->program, QStringLiteral("explorer"));
    // One argument: the switch and the path joined.
    ASSERT_EQ(windows->arguments.size(), 1);
    // Only the two ends are compared, so the form of the path in between, such as its separators,
    // is left open.
    EXPECT_TRUE(windows->arguments[0].startsWith(QStringLiteral("/select,")));
    EXPECT_TRUE(windows->arguments[0].endsWith(QStringLiteral("run 1.hdf5")));
    const auto mac = select_in_file_manager_cmd(path, RevealPlatform::MacOs, NO_GDBUS);
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->program, QStringLiteral("open"));
    EXPECT_EQ(mac->arguments, (QStringList{"-R", path}));
    EXPECT_FALSE(select_in_file_manager_cmd(path, RevealPlatform::Other, NO_GDBUS));
}

TEST(FileManagerReveal, ItemsArgumentKeepsEveryCharacterInsideTheElement) {
    // The second path holds text that would close the list and open another element. The %41 in
    // the third would come back as "A" if the percent sign were not encoded itself.
    for (const QString& path : {QStringLiteral("/tmp/a'b/c.hdf5"), QStringLiteral("/tmp/x\\'], ['/etc/passwd"),
                               QStringLiteral("/tmp/ünï côdé/%41.hdf5")}) {
        const QString items = freedesktop_items_argument(path);
        ASSERT_TRUE(items.startsWith("['file:///") && items.endsWith("']")) << items.toStdString();
        // Cuts off the two characters at each end, [' and '], hence start 2 and length less 4.
        const QString url = items.mid(2, items.size() - 4);
        EXPECT_FALSE(url.contains('\'') || url.contains('\\') || url.contains(']')) << url.toStdString();
        EXPECT_EQ(QUrl(url).toLocalFile(), path);
    }
}

TEST(FileManagerReveal, RunsTheProgramWithoutAShellAndReportsItsEnd) {
    const ProgramRun failed =
        run_program({QStringLiteral("/bin/sh"), {"-c", "echo 'no service' >&2; exit 3"}}, FILE_MANAGER_TIMEOUT_MS);
    EXPECT_EQ(failed.outcome, ProgramRun::Outcome::Finished);
    EXPECT_EQ(failed.exit_code, 3);
    EXPECT_EQ(failed.error_output, QByteArray("no service\n"));
    // Arguments reach the program as they are: no shell expands them.
    const ProgramRun literal = run_program({QStringLiteral("/bin/sh"), {"-c", "test \"$0\" = '$(x); y'", "$(x); y"}},
                                           FILE_MANAGER_TIMEOUT_MS);
    // After sh -c, the argument behind the script becomes $0, so exit code 0 means the script saw
    // $(x); y unchanged.
    EXPECT_EQ(literal.exit_code, 0);
    EXPECT_EQ(run_program({QStringLiteral("/nonexistent/kelvara-fm"), {}}, 1000).outcome,
              ProgramRun::Outcome::FailedToStart);
    // The program would need 5 seconds and gets 100 ms.
    EXPECT_EQ(run_program({QStringLiteral("/bin/sleep"), {"5"}}, 100).outcome, ProgramRun::Outcome::TimedOut);
}

TEST(FileManagerReveal, OutcomeJudgedPerPlatform) {
    using Outcome = ProgramRun::Outcome;
    const ProgramCommand command{QStringLiteral("gdbus"), {}};
    struct Case {
        ProgramRun run;
        RevealPlatform platform;
        bool shown;
    };
    // Exit code 1 is a failure on Other but counts as shown on Windows, where explorer is known to
    // return 1 even after success. Running out of time still counts as shown on Other.
    const std::vector<Case> cases = {
        {{Outcome::Finished, 0, {}, {}}, RevealPlatform::Other, true},
        {{Outcome::Finished, 1, {}, {}}, RevealPlatform::Other, false},
        {{Outcome::Finished, 1, {}, {}}, RevealPlatform::Windows, true},
        {{Outcome::TimedOut, 0, {}, {}}, RevealPlatform::Other, true},
        {{Outcome::FailedToStart, 0, {}, "gone"}, RevealPlatform::Windows, false},
    };
    for (const Case& c : cases) {
        const ProgramRunner runner = [&c](const ProgramCommand&, int) { return c.run; };
        EXPECT_EQ(select_in_file_manager(command, c.platform, runner), c.shown);
    }
    // Without a command the answer is false, and the runner passed here is empty.
    EXPECT_FALSE(select_in_file_manager(std::nullopt, RevealPlatform::Other, {}));
}

}  // namespace
}  // namespace kelvara::ui
