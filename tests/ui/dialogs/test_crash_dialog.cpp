// The crash window: its faces and texts, the send with the crash's
// fingerprint and the archive attached after it, the offline save, and what
// closing frees (the temporary file and the crash guard). The support
// service is a scripted in-process transport called from the workers'
// threads as the real one is.
#include "core/product/crash_reporting.h"
#include "support/file_contents.h"
#include "support/pixel_check.h"
#include "support/temp_dir.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/common/editor_lines.h"
#include "ui/dialogs/help/crash.h"
#include "ui/dialogs/support_service_fixture.h"
#include "ui/theme/theme_manager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

namespace kelvara::ui {
namespace {

namespace fs = std::filesystem;
using namespace support_fixture;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The credential given to the windows under test. Its text is distinctive so that the label sweeps
// below can prove it does not reach the screen; an empty string is passed instead for the face
// without a credential.
constexpr const char* TOKEN = "crash-window-token-NEVER-SHOWN";

// Lists the entry names in the order libzip stores them. An archive that cannot be opened gives an
// empty list, so a caller's Contains check fails instead of the test crashing.
std::vector<std::string> zip_members(const fs::path& path) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (z == nullptr) return {};
    std::vector<std::string> names;
    // The name belongs to the open archive, so it is copied into a string before the handle goes
    // away.
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.emplace_back(zip_get_name(z, i, 0));
    zip_discard(z);
    return names;
}

// Each test gets its own folders and service. info() makes the crash, archive() builds a real zip
// from it, and window() hands both to a dialog, so a test normally needs only window() and the
// scripted replies.
class CrashWindow : public ::testing::Test {
protected:
    // One log file gives the archive builder something to collect.
    void SetUp() override {
        logs.write("kelvara.log", "INFO started\n");
        service = std::make_shared<ScriptedService>();
    }
    // The workers are waited for first, while the service and the temporary folders they may use
    // still exist; googletest destroys the fixture's members only after this returns. The guard
    // lives outside the fixture, so it is released here for tests that stopped early with it still
    // claimed.
    void TearDown() override {
        wait_for_workers();
        crash::release_crash_handling();
    }

    // Type, frames, time and home folder are fixed, so two calls with the same message describe
    // the same crash. The tests rely on this when they compare a sent fingerprint with that of a
    // fresh info().
    crash::CrashInfo info(const std::string& message = "bad value") const {
        const std::vector<crash::TraceFrame> frames = {{"/home/alice/src/outer.cpp", 12, "run"},
                                                       {"/home/alice/src/inner.cpp", 34, "parse"}};
        // 2026-03-04 05:06:07 reappears in the suggested file name as 20260304-050607, and the
        // home folder given last turns /home/alice/src/inner.cpp into ~/src/inner.cpp.
        return crash::build_crash_info("invalid_argument", message, frames,
                                       std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{5} +
                                           std::chrono::minutes{6} + std::chrono::seconds{7},
                                       std::string("/home/alice"));
    }
    // Builds a zip in the fixture's own temporary folder, which lets tests check that the folder
    // is empty once a window has closed.
    diagnostics::DiagnosticsArchive archive(const crash::CrashInfo& crash) const {
        diagnostics::ArchiveOptions options;
        options.log_folder = logs.path();
        options.sessions_folder = logs.path() / "sessions";
        options.temp_folder = temp.path();
        options.prefix = crash::CRASH_ARCHIVE_FILENAME_PREFIX;
        // This is a pointer to the caller's object, which must stay alive until the build below
        // returns.
        options.crash = &crash;
        return diagnostics::build_diagnostics_archive(diagnostics::DiagnosticsPreview{}, options);
    }
    // Gives the dialog either an archive or the reason there is none, never both. The window talks
    // to whatever `service` is at the time of the call, so a test that wants a fresh service must
    // replace it first.
    std::unique_ptr<CrashDialog> window(const std::string& credential, bool with_archive = true,
                                        const std::string& message = "bad value") {
        const crash::CrashInfo crash = info(message);
        std::optional<diagnostics::DiagnosticsArchive> a;
        std::optional<std::string> error;
        if (with_archive) a = archive(crash);
        else error = "the log folder could not be read";
        // Noted before the archive is moved into the dialog, because tests look for the file on
        // disk afterwards. A call without an archive leaves the earlier path in place.
        if (a) archive_path = a->path;
        // No Qt parent is given, so the unique_ptr is the sole owner of the dialog.
        return std::make_unique<CrashDialog>(crash, std::move(a), std::move(error), credential, nullptr,
                                             SupportEndpoint{service, BASE});
    }

