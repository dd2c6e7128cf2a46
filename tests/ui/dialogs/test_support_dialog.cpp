// The Report a Problem window: its three faces, the form's rules (character
// limits and the size the request takes once encoded), the submission and the
// archive attached after it with its retry, one idempotency key per window,
// and the temporary file deleted however the window ends.
#include "core/product/diagnostics.h"
#include "support/file_contents.h"
#include "support/pixel_check.h"
#include "support/temp_dir.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/common/editor_lines.h"
#include "ui/dialogs/help/about.h"
#include "ui/dialogs/help/support.h"
#include "ui/dialogs/support_service_fixture.h"
#include "ui/theme/theme_manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace kelvara::ui {
namespace {

namespace fs = std::filesystem;
using namespace support_fixture;
using ::testing::HasSubstr;
using ::testing::Not;
using Face = SupportDialog::Face;

// A text that nothing else would contain, so finding it in a label or a saved report can only mean
// that the credential got out.
constexpr const char* TOKEN = "report-window-token-NEVER-SHOWN";

// Takes a string because one piece may be more than one QChar: an emoji beyond the first plane is
// a pair, so 3000 of them make a text of size 6000.
QString repeated(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Gives each test its own log folder, temporary folder and scripted service. Tests queue the
// service's replies first, drive the window through its buttons, and then read back what was sent.
class ReportWindow : public ::testing::Test {
protected:
    void SetUp() override {
        logs.write("kelvara.log", "INFO started\n");
        service = std::make_shared<ScriptedService>();
    }
    // Background workers are waited for before the members go, because they can still be using the
    // service and the archive in the temporary folder.
    void TearDown() override { wait_for_workers(); }

    // How the archive builder ends. A DiagnosticsArchiveError has its own text shown to the user,
    // while an unexpected exception is replaced by a general sentence.
    enum class Build { Works, RefusedByTheBuilder, Unexpected };

    // Opens a window whose sources all belong to the fixture. An empty credential leads to the
    // face without a form, and an empty base address to a form that can only save. The archive is
    // built while the window is being constructed, so log files and the choice of builder must be
    // ready before this call.
    std::unique_ptr<SupportDialog> window(const std::string& credential = TOKEN, Build build = Build::Works,
                                          std::optional<QString> contact = std::nullopt,
                                          const std::string& base_url = BASE) {
        SupportDialogSources sources;
        sources.endpoint = SupportEndpoint{service, base_url};
        sources.contact_address = std::move(contact);
        // Captures the fixture by pointer, so a window must not outlive the test that made it.
        sources.build_archive = [this, build](const diagnostics::DiagnosticsPreview& preview) {
            // Counted before either throw, so an attempt that fails counts too.
            ++builds;
            if (build == Build::RefusedByTheBuilder)
                throw diagnostics::DiagnosticsArchiveError("the log folder could not be read");
            if (build == Build::Unexpected) throw std::runtime_error("disk on fire");
            diagnostics::ArchiveOptions options;
            options.log_folder = logs.path();
            options.sessions_folder = logs.path() / "sessions";
            // Archives go to a folder of their own, which is what lets temp_folder_empty() show
            // that nothing was left behind.
            options.temp_folder = temp.path();
            diagnostics::DiagnosticsArchive archive = diagnostics::build_diagnostics_archive(preview, options);
            // Holds the path of the latest archive only. A test that opens a second window must
            // copy the first path before doing so.
            archive_path = archive.path;
            return archive;
        };
        return std::make_unique<SupportDialog>(credential, nullptr, std::move(sources));
    }

    // The default texts pass the form's checks, so a test that is not about validation can submit
    // at once.
    static void fill(SupportDialog& w, const QString& subject = "Plot freezes",
                     const QString& description = "It stops after a minute.") {
        w.subject_edit()->setText(subject);
        w.description_edit()->setPlainText(description);
    }

    // Asks isVisibleTo() because most tests never show the window: it tells whether the button
    // would be seen if the window were, where isVisible() would be false throughout.
    static bool retry_offered(SupportDialog& w) {
        return w.face() == Face::Done && w.retry_button()->isVisibleTo(&w);
    }

    // A directory iterator equals the default one, which is the end, only when there is no entry
    // to read.
    bool temp_folder_empty() const { return fs::directory_iterator(temp.path()) == fs::directory_iterator(); }

    kelvara::testing::TempDir logs{"kelvara-report-window-logs"};
    kelvara::testing::TempDir temp{"kelvara-report-window-tmp"};
    std::shared_ptr<ScriptedService> service;
    fs::path archive_path;
    int builds = 0;
};

TEST_F(ReportWindow, WithoutACredentialItSaysSoAndOffersNothingToFillIn) {
    // With an address the message tells the user where to write; with a null one that part is left
    // out.
    for (const QString& contact : {QString("help@kelvara.example"), QString()}) {
        SCOPED_TRACE(contact.toStdString());
        auto w = window("", Build::Works, contact);
        EXPECT_EQ(w->face(), Face::NoCredential);
        EXPECT_EQ(w->windowTitle(), "Report a Problem");
        EXPECT_EQ(dialog_chrome(w.get())->title_bar()->title_label()->text(), "Report a Problem");
        EXPECT_TRUE(w->isModal());
        EXPECT_EQ(w->width(), SupportDialog::WIDTH);
        const QString message = w->message_label()->text();
        EXPECT_TRUE(message.startsWith("No support credential is available")) << message.toStdString();
        if (contact.isEmpty()) EXPECT_FALSE(message.contains("write to")) << message.toStdString();
        else EXPECT_TRUE(message.contains("write to <b>help@kelvara.example</b>")) << message.toStdString();
        // findChildren() also finds hidden widgets, so these checks ask for a face built without
        // the fields, not one that merely hides them.
        EXPECT_TRUE(w->findChildren<QLineEdit*>().isEmpty());
        EXPECT_TRUE(w->findChildren<QPlainTextEdit*>().isEmpty());
        EXPECT_TRUE(w->findChildren<QComboBox*>().isEmpty());
        EXPECT_TRUE(w->findChildren<QCheckBox*>().isEmpty());
        const auto buttons = w->findChildren<QPushButton*>();
        // An assertion, because front() below needs the button to exist.
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons.front()->text(), "Close");
        EXPECT_EQ(builds, 0) << "no archive without a way to send it";
        buttons.front()->click();
        EXPECT_EQ(w->result(), QDialog::Rejected);
        EXPECT_TRUE(service->sent().empty());
    }
}

// A credential but no service address: the window says at once that it
// cannot send, and saves the report and its archive instead.
TEST_F(ReportWindow, WithoutAServiceAddressItSaysSoAtOnceAndSavesInstead) {
    auto w = window(TOKEN, Build::Works, QString("help@kelvara.example"), "");
    ASSERT_EQ(w->face(), Face::Form);
    EXPECT_FALSE(w->can_send());
    // Really shown, since the checks below use isVisible(), which is false for every child of a
    // window that is not on screen.
    w->show();
    ASSERT_NE(w->no_service_label(), nullptr);
    EXPECT_TRUE(w->no_service_label()->isVisible());
    EXPECT_TRUE(w->no_service_label()->text().contains("cannot be sent from here"));
    EXPECT_TRUE(w->no_service_label()->text().contains("<b>help@kelvara.example</b>"));
    // Both positions are mapped to the window, because y values taken from different parents could
    // not be compared.
    EXPECT_LT(w->no_service_label()->mapTo(w.get(), QPoint(0, 0)).y(),
              w->subject_edit()->mapTo(w.get(), QPoint(0, 0)).y())
        << "said above the form, before anything is typed";
    EXPECT_FALSE(w->submit_button()->isVisible());
    EXPECT_FALSE(w->attach_box()->isVisible());
    ASSERT_NE(w->save_report_button(), nullptr);
    EXPECT_TRUE(w->save_report_button()->isDefault());

    // The form's rules hold before a save.
    int asked = 0;
    kelvara::testing::TempDir out{"kelvara-report-save"};
    const QString report = QString::fromStdString((out.path() / "report.txt").string());
    const QString zip = QString::fromStdString((out.path() / "diagnostics.zip").string());
    QString start;
    // Takes the place of the file chooser until the test ends. Both save buttons come through
    // here, and the filter tells them apart: one with *.zip gets the archive path, any other the
    // report path. The count shows whether the user was asked at all.
    ScopedSaveFileChooser chooser([&](QWidget*, const QString&, const QString& s, const QString& filter) {
        ++asked;
        start = s;
        return filter.contains("*.zip") ? zip : report;
    });
    // The form is still empty, so the subject error must come up before any file name is asked
    // for.
    w->save_report_button()->click();
    EXPECT_EQ(w->error_label()->text(), "Enter a subject.");
    EXPECT_EQ(asked, 0);

    fill(*w, "Plot freezes", "It stops after a minute.");
    w->save_report_button()->click();
    ASSERT_EQ(asked, 1);
    EXPECT_TRUE(start.startsWith("kelvara-report-") && start.endsWith(".txt")) << start.toStdString();
    const std::string text = kelvara::testing::file_contents(out.path() / "report.txt");
    EXPECT_THAT(text, HasSubstr("Type: Bug report"));
    EXPECT_THAT(text, HasSubstr("Subject: Plot freezes"));
    EXPECT_THAT(text, HasSubstr("It stops after a minute."));
    EXPECT_THAT(text, HasSubstr("App version: "));
    // The report is a file the user may pass on, so the credential must not be written into it.
    EXPECT_THAT(text, Not(HasSubstr(TOKEN)));
    EXPECT_FALSE(w->error_label()->isVisible());
    EXPECT_TRUE(w->save_status_label()->text().startsWith("Report saved to "));

    w->save_archive_button()->click();
    ASSERT_EQ(asked, 2);
    ASSERT_NE(w->archive(), nullptr);
    // Compared byte for byte with the window's own archive, which also shows that saving copies
    // the temporary file and leaves it in place.
    EXPECT_EQ(kelvara::testing::file_contents(out.path() / "diagnostics.zip"), kelvara::testing::file_contents(w->archive()->path));
    EXPECT_TRUE(w->save_status_label()->text().contains("Diagnostics archive saved to "));
    EXPECT_EQ(w->cancel_button()->text(), "Close");
    EXPECT_TRUE(service->sent().empty()) << "nothing goes over the network";
}

TEST_F(ReportWindow, FormOpensOnABugReportWithItsArchiveBuilt) {
    auto w = window();
    EXPECT_EQ(w->face(), Face::Form);
    EXPECT_EQ(w->width(), SupportDialog::WIDTH);
    EXPECT_LE(w->height(), SupportDialog::MAX_HEIGHT);
    ASSERT_EQ(w->type_box()->count(), 2);
    EXPECT_EQ(w->type_box()->itemText(0), "Bug report");
    EXPECT_EQ(w->type_box()->itemData(0).toString(), "bug");
    EXPECT_EQ(w->type_box()->itemText(1), "Feature request");
    EXPECT_EQ(w->type_box()->itemData(1).toString(), "feature");
    EXPECT_EQ(w->type_box()->currentIndex(), 0);
    EXPECT_EQ(w->subject_edit()->maxLength(), SupportDialog::SUBJECT_MAX_LENGTH);
    EXPECT_EQ(w->description_edit()->placeholderText(),
              "What happened? Steps to reproduce, and what you expected instead.");
    EXPECT_GE(w->description_edit()->minimumHeight(), 120);
    EXPECT_TRUE(w->email_row_visible());
    EXPECT_EQ(w->email_box()->text(), "Email me when there is a reply");
    EXPECT_FALSE(w->email_box()->isChecked());
    EXPECT_TRUE(w->attach_box()->isChecked());
    EXPECT_TRUE(w->attach_box()->isEnabled());
    EXPECT_EQ(builds, 1);
    ASSERT_NE(w->archive(), nullptr);
    EXPECT_TRUE(fs::exists(archive_path));
    // The size goes through the same format_bytes() as the window, so the check holds whatever the
    // archive weighs.
    EXPECT_EQ(w->archive_status_label()->text(),
              QString::fromStdString(w->archive()->filename) + " \u2014 " + format_bytes(w->archive()->size_bytes));
    EXPECT_TRUE(w->archive_status_label()->isVisibleTo(w.get()));
    EXPECT_EQ(w->review_button()->text(), "Review archive contents\u2026");
    EXPECT_FALSE(w->error_label()->isVisibleTo(w.get()));
    EXPECT_EQ(w->submit_button()->text(), "Submit");
    EXPECT_TRUE(w->submit_button()->isDefault());
    EXPECT_EQ(w->cancel_button()->text(), "Cancel");
    auto* group = w->findChild<QGroupBox*>("diagnostics_group");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Diagnostic information that would be included");
    // One bold label per diagnostic field, in order.
    const auto rows = diagnostics::build_diagnostics_preview().rows();
    const QStringList shown = w->preview_label()->text().split("<br>");
    // The preview is one label with its rows joined by line breaks, so splitting it must give as
    // many pieces as there are diagnostic rows.
    ASSERT_EQ(shown.size(), static_cast<qsizetype>(rows.size()));
    EXPECT_TRUE(shown.front().startsWith("<b>" + QString::fromStdString(rows.front().first) + ":</b> "));
    for (QLabel* label : w->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(TOKEN));

    // Cancelling both deletes the temporary file and makes the window let go of the archive, so
    // archive() turns null.
    w->cancel_button()->click();
    EXPECT_EQ(w->result(), QDialog::Rejected);
    EXPECT_FALSE(fs::exists(archive_path));
    EXPECT_EQ(w->archive(), nullptr);
}

TEST_F(ReportWindow, TheTypeSetsTheBoxesUntilTheUserChoosesAndTheArchiveIsBuiltOnce) {
    auto w = window();
    // Ticked before the row is hidden, so that the later submit can show that a hidden tick is not
    // sent.
    w->email_box()->setChecked(true);
    w->type_box()->setCurrentIndex(1);
    EXPECT_FALSE(w->email_row_visible());
    EXPECT_FALSE(w->attach_box()->isChecked());
    EXPECT_NE(w->archive(), nullptr) << "the built archive is kept";
    w->type_box()->setCurrentIndex(0);
    EXPECT_TRUE(w->email_row_visible());
    EXPECT_TRUE(w->attach_box()->isChecked());

    w->attach_box()->setChecked(false);  // the user's choice from now on
    // Goes through both types twice, because a default applied on either change would overwrite
    // the user's choice.
    for (int type : {1, 0, 1, 0}) {
        w->type_box()->setCurrentIndex(type);
        EXPECT_FALSE(w->attach_box()->isChecked()) << type;
    }
    w->attach_box()->setChecked(true);
    EXPECT_EQ(builds, 1) << "checking again reuses the archive";

    // A feature request never asks for e-mail, whatever the hidden box says.
    w->type_box()->setCurrentIndex(1);
    // The box keeps its tick while hidden, so the false in the request body must come from the
    // type and not from the box.
    EXPECT_TRUE(w->email_box()->isChecked());
    fill(*w);
    service->reply(201, REQUEST_REPLY);
    // Queues the three replies an attachment takes: the authorization, the upload and the
    // completion.
    service->attach_ok("a.zip");
    w->submit_button()->click();
    ASSERT_TRUE(pump_until([&] { return w->face() == Face::Done; }));
    // The window turns to Done as soon as the report is accepted, while the archive is still on
    // its way. Reading the sent list without this wait could miss the later requests.
    wait_for_workers();
    const std::string body = service->sent().at(0).body.value_or("");
    EXPECT_THAT(body, HasSubstr(R"("type": "feature")"));
    EXPECT_THAT(body, HasSubstr(R"("email_notifications_enabled": false)"));
    EXPECT_EQ(service->sent().size(), 4u) << "the user's tick attaches the archive to a feature request too";
}

TEST_F(ReportWindow, TheFormIsCheckedOnCharactersAndOnTheSizeItTakesWhenSent) {
    struct Case {
        const char* name;
        QString subject;
        QString description;
        QString error;
    };
    const QString too_large =
        "The report is too large to send: characters other than plain English letters, digits and punctuation take "
        "more room when sent. Shorten the description.";
    // The count alone lets the last three through; the encoded size does not. 10,000 accented
    // letters take 10,000 x 6 = 60,000 bytes and 5,500 take 33,000. Each emoji is a pair of
    // escapes, 12 bytes, so 3,000 take 36,000. The 5,000 accented letters sent further down take
    // 30,000 and still fit.
    const Case cases[] = {
        {"no subject", "", "text", "Enter a subject."},
        {"blank subject", "   \t ", "text", "Enter a subject."},
        {"no description", "Subject", "", "Enter a description."},
        {"blank description", "Subject", " \n\n\t ", "Enter a description."},
        {"description over the limit", "Subject", QString(10001, 'x'),
         "The description must be at most 10000 characters."},
        // Within the character limit, but every character is sent as a six-byte escape.
        {"10,000 accented letters", "Subject", repeated("\u00e9", 10000), too_large},
        {"5,500 accented letters", "Subject", repeated("\u00e9", 5500), too_large},
        {"emoji beyond the first plane", "Subject", repeated("\U0001F600", 3000), too_large},
    };
    // One window serves all the cases, so each error must replace the one before it and the form
    // must stay usable.
    auto w = window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill(*w, c.subject, c.description);
        w->submit_button()->click();
        EXPECT_EQ(w->error_label()->text(), c.error);
        EXPECT_TRUE(w->error_label()->isVisibleTo(w.get()));
        EXPECT_EQ(w->face(), Face::Form);
        EXPECT_TRUE(w->submit_button()->isEnabled());
        // The form is checked before a worker is started, so a refused form leaves none running.
        EXPECT_TRUE(running_detached_workers().empty());
    }
    EXPECT_TRUE(service->sent().empty()) << "nothing is sent while the form is invalid";

