#pragma once
// The Report a Problem window and what the support windows share: the two
// jobs that create a support request and attach a diagnostics archive to it
// (run as detached workers, which outlive the window that started them), the
// archive contents window and the byte formatter. Network calls run only on
// the workers; their outcomes reach the windows queued on the user-interface
// thread.
#include "core/product/attachment_client.h"
#include "core/product/diagnostics_archive.h"
#include "core/product/support_client.h"
#include "ui/common/operation_thread.h"

#include <QDialog>
#include <QLabel>
#include <QMetaType>
#include <QString>
#include <QVBoxLayout>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelvara::ui {

// The address support failures tell the user to write to (fixed at build time).
extern const QString SUPPORT_CONTACT_EMAIL;
// The build's support contact address; empty when the build names none.
extern const QString SUPPORT_CONTACT_ADDRESS;

// "512 B", "1.5 KB", "2.25 MB"; the decimal separator is always a point.
QString format_bytes(std::int64_t count);
// `text` ending as a sentence: a full stop added unless it already ends in
// one (error texts are phrases, and a window's next sentence follows them);
// with `capitalise`, its first letter in upper case, for a text that opens
// the message.
QString as_sentence(const QString& text, bool capitalise = false);

// A word-wrapped label.
QLabel* wrapped_label(const QString& text, Qt::TextFormat format = Qt::PlainText);
// Titles a modal support window, gives it the themed frame and returns its
// body's column (margins 20/18/20/14, `spacing` between rows).
QVBoxLayout* support_window_body(QDialog* dialog, const QString& title, int spacing);
// Ends `layout` with a right-aligned default Close button that accepts `dialog`.
void add_close_row(QDialog* dialog, QVBoxLayout* layout);
// Copies a diagnostics archive's file to `path`; the failure's text, or
// empty when it was written whole (a partly written copy is removed).
QString copy_archive_file(const diagnostics::DiagnosticsArchive& archive, const QString& path);

// Where support calls go: the transport and the service's base address.
struct SupportEndpoint {
    std::shared_ptr<support::SupportTransport> transport;
    std::string base_url;
};
// The real service over HTTPS at the build's support address.
SupportEndpoint default_support_endpoint();

// How creating a support request ended: the request, or the failure's text
// and whether the service refused the request (a refusal is shown without
// the advice to try again).
struct SubmitOutcome {
    std::optional<support::SubmittedRequest> request;
    bool denied = false;
    QString error;
};
// Creates one support request. Start it with start_detached_worker().
Worker<SubmitOutcome>* make_submit_worker(SupportEndpoint endpoint, std::string credential,
                                          support::SubmitRequestArgs args);

// How attaching a diagnostics archive ended: the attachment, or the failure's text.
struct AttachmentOutcome {
    std::optional<support::CompletedAttachment> attachment;
    QString error;
};
// Attaches the archive to the message a request created: reads the file,
// then create, upload and complete. Every run does all four, so a retry gets
// a fresh upload authorization and never touches the request. Start it with
// start_detached_worker().
Worker<AttachmentOutcome>* make_attachment_worker(SupportEndpoint endpoint, std::string credential,
                                                  std::string public_id, std::string message_id,
                                                  diagnostics::DiagnosticsArchive archive);

// The read-only list of what an archive holds: file names, sizes and field
// names, never contents.
class ArchivePreviewDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int WIDTH = 420;
    ArchivePreviewDialog(const diagnostics::DiagnosticsArchive& archive, QWidget* parent = nullptr);
};

// Where a Report a Problem window sends and what it reads; tests give their own.
struct SupportDialogSources {
    SupportEndpoint endpoint;  // default: the real service
    // Builds the window's archive from its preview. Default: the program's
    // log folders and the system's temporary folder.
    std::function<diagnostics::DiagnosticsArchive(const diagnostics::DiagnosticsPreview&)> build_archive;
    // The address the window without a credential names; absent: the build's.
    std::optional<QString> contact_address;
};