    // Logs are what the archive collects, temp is where it is built, and saves is where the
    // simulated user puts a copy. Keeping them apart means a saved file cannot be mistaken for a
    // leftover temporary one.
    kelvara::testing::TempDir logs{"kelvara-crash-window-logs"};
    kelvara::testing::TempDir temp{"kelvara-crash-window-tmp"};
    kelvara::testing::TempDir saves{"kelvara-crash-window-saves"};
    std::shared_ptr<ScriptedService> service;
    // The file behind the latest window that had an archive, to compare uploads and saves against
    // and to check for deletion.
    fs::path archive_path;
};

// Runs the four combinations of credential and archive. The two act independently: the credential
// decides whether sending is possible, the archive whether saving is, and closing and reviewing
// work in every case.
TEST_F(CrashWindow, FacesWithAndWithoutCredentialAndArchive) {
    struct Case {
        const char* name;
        std::string credential;
        bool with_archive;
    };
    for (const Case& c : {Case{"ready", TOKEN, true}, Case{"no credential", "", true},
                          Case{"no archive", TOKEN, false}, Case{"neither", "", false}}) {
        SCOPED_TRACE(c.name);
        auto w = window(c.credential, c.with_archive);
        EXPECT_EQ(w->windowTitle(), "Kelvara crashed");
        EXPECT_EQ(dialog_chrome(w.get())->title_bar()->title_label()->text(), "Kelvara crashed");
        EXPECT_TRUE(w->isModal());
        EXPECT_EQ(w->width(), CrashDialog::WIDTH);
        EXPECT_EQ(w->send_button()->text(), "Send Crash Report");
        // A missing archive does not block sending; the report then goes out with the reason in
        // its text.
        EXPECT_EQ(w->send_button()->isEnabled(), !c.credential.empty());
        EXPECT_EQ(w->save_button()->isEnabled(), c.with_archive);
        EXPECT_TRUE(w->close_button()->isEnabled());
        EXPECT_TRUE(w->review_button()->isEnabled());
        // Without a credential the box is not created at all, so the accessor gives null and must
        // be checked before use.
        EXPECT_EQ(w->email_box() != nullptr, !c.credential.empty());
        if (w->email_box()) {
            EXPECT_EQ(w->email_box()->text(), "Email me when there's a reply");
            EXPECT_FALSE(w->email_box()->isChecked());
        }
        EXPECT_EQ(w->findChild<QLabel*>("no_credential_note") != nullptr, c.credential.empty());
        // The window is not shown in this test, so isVisible() would be false for every child.
        // isVisibleTo() asks whether the label would appear if the window did, which is what tells
        // a hidden label from a visible one.
        EXPECT_FALSE(w->error_label()->isVisibleTo(w.get()));
        EXPECT_FALSE(w->status_label()->isVisibleTo(w.get()));
        EXPECT_FALSE(w->retry_button()->isVisibleTo(w.get()));
        // With no native crash files the group is absent rather than hidden, hence the null check
        // instead of a visibility check.
        EXPECT_EQ(w->findChild<QGroupBox*>("crash_artifacts"), nullptr);
        const QString message = w->findChild<QLabel*>("crash_message")->text();
        EXPECT_TRUE(message.startsWith("Kelvara encountered an unexpected error."));
        EXPECT_TRUE(message.endsWith("No environment variables, private file paths or your support credential are "
                                     "ever included."));
        const QString note = w->archive_note()->text();
        if (c.with_archive) {
            EXPECT_THAT(note.toStdString(), StartsWith("kelvara-crash-"));
            EXPECT_THAT(note.toStdString(), ::testing::EndsWith(" file(s)."));
            EXPECT_THAT(note.toStdString(), HasSubstr(".zip \u2014 "));
        } else {
            EXPECT_EQ(note, "A diagnostics archive could not be prepared: the log folder could not be read");
        }
        // findChildren is recursive and includes hidden labels, so text that is present but not
        // yet visible is checked too.
        for (QLabel* label : w->findChildren<QLabel*>())
            EXPECT_FALSE(label->text().contains(TOKEN)) << label->text().toStdString();
    }
}

// An empty message leaves the type alone on the first line, with no colon after it; with a message
// the line reads "invalid_argument: bad value". The second line holds only the innermost frame.
TEST_F(CrashWindow, BodyAndSuggestedName) {
    auto w = window(TOKEN, true, "");
    EXPECT_EQ(w->report_body().split('\n').first(), "invalid_argument");
    EXPECT_EQ(w->report_body().split('\n').at(1).toStdString(), "File \"~/src/inner.cpp\", line 34, in parse");
    EXPECT_EQ(w->suggested_file_name(), "Kelvara-crash-20260304-050607.zip");
    // The 2500-character message pushes the text past the limit, and the body must then be cut to
    // exactly the maximum length.
    EXPECT_EQ(window(TOKEN, true, std::string(2500, 'x'))->report_body().size(), CrashDialog::BODY_MAX_LENGTH);
    // The reason for the missing archive closes the body, so whoever reads the report knows why
    // nothing is attached.
    EXPECT_THAT(window(TOKEN, false)->report_body().toStdString(),
                ::testing::EndsWith("\n(No diagnostics archive could be attached: the log folder could not be read)"));
}

// Follows one successful send from click to close. It takes four calls: the request itself, then
// three that the attachment needs.
TEST_F(CrashWindow, SendCarriesTheFingerprintThenAttachesTheArchive) {
    auto w = window(TOKEN);
    const std::string filename = fs::path(archive_path).filename().string();
    // Replies are used up in the order they are queued, and all are queued before the click
    // because a worker may ask for the first one straight away.
    service->reply(201, REQUEST_REPLY);
    service->attach_ok(filename);
    w->email_box()->setChecked(true);
    w->send_button()->click();
    // Nothing has pumped events since the click, so these checks prove that the buttons are locked
    // inside the click itself and a second click cannot start another send.
    EXPECT_EQ(w->send_button()->text(), "Sending\u2026");
    EXPECT_FALSE(w->send_button()->isEnabled());
    EXPECT_FALSE(w->close_button()->isEnabled());
    ASSERT_TRUE(pump_until([&] { return w->status_label()->text().contains("Archive attached"); }));
    // The status text can change before the worker has fully finished, so the list of calls is
    // read only after the workers are done.
    wait_for_workers();

    const auto sent = service->sent();
    // An assert rather than an expect, because the lines below index into the list.
    ASSERT_EQ(sent.size(), 4u);
    const std::string body = sent[0].body.value_or("");
    EXPECT_THAT(body, HasSubstr(R"("type": "bug")"));
    EXPECT_THAT(body, HasSubstr(R"("crash_fingerprint": ")" + info().fingerprint + "\""));
    EXPECT_EQ(info().fingerprint.size(), 64u);
    EXPECT_THAT(body, HasSubstr(R"("subject": "Application crash \u2014 Kelvara )"));
    EXPECT_THAT(body, HasSubstr(R"("email_notifications_enabled": true)"));
    // The backslashes are again literal JSON escapes. The closing quote right after "parse" shows
    // that the text ends with the innermost frame.
    EXPECT_THAT(body, HasSubstr(R"(invalid_argument: bad value\nFile \"~/src/inner.cpp\", line 34, in parse")"));
    EXPECT_THAT(body, ::testing::Not(HasSubstr("outer.cpp")));  // the full trace travels in the archive
    EXPECT_EQ(service->header(0, "Idempotency-Key"), w->idempotency_key());
    EXPECT_EQ(sent[1].url, std::string(BASE) + "/requests/SR-77/attachments");
    EXPECT_EQ(sent[2].url, "https://store.invalid/o?sig=1");
    // The upload is compared byte for byte with the temporary file, which works only because the
    // window is still open and has not deleted it.
    EXPECT_EQ(*sent[2].body, kelvara::testing::file_contents(archive_path));

    EXPECT_EQ(w->status_label()->text(), "Reference: <b>SR-77</b>. Archive attached (" + QString::fromStdString(filename) + ").");
    // A report that has gone through cannot be sent again from the same window, while closing
    // becomes possible again.
    EXPECT_FALSE(w->send_button()->isEnabled());
    EXPECT_TRUE(w->close_button()->isEnabled());
    EXPECT_FALSE(w->retry_button()->isVisibleTo(w.get()));
    EXPECT_TRUE(fs::exists(archive_path)) << "the file stays until the window closes";
    w->reject();
    EXPECT_FALSE(fs::exists(archive_path));
}

// Both replies are queued at the start and each click uses one. The 401 gives an error without the
// "try again" advice and the 500 gives one with it, yet the send button comes back after both.
TEST_F(CrashWindow, RefusedAndFailedSendsCanBeRetriedWithTheSameKey) {
    auto w = window(TOKEN);
    service->reply(401, R"({"detail": "bad token"})");
    service->reply(500, R"({"message": "db down"})");
    w->send_button()->click();
    ASSERT_TRUE(pump_until([&] { return w->error_label()->isVisibleTo(w.get()); }));
    const QString refused = w->error_label()->text();
    EXPECT_FALSE(refused.contains("You can try again")) << refused.toStdString();
    EXPECT_TRUE(w->send_button()->isEnabled());
    EXPECT_EQ(w->send_button()->text(), "Send Crash Report");
    wait_for_workers();

    w->send_button()->click();
    // The click must hide the old error at once. Otherwise the wait on the next line would be
    // satisfied by the first failure's label and the second would go unchecked.
    EXPECT_FALSE(w->error_label()->isVisibleTo(w.get()));
    ASSERT_TRUE(pump_until([&] { return w->error_label()->isVisibleTo(w.get()); }));
    EXPECT_THAT(w->error_label()->text().toStdString(),
                HasSubstr(". You can try again, save the report instead, or write to " +
                          SUPPORT_CONTACT_EMAIL.toStdString() + " if this keeps happening."));
    EXPECT_TRUE(w->send_button()->isEnabled());
    EXPECT_TRUE(w->close_button()->isEnabled());
    EXPECT_FALSE(w->status_label()->isVisibleTo(w.get()));
    wait_for_workers();
    ASSERT_EQ(service->sent().size(), 2u);
    // The unchanged key lets the service recognise the second request as a repeat of the first, so
    // a retry need not open a second report.
    EXPECT_EQ(service->header(0, "Idempotency-Key"), service->header(1, "Idempotency-Key"));
    for (QLabel* label : w->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(TOKEN));
}

// Covers two ways an attachment can fail after the report was accepted. Without a message id there
// is nothing to attach to, so no retry is offered; a failed upload can be repeated.
TEST_F(CrashWindow, NoMessageIdIsFinalAndAnAttachmentFailureOffersRetryThenSaveReplacesIt) {
    {
        auto w = window(TOKEN);
        service->reply(201, REQUEST_WITHOUT_MESSAGE);
        w->send_button()->click();
        ASSERT_TRUE(pump_until([&] { return w->status_label()->text().contains("could not be attached"); }));
        EXPECT_EQ(w->status_label()->text(),
                  "Reference: <b>SR-78</b>. The diagnostics archive could not be attached \u2014 the support service "
                  "did not return a message id for this report.");
        EXPECT_FALSE(w->retry_button()->isVisibleTo(w.get()));
        wait_for_workers();
        // One call only: no attachment was attempted.
        EXPECT_EQ(service->sent().size(), 1u);
    }
    // A fresh service makes the call count start from zero, and it is put in place before the
    // second window is built so that the window uses it.
    service = std::make_shared<ScriptedService>();
    auto w = window(TOKEN);
    service->reply(201, REQUEST_REPLY);
    service->reply(201, CREATE_REPLY);
    // The request and the creation of the attachment succeed first, so the failure falls on the
    // third call.
    service->reply(403, "<Error>denied</Error>");  // the upload
    w->send_button()->click();
    ASSERT_TRUE(pump_until([&] { return w->retry_button()->isVisibleTo(w.get()); }));
    EXPECT_THAT(w->status_label()->text().toStdString(),
                StartsWith("Reference: <b>SR-77</b>. Could not attach the diagnostics archive: "));
    EXPECT_THAT(w->status_label()->text().toStdString(),
                HasSubstr("(HTTP 403). You can try attaching it again, save the report locally, or write to "));
    EXPECT_TRUE(w->retry_button()->isEnabled());
    wait_for_workers();

    // Retry repeats the attachment only, never the request.
    service->attach_ok("k.zip");
    w->retry_button()->click();
    // The local file has another name, so k.zip can come only from the service's reply.
    ASSERT_TRUE(pump_until([&] { return w->status_label()->text().contains("Archive attached (k.zip)."); }));
    wait_for_workers();
    const auto sent = service->sent();
    // Three calls from the first attempt plus three from the retry. The fourth asks for a new
    // attachment on the same SR-77 instead of reusing the one whose upload was denied.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[3].url, std::string(BASE) + "/requests/SR-77/attachments");

    const QString target = QString::fromStdString((saves.path() / "mine.zip").string());
    // Stands in for the file chooser, which would otherwise wait for a user, for as long as this
    // object lives.
    ScopedSaveFileChooser hooks([&](QWidget*, const QString&, const QString&, const QString&) { return target; });
    w->save_button()->click();
    EXPECT_EQ(w->status_label()->text(), "Crash report saved to " + target + ".");
    // Saving replaces the status text and leaves no retry button.
    EXPECT_FALSE(w->retry_button()->isVisibleTo(w.get()));
}

// The window has no credential, so this also shows that the offline route works for a user who
// cannot send at all.
TEST_F(CrashWindow, SaveWritesTheZipWithoutNetworkOrCredential) {
    auto w = window("");
    QString title, start, filter;
    const QString target = QString::fromStdString((saves.path() / "report.zip").string());
    {
        // Records what the dialog asks the chooser for, then answers with a path as if the user
        // had accepted.
        ScopedSaveFileChooser hooks([&](QWidget*, const QString& t, const QString& s, const QString& f) {
            title = t;
            start = s;
            filter = f;
            return target;
        });
        w->save_button()->click();
    }
    EXPECT_EQ(title, "Save Crash Report");
    EXPECT_EQ(start, "Kelvara-crash-20260304-050607.zip");
    EXPECT_EQ(filter, "ZIP archives (*.zip)");
    // The saved file is an exact copy of the temporary archive, not a second build.
    EXPECT_EQ(kelvara::testing::file_contents(target.toStdString()), kelvara::testing::file_contents(archive_path));
    const auto members = zip_members(target.toStdString());
    EXPECT_THAT(members, ::testing::Contains("diagnostics.json"));
    EXPECT_THAT(members, ::testing::Contains("crash.json"));
    EXPECT_EQ(w->status_label()->text(), "Crash report saved to " + target + ".");
    EXPECT_TRUE(service->sent().empty());

    // Cancelling changes nothing; a failure says why.
    {
        // An empty path is how Qt's file chooser reports that the user cancelled.
        ScopedSaveFileChooser hooks([](QWidget*, const QString&, const QString&, const QString&) { return QString(); });
        w->save_button()->click();
    }
    EXPECT_FALSE(w->error_label()->isVisibleTo(w.get()));
    {
        // The parent folder "missing" does not exist, so the file cannot be written there.
        const QString bad = QString::fromStdString((saves.path() / "missing" / "x.zip").string());
        ScopedSaveFileChooser hooks([&](QWidget*, const QString&, const QString&, const QString&) { return bad; });
        w->save_button()->click();
    }
    EXPECT_THAT(w->error_label()->text().toStdString(), StartsWith("Could not save the crash report: "));
    EXPECT_TRUE(w->error_label()->isVisibleTo(w.get()));
}

// Closing must give up the file and the guard at once, without waiting for a worker that is still
// busy. The claim at the start must succeed, or the second claim further down would prove nothing.
TEST_F(CrashWindow, ClosingFreesTheFileAndTheGuardEvenDuringAnUpload) {
    ASSERT_TRUE(crash::claim_crash_handling());
    auto w = window(TOKEN);
    service->reply(201, REQUEST_REPLY);
    // Holding the second reply stops the worker after the request was accepted and before the
    // attachment can go on, which keeps the window in its uploading state for as long as the test
    // needs.
    service->reply(201, CREATE_REPLY, true);  // held until released
    w->send_button()->click();
    ASSERT_TRUE(pump_until([&] { return w->status_label()->text().contains("Uploading the crash report archive"); }));
    const QString uploading = w->status_label()->text();
    EXPECT_EQ(uploading, "Reference: <b>SR-77</b>. Uploading the crash report archive\u2026");
    EXPECT_FALSE(w->retry_button()->isVisibleTo(w.get()));
    // Escape makes a QDialog reject itself, so this goes through the same path as w->reject() in
    // the other tests.
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_EQ(w->result(), QDialog::Rejected);
    EXPECT_FALSE(fs::exists(archive_path));
    // The claim succeeds only if closing gave up the one taken at the start. It is handed back
    // straight away.
    EXPECT_TRUE(crash::claim_crash_handling()) << "the guard is free again";
    crash::release_crash_handling();
    // The reply arrives after the window closed but while the object still exists, so its label
    // can be read to show that the late result was ignored.
    service->release();
    wait_for_workers();
    EXPECT_EQ(w->status_label()->text(), uploading) << "a late outcome changes nothing";
    // A directory iterator equal to a default-constructed one is already at its end, meaning the
    // folder is empty.
    EXPECT_TRUE(fs::directory_iterator(temp.path()) == fs::directory_iterator()) << "no temporary file is left";
}

// The same button opens one of two dialogs: the crash details when there is no archive, the
// archive's contents when there is one. One hook serves both and tells them apart by title.
TEST_F(CrashWindow, ReviewShowsTheArchiveOrTheDetails) {
    auto w = window(TOKEN, false, "");
    std::vector<QString> reviewed;
    // The hook handles each dialog where a blocking modal loop would otherwise run, and the
    // recorded titles prove that both were reached, in this order.
    ScopedModalHooks hooks(running([&](QDialog& d) {
        reviewed.push_back(d.windowTitle());
        if (d.windowTitle() == "Crash Report Details") {
            EXPECT_EQ(d.findChild<QLabel*>("crash_summary")->text(), "<b>invalid_argument</b>: (no message)");
            EXPECT_EQ(d.findChild<QLabel*>("archive_error")->text(),
                      "A diagnostics archive could not be built: the log folder could not be read");
            auto* trace = d.findChild<QPlainTextEdit*>("crash_trace");
            EXPECT_TRUE(trace->isReadOnly());
            EXPECT_GE(trace->minimumHeight(), 260);
            // Unlike the report body, this trace includes the outer frame. The home folder is
            // still replaced by ~, as the next check confirms.
            EXPECT_THAT(trace->toPlainText().toStdString(), HasSubstr("~/src/outer.cpp"));
            EXPECT_THAT(trace->toPlainText().toStdString(), ::testing::Not(HasSubstr("/home/alice")));
        } else {
            EXPECT_THAT(d.findChild<QLabel*>("archive_summary")->text().toStdString(), HasSubstr(" file(s)"));
        }
        return 0;
    }));
    w->review_button()->click();
    auto with_archive = window(TOKEN);
    with_archive->review_button()->click();
    EXPECT_EQ(reviewed, (std::vector<QString>{"Crash Report Details", "Diagnostics Archive Contents"}));
}

TEST_F(CrashWindow, IncludedNativeCrashFilesAreListed) {
    // The temporary from info() lives until the end of this statement, so the pointer that
    // archive() stores in its options stays valid throughout the build.
    diagnostics::DiagnosticsArchive a = archive(info());
    archive_path = a.path;
    // The records are filled in by hand, as only the listing is tested. Sizes use 1024 as the
    // step: 1536 bytes becomes 1.5 KB and 300 stays in bytes. The excluded huge.dmp must not
    // appear in the list.
    a.crash_artifacts_included = {{"app.dmp", 1536, "minidump"}, {"app.crash", 300, "crash_report"}};
    a.crash_artifacts_excluded = {{"huge.dmp", 30000000, "minidump"}};
    CrashDialog w(info(), a, std::nullopt, TOKEN, nullptr, SupportEndpoint{service, BASE});
    auto* group = w.findChild<QGroupBox*>("crash_artifacts");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Additional crash artifacts detected");
    QStringList lines;
    for (QLabel* label : group->findChildren<QLabel*>()) lines << label->text();
    EXPECT_EQ(lines, (QStringList{"app.dmp \u2014 1.5 KB (Minidump)", "app.crash \u2014 300 B (Crash report)"}));
}

// Native crash files found beside the logs stay out of the archive until the
// user ticks them; each change builds the archive again.
TEST_F(CrashWindow, TickingNativeCrashFilesRebuildsTheArchive) {
    logs.write("app.dmp", std::string(1536, 'd'));
    logs.write("app.crash", std::string(300, 'c'));
    // The rebuild callback below captures this object by reference and passes its address on, so
    // it must outlive the window. Being declared earlier, it is destroyed later.
    const crash::CrashInfo crash = info();
    diagnostics::DiagnosticsArchive first = archive(crash);
    const fs::path first_path = first.path;
    NativeCrashFiles native;
    // Passes on only summaries of what was found; the files themselves stay beside the logs until
    // a rebuild includes them.
    for (const auto& artifact : diagnostics::discover_crash_artifacts(logs.path()))
        native.found.push_back(diagnostics::CrashArtifactSummary::of(artifact));
    int rebuilds = 0;
    bool fail_next = false;
    // Called by the window whenever the box changes. It returns either a new archive or an error
    // text, and counts its calls so that unwanted rebuilds show up.
    native.rebuild = [&](bool include) {
        ++rebuilds;
        crash::CrashReport report;
        if (fail_next) {
            report.error = "the archive would be larger than 25 MiB";
            return report;
        }
        diagnostics::ArchiveOptions options;
        options.log_folder = logs.path();
        options.sessions_folder = logs.path() / "sessions";
        options.temp_folder = temp.path();
        options.prefix = crash::CRASH_ARCHIVE_FILENAME_PREFIX;
        options.crash = &crash;
        // The one option that differs from the fixture's archive(): it follows the state of the
        // tick box.
        options.include_crash_files = include;
        report.archive = diagnostics::build_diagnostics_archive(diagnostics::DiagnosticsPreview{}, options);
        return report;
    };
    CrashDialog w(crash, first, std::nullopt, TOKEN, nullptr, SupportEndpoint{service, BASE}, native);
    auto* group = w.findChild<QGroupBox*>("crash_artifacts");
    ASSERT_NE(group, nullptr);
    QStringList lines;
    for (QLabel* label : group->findChildren<QLabel*>()) lines << label->text();
    // The order comes from the discovery step, not from the order of writing: app.dmp was written
    // first but is listed second.
    EXPECT_EQ(lines, (QStringList{"app.crash \u2014 300 B (Crash report)", "app.dmp \u2014 1.5 KB (Minidump)"}));
    ASSERT_NE(w.native_files_box(), nullptr);
    EXPECT_FALSE(w.native_files_box()->isChecked());
    EXPECT_TRUE(w.native_files_box()->isEnabled());
    // Reads the archive the window holds at the time of each call, so the same helper serves
    // before and after a rebuild. The window must hold an archive when it is called.
    const auto members = [&] {
        std::vector<std::string> names;
        for (const auto& m : w.archive()->members) names.push_back(m.name);
        return names;
    };
    EXPECT_THAT(members(), Not(Contains("crash_artifacts/app.dmp")));

    // The rebuild happens inside this call, as the counter is already 1 on the next line without
    // any events being pumped.
    w.native_files_box()->setChecked(true);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(fs::exists(first_path)) << "the replaced archive's file is deleted";
    ASSERT_TRUE(w.archive().has_value());
    EXPECT_THAT(members(), ::testing::IsSupersetOf({"crash_artifacts/app.crash", "crash_artifacts/app.dmp"}));
    EXPECT_EQ(w.archive()->crash_artifacts_included.size(), 2u);
    EXPECT_THAT(w.archive_note()->text().toStdString(),
                ::testing::EndsWith(", " + std::to_string(w.archive()->members.size()) + " file(s)."));
    // Opens the review to show that it presents the rebuilt archive and not the one the window
    // started with.
    std::vector<QString> previewed;
    {
        ScopedModalHooks hooks(running([&](QDialog& d) {
            for (QLabel* label : d.findChildren<QLabel*>()) previewed.push_back(label->text());
            return 0;
        }));
        w.review_button()->click();
    }
    EXPECT_THAT(previewed, Contains(QString("crash_artifacts/app.dmp \u2014 1.5 KB")));

    // A rebuild that fails keeps the archive the window holds.
    const fs::path with_files = w.archive()->path;
    fail_next = true;
    w.native_files_box()->setChecked(false);
    // The box goes back to ticked because the archive still in use contains the files; left
    // unticked, it would misstate what gets sent.
    EXPECT_TRUE(w.native_files_box()->isChecked());
    EXPECT_EQ(w.error_label()->text(),
              "Could not build the crash report archive again: the archive would be larger than 25 MiB");
    EXPECT_TRUE(fs::exists(with_files));
    fail_next = false;
    w.native_files_box()->setChecked(false);
    EXPECT_FALSE(w.error_label()->isVisibleTo(&w));
    EXPECT_FALSE(fs::exists(with_files));
    EXPECT_THAT(members(), Not(Contains("crash_artifacts/app.dmp")));
    // One for the tick, one for the failed untick and one for the successful untick. Putting the
    // box back after the failure therefore did not start a rebuild of its own.
    EXPECT_EQ(rebuilds, 3);

    // Once the report is on its way the archive is fixed.
    service->reply(201, REQUEST_WITHOUT_MESSAGE);
    w.send_button()->click();
    // Locked as soon as the click returns, since a rebuild now would delete the file the report is
    // about to use. It stays locked after the outcome as well.
    EXPECT_FALSE(w.native_files_box()->isEnabled());
    ASSERT_TRUE(pump_until([&] { return w.status_label()->isVisibleTo(&w); }));
    wait_for_workers();
    EXPECT_FALSE(w.native_files_box()->isEnabled());
    const fs::path last = w.archive()->path;
    w.reject();
    // The window deletes the file of its latest archive, not just the one it was built with.
    EXPECT_FALSE(fs::exists(last));
    EXPECT_TRUE(fs::directory_iterator(temp.path()) == fs::directory_iterator());
}

// Each face as the user sees it in both schemes: nothing is cut off and the
// frame follows the scheme. With KELVARA_SCREENSHOT_DIR set the grabs are
// also saved there.
TEST_F(CrashWindow, FacesInBothSchemes) {
    for (const QString scheme : {"Light", "Dark"}) {
        // Set before any window of this round is built, so each one is created under the scheme it
        // is checked against.
        theme_manager().set_theme(scheme);
        const Theme theme = current_theme();
        // Checks one face under a name such as crash_ready_dark, and keeps the window at no more
        // than 760 high.
        const auto shoot = [&](CrashDialog& w, const QString& face) {
            const QString name = "crash_" + face + "_" + scheme.toLower();
            check_face(w, name, theme);
            EXPECT_LE(w.height(), 760);
        };
        {
            auto w = window("");
            shoot(*w, "no_credential");
        }
        {
            auto w = window(TOKEN);
            shoot(*w, "ready");
        }
        {
            auto w = window(TOKEN);
            // The held reply leaves the request unanswered, so the sending face stays put while it
            // is grabbed.
            service->reply(201, REQUEST_REPLY, true);
            w->send_button()->click();
            shoot(*w, "sending");
            service->release();
            wait_for_workers();
            // Replaced only once the worker has finished, so the faces that follow start with an
            // empty script.
            service = std::make_shared<ScriptedService>();
        }
        {
            auto w = window(TOKEN);
            service->reply(201, REQUEST_REPLY);
            service->attach_ok("kelvara-crash-20260304T050607Z.zip");
            w->send_button()->click();
            ASSERT_TRUE(pump_until([&] { return w->status_label()->text().contains("Archive attached"); }));
            wait_for_workers();
            shoot(*w, "sent");
        }
        {
            // Without an archive, this face shows the failure message together with the note that
            // no archive could be prepared.
            auto w = window(TOKEN, false);
            service->reply(500, R"({"message": "db down"})");
            w->send_button()->click();
            ASSERT_TRUE(pump_until([&] { return w->error_label()->isVisibleTo(w.get()); }));
            wait_for_workers();
            shoot(*w, "failure");
            // The label's rectangle is in its own coordinates, so mapTo moves it to where it lies
            // in the grabbed window. The search then looks there for the theme's error colour, to
            // prove that the text is really painted in it.
            EXPECT_TRUE(kelvara::testing::any_pixel_near(
                kelvara::testing::grab_image(*w),
                w->error_label()->rect().translated(w->error_label()->mapTo(w.get(), QPoint(0, 0))),
                text_color_of(theme, "error"), 60));
        }
    }
    // The theme manager is shared by the whole process, so the scheme is put back for the tests
    // that run afterwards.
    theme_manager().set_theme("Light");
}

}  // namespace
}  // namespace kelvara::ui