    // The field itself holds at most 200 characters; ten thousand plain
    // characters, or a few thousand accented ones, go out as they are, trimmed.
    w->subject_edit()->setText(QString(250, 's'));
    EXPECT_EQ(w->subject_edit()->text().size(), SupportDialog::SUBJECT_MAX_LENGTH);
    for (const QString& description : {QString(10000, 'x'), repeated("\u00e9", 5000)}) {
        // The added newline must be trimmed away: the search below expects the closing quote
        // straight after the last x.
        fill(*w, QString(200, 's'), description + "\n");
        // A failure keeps the window on its form, so the second description can be sent from the
        // same window.
        service->reply(500, R"({"message": "db down"})");
        w->submit_button()->click();
        EXPECT_FALSE(w->error_label()->isVisibleTo(w.get()));
        // The click has just hidden the error, so its return means that the reply has arrived and
        // been handled.
        ASSERT_TRUE(pump_until([&] { return w->error_label()->isVisibleTo(w.get()); }));
        wait_for_workers();
    }
    const auto sent = service->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].body->find(R"("subject": ")" + std::string(200, 's') + "\""), std::string::npos);
    EXPECT_NE(sent[0].body->find(R"("body": ")" + std::string(10000, 'x') + "\""), std::string::npos);
    // The limit covers the whole encoded body, with the subject and the other fields, and not the
    // description alone.
    EXPECT_LE(sent[1].body->size(), support::MAX_REQUEST_BODY_BYTES);
}