// Help > Report a Problem: a bug report or feature request with the
// diagnostic fields shown before sending and an optional diagnostics archive,
// attached in a second step once the request's reference is shown. Without a
// support credential it only says so. A build without a support service
// says so as the window opens and offers to save the report and the archive
// instead of sending them. One idempotency key per window; the
// archive's temporary file is deleted however the window ends.
class SupportDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int WIDTH = 460;
    static constexpr int MAX_HEIGHT = 720;
    static constexpr int SUBJECT_MAX_LENGTH = 200;
    static constexpr int BODY_MAX_LENGTH = 10000;

    enum class Face { NoCredential, Form, Done };

    SupportDialog(std::string credential, QWidget* parent = nullptr, SupportDialogSources sources = {});
    ~SupportDialog() override;

    void done(int result) override;

    Face face() const { return face_; }
    const std::string& idempotency_key() const { return idempotency_key_; }
    // The archive the window holds (its temporary file exists), or null.
    const diagnostics::DiagnosticsArchive* archive() const { return archive_ ? &*archive_ : nullptr; }

    QLabel* message_label() const { return message_; }
    QComboBox* type_box() const { return type_; }
    QLineEdit* subject_edit() const { return subject_; }
    QPlainTextEdit* description_edit() const { return description_; }
    QCheckBox* email_box() const { return email_; }
    bool email_row_visible() const;
    QLabel* preview_label() const { return preview_; }
    QCheckBox* attach_box() const { return attach_; }
    QLabel* archive_status_label() const { return archive_status_; }
    QPushButton* review_button() const { return review_; }
    QLabel* error_label() const { return error_; }
    QPushButton* submit_button() const { return submit_; }
    // Whether a report can be sent: false when the build names no support service.
    bool can_send() const;
    QLabel* no_service_label() const { return no_service_; }
    QPushButton* save_report_button() const { return save_report_; }
    QPushButton* save_archive_button() const { return save_archive_; }
    QLabel* save_status_label() const { return save_status_; }
    // The report as saved: its type, subject, description and the diagnostic fields.
    QString report_text() const;
    QPushButton* cancel_button() const { return cancel_; }
    QLabel* attachment_status_label() const { return attachment_status_; }
    QPushButton* retry_button() const { return retry_; }
    QPushButton* close_button() const { return close_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build_no_credential_face(QVBoxLayout* layout, const QString& contact);
    void build_form_face(QVBoxLayout* layout);
    void build_done_face();
    void on_type_changed();
    void on_attach_toggled(bool checked);
    void ensure_archive_built();
    void update_archive_status();
    void on_review_archive();
    void on_submit();
    // The subject and description rules; the first that fails, or empty.
    QString form_problem(const support::SubmitRequestArgs& args) const;
    void build_save_row(QVBoxLayout* column, QHBoxLayout* buttons);
    void on_save_report();
    void on_save_archive();
    void show_saved(const QString& what, const QString& path);
    void set_busy(bool busy);
    void show_error(const QString& text);
    void on_submitted(const support::SubmittedRequest& request);
    void start_attachment_upload();
    void set_attachment_status(const QString& text, bool busy, bool failed, bool retryable = true);
    void drop_archive();
    void refit();

    std::string credential_;
    std::string idempotency_key_;
    SupportDialogSources sources_;
    Face face_ = Face::NoCredential;
    diagnostics::DiagnosticsPreview preview_rows_;
    std::optional<diagnostics::DiagnosticsArchive> archive_;
    std::optional<std::string> archive_error_;
    bool user_toggled_attach_ = false;
    bool setting_attach_ = false;
    std::optional<support::SubmittedRequest> submitted_;
    bool closed_ = false;

    QVBoxLayout* body_ = nullptr;
    QWidget* form_page_ = nullptr;
    QWidget* done_page_ = nullptr;
    QLabel* message_ = nullptr;
    QFormLayout* form_ = nullptr;
    QComboBox* type_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QCheckBox* email_ = nullptr;
    QLabel* preview_ = nullptr;
    QCheckBox* attach_ = nullptr;
    QLabel* archive_status_ = nullptr;
    QPushButton* review_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* no_service_ = nullptr;
    QPushButton* save_report_ = nullptr;
    QPushButton* save_archive_ = nullptr;
    QLabel* save_status_ = nullptr;
    QLabel* attachment_status_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace kelvara::ui

Q_DECLARE_METATYPE(kelvara::ui::SubmitOutcome)
Q_DECLARE_METATYPE(kelvara::ui::AttachmentOutcome)