TEST_F(ReportWindow, SubmitShowsTheReferenceThenAttachesTheArchive) {
    auto w = window();
    // Padded on purpose: the body checked below holds both texts without the outer spaces and the
    // newline.
    fill(*w, "  Plot freezes  ", "It stops after a minute.\n");
    w->email_box()->setChecked(true);
    // Name and bytes are read now, because the file is deleted and archive() turns null once the
    // upload is confirmed.
    const std::string filename = w->archive()->filename;
    const std::string archive_bytes = kelvara::testing::file_contents(archive_path);
    // Replies are used in the order they are queued: the report, the upload authorization, the
    // upload itself and its completion. Holding back the first keeps the window in its sending
    // state long enough to check it.
    service->reply(201, REQUEST_REPLY, true);  // held until released
    service->reply(201, CREATE_REPLY);
    service->reply(200, "");
    service->reply(200, R"({"attachment": {"id": "att-1", "status": "UPLOADED", "filename": ")" + filename +
                            R"(", "size_bytes": 10}})");
    w->submit_button()->click();
    // Both buttons are off while the request is out, so a second click can neither send the report
    // twice nor cancel it halfway.
    EXPECT_EQ(w->submit_button()->text(), "Sending\u2026");
    EXPECT_FALSE(w->submit_button()->isEnabled());
    EXPECT_FALSE(w->cancel_button()->isEnabled());
    EXPECT_EQ(running_detached_workers().size(), 1u);
    service->release();
    ASSERT_TRUE(pump_until([&] { return w->face() == Face::Done; }));
    EXPECT_EQ(w->windowTitle(), "Report sent");
    EXPECT_EQ(dialog_chrome(w.get())->title_bar()->title_label()->text(), "Report sent");
    EXPECT_FALSE(w->findChild<QWidget*>("form_face")->isVisibleTo(w.get()));
    QString expected = "Thank you \u2014 your report was sent.<br><br>Reference: <b>SR-77</b>";
    // The sentence about the account page is expected only when a website domain is set.
    if (!WEBSITE_DOMAIN.isEmpty())
        expected += "<br><br>You can view its status and any reply on your account page at " + WEBSITE_DOMAIN +
                    ", under Support requests.";
    EXPECT_EQ(w->message_label()->text(), expected);
    // A second wait, because reaching Done says only that the report was accepted; the archive
    // follows on the same face.
    ASSERT_TRUE(pump_until([&] {
        return w->face() == Face::Done &&
               w->attachment_status_label()->text().startsWith("Diagnostics archive attached");
    }));
    wait_for_workers();
    EXPECT_EQ(w->attachment_status_label()->text(),
              "Diagnostics archive attached (" + QString::fromStdString(filename) + ").");
    EXPECT_FALSE(w->retry_button()->isVisibleTo(w.get()));
    EXPECT_FALSE(fs::exists(archive_path)) << "deleted once the upload is confirmed";
    EXPECT_EQ(w->archive(), nullptr);

    const auto sent = service->sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].url, std::string(BASE) + "/requests");
    const std::string body = *sent[0].body;
    EXPECT_THAT(body, HasSubstr(R"({"type": "bug", "subject": "Plot freezes", "body": "It stops after a minute.")"));
    EXPECT_THAT(body, HasSubstr(R"("email_notifications_enabled": true)"));
    EXPECT_THAT(body, HasSubstr(R"("platform": ")" + diagnostics::build_diagnostics_preview().os_name + "\""));
    EXPECT_THAT(body, Not(HasSubstr("crash_fingerprint")));
    // The key goes out as a header and is the one the window reports, so a repeat from this window
    // can be recognised as the same report.
    EXPECT_EQ(service->header(0, "Idempotency-Key"), w->idempotency_key());
    EXPECT_EQ(sent[1].url, std::string(BASE) + "/requests/SR-77/attachments");
    EXPECT_THAT(*sent[1].body, HasSubstr(R"("message_id": "m-5")"));
    EXPECT_EQ(sent[2].method, "PUT");
    // The upload carries the archive's bytes unchanged, compared with the copy read before the
    // file was deleted.
    EXPECT_EQ(*sent[2].body, archive_bytes);
    EXPECT_EQ(sent[3].url, std::string(BASE) + "/attachments/att-1/complete");

    w->close_button()->click();
    // Closing after a sent report counts as accepted, while cancelling the form or closing without
    // a credential gives Rejected.
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_TRUE(temp_folder_empty());
}

TEST_F(ReportWindow, RefusedAndFailedSubmitsLeaveTheFormToTryAgainWithTheSameKey) {
    auto w = window();
    fill(*w);
    // One reply for each of the three submits below: a refused credential, a server error, and a
    // success that lacks the message id.
    service->reply(401, R"({"detail": "bad token"})");
    service->reply(500, R"({"message": "db down"})");
    service->reply(201, REQUEST_WITHOUT_MESSAGE);
    w->submit_button()->click();
    ASSERT_TRUE(pump_until([&] { return w->error_label()->isVisibleTo(w.get()); }));
    EXPECT_EQ(w->error_label()->text(),
              "The support service did not accept this installation's support credential (it may be missing or "
              "have been revoked).");
    EXPECT_TRUE(w->submit_button()->isEnabled());
    EXPECT_TRUE(w->cancel_button()->isEnabled());
    EXPECT_EQ(w->submit_button()->text(), "Submit");
    // The first worker must have ended before the next submit, so that the two attempts do not
    // overlap.
    wait_for_workers();

    w->submit_button()->click();
    // The old error goes as soon as the new attempt starts. Without that, the wait on the next
    // line would end at once on the old text.
    EXPECT_FALSE(w->error_label()->isVisibleTo(w.get()));
    ASSERT_TRUE(pump_until([&] { return w->error_label()->isVisibleTo(w.get()); }));
    EXPECT_THAT(w->error_label()->text().toStdString(),
                ::testing::EndsWith(". Nothing was lost \u2014 you can try again, or write to " +
                                    SUPPORT_CONTACT_EMAIL.toStdString() + " if this keeps happening."));
    EXPECT_EQ(w->face(), Face::Form);
    wait_for_workers();

    // A reply without a message id: the report is sent, the archive cannot follow.
    w->submit_button()->click();
    ASSERT_TRUE(pump_until([&] { return w->face() == Face::Done; }));
    EXPECT_EQ(w->attachment_status_label()->text(),
              "The diagnostics archive could not be attached \u2014 the support service did not return a message id "
              "for this report.");
    // No retry is offered, since attaching needs the message id and trying again would not supply
    // one.
    EXPECT_FALSE(w->retry_button()->isVisibleTo(w.get()));
    wait_for_workers();
    // Three submits and nothing else: no authorization is asked for without a message id.
    ASSERT_EQ(service->sent().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(service->header(i, "Idempotency-Key"), w->idempotency_key());
    // Copied first, because the second window opened on the next line builds its own archive and
    // overwrites archive_path. That window is a temporary and is gone by the end of the statement.
    const fs::path path = archive_path;
    EXPECT_NE(window()->idempotency_key(), w->idempotency_key()) << "each window makes its own";
    // The archive was never attached, yet its file stays until the window is closed.
    EXPECT_TRUE(fs::exists(path));
    w->reject();
    EXPECT_FALSE(fs::exists(path));
    for (QLabel* label : w->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(TOKEN));
}

TEST_F(ReportWindow, AFailedAttachmentIsRetriedWithoutSendingTheReportAgain) {
    auto w = window();
    fill(*w);
    // The report and the authorization succeed and only the upload fails, so the window is already
    // on Done when it offers the retry.
    service->reply(201, REQUEST_REPLY);
    service->reply(201, CREATE_REPLY);
    service->reply(403, "<Error>denied</Error>");  // the upload
    w->submit_button()->click();
    ASSERT_TRUE(pump_until([&] { return retry_offered(*w); }));
    const QString status = w->attachment_status_label()->text();
    EXPECT_TRUE(status.startsWith("Could not attach the diagnostics archive: ")) << status.toStdString();
    // The provider's phrase ends as a sentence before the window's own.
    EXPECT_TRUE(status.contains("(HTTP 403). Your report")) << status.toStdString();
    EXPECT_TRUE(status.endsWith(" Your report itself was still sent as SR-77 \u2014 you can try attaching it again, "
                                "or write to " +
                                SUPPORT_CONTACT_EMAIL + " and mention that reference."))
        << status.toStdString();
    EXPECT_EQ(w->retry_button()->text(), "Retry attaching diagnostics");
    EXPECT_TRUE(w->retry_button()->isEnabled());
    EXPECT_TRUE(fs::exists(archive_path)) << "kept for the retry";
    wait_for_workers();

    // A refused credential on the retry is offered again too.
    service->reply(401, "{}");
    w->retry_button()->click();
    // Checked straight after the click: the status changes and the button goes before any reply is
    // handled, so the wait below sees a newly offered retry and not the old one.
    EXPECT_EQ(w->attachment_status_label()->text(), "Uploading diagnostics archive\u2026");
    EXPECT_FALSE(w->retry_button()->isVisibleTo(w.get()));
    ASSERT_TRUE(pump_until([&] { return retry_offered(*w); }));
    wait_for_workers();

    service->attach_ok("k.zip");
    w->retry_button()->click();
    ASSERT_TRUE(pump_until([&] { return w->attachment_status_label()->text() == "Diagnostics archive attached (k.zip)."; }));
    wait_for_workers();
    const auto sent = service->sent();
    // Three requests in the first attempt, one in the refused retry and three in the last: 3 + 1 +
    // 3 = 7.
    ASSERT_EQ(sent.size(), 7u);
    int requests = 0;
    // Adds one for each request to the exact address reports go to; attachment addresses are
    // longer and do not count. One in all means that no retry sent the report again.
    for (const auto& r : sent) requests += r.url == std::string(BASE) + "/requests";
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(sent[3].url, std::string(BASE) + "/requests/SR-77/attachments");
    EXPECT_EQ(sent[4].url, std::string(BASE) + "/requests/SR-77/attachments") << "a fresh authorization each time";
    EXPECT_EQ(sent[5].method, "PUT");
    EXPECT_FALSE(fs::exists(archive_path));
}

TEST_F(ReportWindow, AnArchiveThatCannotBeBuiltLeavesTheReportSendable) {
    struct Case {
        Build build;
        QString error;
    };
    for (const Case& c : {Case{Build::RefusedByTheBuilder, "the log folder could not be read"},
                          Case{Build::Unexpected, "could not prepare the diagnostics archive"}}) {
        SCOPED_TRACE(c.error.toStdString());
        // A new service for each case, so that the sent list starts empty and the count at the end
        // covers one window.
        service = std::make_shared<ScriptedService>();
        auto w = window(TOKEN, c.build);
        EXPECT_EQ(w->archive_status_label()->text(), "Could not prepare a diagnostics archive: " + c.error);
        EXPECT_FALSE(w->attach_box()->isChecked());
        EXPECT_FALSE(w->attach_box()->isEnabled());
        // Going to a feature request and back normally ticks the box again, as the test of the
        // types shows. Without an archive it must stay off.
        w->type_box()->setCurrentIndex(1);
        w->type_box()->setCurrentIndex(0);
        EXPECT_FALSE(w->attach_box()->isChecked()) << "disabled for good";
        EXPECT_FALSE(w->attach_box()->isEnabled());
        {
            // Opening any dialog here is a failure, since review has no archive to list and must
            // put its error on the form. The hook lasts only for this block.
            ScopedModalHooks hooks(running([](QDialog&) {
                ADD_FAILURE() << "no contents to show";
                return 0;
            }));
            w->review_button()->click();
        }
        EXPECT_EQ(w->error_label()->text(), "Could not prepare the diagnostics archive: " + c.error);
        fill(*w);
        service->reply(201, REQUEST_REPLY);
        w->submit_button()->click();
        ASSERT_TRUE(pump_until([&] { return w->face() == Face::Done; }));
        wait_for_workers();
        EXPECT_FALSE(w->attachment_status_label()->isVisibleTo(w.get()));
        // Only the report goes out; with no archive there is no attachment step to follow it.
        EXPECT_EQ(service->sent().size(), 1u);
    }
    EXPECT_TRUE(temp_folder_empty());
}

TEST_F(ReportWindow, ReviewShowsTheArchiveNamesAndSizesWhateverTheAttachBoxSays) {
    // Written before the window opens, because the archive is built at that moment. 1536 bytes are
    // 1.5 x 1024, which gives the 1.5 KB expected below.
    logs.write("sessions/session_1.log", std::string(1536, 'x'));
    auto w = window();
    // A feature request unticks the attach box, so the review is opened with the box off.
    w->type_box()->setCurrentIndex(1);
    ASSERT_FALSE(w->attach_box()->isChecked());
    std::vector<QString> titles;
    ScopedModalHooks hooks(running([&](QDialog& d) {
        titles.push_back(d.windowTitle());
        EXPECT_EQ(d.width(), ArchivePreviewDialog::WIDTH);
        const QString summary = d.findChild<QLabel*>("archive_summary")->text();
        EXPECT_TRUE(summary.startsWith("<b>" + QString::fromStdString(w->archive()->filename) + "</b><br>"));
        EXPECT_TRUE(summary.endsWith(" total, 3 file(s)")) << summary.toStdString();
        QStringList files, fields;
        // Sorts the labels by the title of their group: those under "Files included" are the
        // files, and all others count as fields.
        for (QGroupBox* group : d.findChildren<QGroupBox*>())
            for (QLabel* label : group->findChildren<QLabel*>())
                (group->title() == "Files included" ? files : fields) << label->text();
        EXPECT_EQ(files.size(), 3);
        EXPECT_TRUE(files.contains("logs/session_1.log \u2014 1.5 KB")) << files.join('|').toStdString();
        EXPECT_TRUE(fields.contains("os_name")) << fields.join('|').toStdString();
        return 0;
    }));
    w->review_button()->click();
    // The exact list also shows that one dialog was opened, and only one.
    EXPECT_EQ(titles, std::vector<QString>{"Diagnostics Archive Contents"});
    EXPECT_FALSE(w->attach_box()->isChecked());
    EXPECT_EQ(builds, 1);
}

// However the window ends, its temporary file goes with it, and an outcome
// arriving afterwards changes nothing.
TEST_F(ReportWindow, TheTemporaryFileIsDeletedOnEveryClose) {
    // The flags combine: uploading matters only together with submit, and destroy_only chooses how
    // the window ends in whichever state it has reached.
    struct Case {
        const char* name;
        bool submit;         // close while the request is on its way
        bool uploading;      // close while the archive is on its way
        bool destroy_only;   // destroyed without being closed
    };
    for (const Case& c : {Case{"form", false, false, false}, Case{"sending", true, false, false},
                          Case{"uploading", true, true, false}, Case{"destroyed unclosed", false, false, true},
                          Case{"destroyed while uploading", true, true, true}}) {
        SCOPED_TRACE(c.name);
        service = std::make_shared<ScriptedService>();
        auto w = window();
        const fs::path path = archive_path;
        ASSERT_TRUE(fs::exists(path));
        if (c.submit) {
            fill(*w);
            if (c.uploading) {
                service->reply(201, REQUEST_REPLY);
                // The report is answered at once but the authorization is held, so the window
                // closes on Done with the attachment still unfinished.
                service->reply(201, CREATE_REPLY, true);
            } else {
                service->reply(201, REQUEST_REPLY, true);
            }
            w->submit_button()->click();
            if (c.uploading) {
                // Without this wait the window could close while the report itself was still out,
                // which is the case called "sending".
                ASSERT_TRUE(pump_until([&] { return w->face() == Face::Done; }));
            }
        }
        // Remembered so that the late reply can be shown not to move a closed window to another
        // face.
        const Face face = w->face();
        if (c.destroy_only) {
            w.reset();
        } else {
            // Escape works even while sending, when the Cancel button is disabled.
            QTest::keyClick(w.get(), Qt::Key_Escape);
            EXPECT_EQ(w->result(), QDialog::Rejected);
        }
        // Checked before the held reply is released, so the file must go with the window and not
        // when the worker ends.
        EXPECT_FALSE(fs::exists(path));
        service->release();
        wait_for_workers();
        // Null in the destroyed cases. There the release and the wait alone check that a late
        // reply does not need the window.
        if (w) {
            EXPECT_EQ(w->face(), face) << "a late outcome changes nothing";
        }
        EXPECT_TRUE(temp_folder_empty());
    }
}

// Each face as the user sees it in both schemes: nothing is cut off and the
// frame follows the scheme. With KELVARA_SCREENSHOT_DIR set the grabs are
// also saved there.
TEST_F(ReportWindow, FacesInBothSchemes) {
    for (const QString scheme : {"Light", "Dark"}) {
        // The theme is shared by the whole program, so it must be set before the windows of this
        // round are made.
        theme_manager().set_theme(scheme);
        const Theme theme = current_theme();
        const auto shoot = [&](SupportDialog& w, const QString& face) {
            const QString name = "report_" + face + "_" + scheme.toLower();
            check_face(w, name, theme);
            EXPECT_EQ(w.width(), SupportDialog::WIDTH);
            EXPECT_LE(w.height(), SupportDialog::MAX_HEIGHT);
        };
        {
            auto w = window("", Build::Works, QString("help@kelvara.example"));
            shoot(*w, "no_credential");
        }
        {
            auto w = window(TOKEN, Build::Works, QString("help@kelvara.example"), "");
            shoot(*w, "no_service");
        }
        {
            auto w = window();
            shoot(*w, "form");
            // The form is still empty, so submitting it brings up the subject error without a
            // request.
            w->submit_button()->click();
            shoot(*w, "form_error");
            // Looks for the theme's error colour inside the label's rectangle, moved into window
            // coordinates because the grab covers the whole window.
            EXPECT_TRUE(kelvara::testing::any_pixel_near(
                kelvara::testing::grab_image(*w),
                w->error_label()->rect().translated(w->error_label()->mapTo(w.get(), QPoint(0, 0))),
                text_color_of(theme, "error"), 60));
        }
        {
            // With no archive to attach, the single held reply is all this window needs.
            auto w = window(TOKEN, Build::RefusedByTheBuilder);
            w->type_box()->setCurrentIndex(1);
            fill(*w);
            service->reply(201, REQUEST_REPLY, true);
            w->submit_button()->click();
            shoot(*w, "feature_sending");
            // Released only after the picture is taken, since the reply would turn the window to
            // its Done face.
            service->release();
            wait_for_workers();
            // The next window starts with an empty queue of replies.
            service = std::make_shared<ScriptedService>();
        }
        {
            auto w = window();
            fill(*w);
            service->reply(201, REQUEST_REPLY);
            service->reply(201, CREATE_REPLY);
            service->reply(403, "<Error>denied</Error>");
            w->submit_button()->click();
            ASSERT_TRUE(pump_until([&] { return retry_offered(*w); }));
            wait_for_workers();
            shoot(*w, "sent_attach_failed");
            service->attach_ok("kelvara-diagnostics-20261216T120000Z.zip");
            w->retry_button()->click();
            // The button is hidden as soon as the retry starts, so a second wait is needed for the
            // end of the upload before the picture is taken.
            ASSERT_TRUE(pump_until([&] { return !w->retry_button()->isVisibleTo(w.get()); }));
            ASSERT_TRUE(pump_until(
                [&] { return w->attachment_status_label()->text().startsWith("Diagnostics archive attached"); }));
            wait_for_workers();
            shoot(*w, "sent_attached");
        }
    }
    // Puts the shared theme back to Light, so that tests run later do not inherit the dark one.
    theme_manager().set_theme("Light");
}

}  // namespace
}  // namespace kelvara::ui
