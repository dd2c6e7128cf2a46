#pragma once
// The window an unhandled error opens: it says that the program met an
// unexpected error and lets the user review the report, send it to the
// support service as a bug report carrying the crash's fingerprint, or save
// the crash archive locally (no network, no credential needed). It owns the
// archive's temporary file while it is open and frees the crash guard when
// it closes; the program keeps running.
#include "core/product/crash_reporting.h"
#include "ui/dialogs/help/support.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kelvara::ui {

// Native crash files found beside the logs that the archive may carry, and
// how to build the crash archive again with or without them.
struct NativeCrashFiles {
    std::vector<diagnostics::CrashArtifactSummary> found;
    std::function<crash::CrashReport(bool include_crash_files)> rebuild;
};

// The native crash files in the program's log folder that fit the archive's
// limits, and a rebuild of the crash's archive from the program's folders.
NativeCrashFiles find_native_crash_files(const crash::CrashInfo& info);

class CrashDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int WIDTH = 460;
    static constexpr int BODY_MAX_LENGTH = 2000;

    CrashDialog(crash::CrashInfo info, std::optional<diagnostics::DiagnosticsArchive> archive,
                std::optional<std::string> archive_error, std::string credential, QWidget* parent = nullptr,
                SupportEndpoint endpoint = {}, NativeCrashFiles native_files = {});
    ~CrashDialog() override;

    void done(int result) override;

    // The request body a send carries (at most BODY_MAX_LENGTH characters).
    QString report_body() const;
    // "Kelvara-crash-YYYYMMDD-HHMMSS.zip" from the crash's time.
    QString suggested_file_name() const;
    const std::string& idempotency_key() const { return idempotency_key_; }

    QPushButton* send_button() const { return send_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* close_button() const { return close_; }
    QPushButton* review_button() const { return review_; }
    QPushButton* retry_button() const { return retry_; }
    QCheckBox* email_box() const { return email_; }
    // Ticked while the archive carries the native crash files; null when
    // none were found.
    QCheckBox* native_files_box() const { return native_box_; }
    const std::optional<diagnostics::DiagnosticsArchive>& archive() const { return archive_; }
    QLabel* archive_note() const { return archive_note_; }
    QLabel* error_label() const { return error_; }
    QLabel* status_label() const { return status_; }

private:
    void on_review();
    void on_send();
    void on_save();
    void set_send_busy(bool busy);
    void on_sent(const support::SubmittedRequest& request);
    void show_error(const QString& text);
    void start_attachment_upload();
    void set_status(const QString& html, bool busy, bool failed, bool retryable = true);
    QString with_reference_note(const QString& html) const;
    void refit();
    void delete_archive_file();
    void show_archive_note();
    void on_native_files_toggled(bool include);

    crash::CrashInfo info_;
    std::optional<diagnostics::DiagnosticsArchive> archive_;
    std::optional<std::string> archive_error_;
    bool archive_deleted_ = false;
    std::string credential_;
    std::string os_name_;
    std::string idempotency_key_;
    SupportEndpoint endpoint_;
    std::optional<support::SubmittedRequest> submitted_;
    bool closed_ = false;
    NativeCrashFiles native_files_;
    bool sending_ = false;

    QLabel* archive_note_ = nullptr;
    QCheckBox* native_box_ = nullptr;
    QPushButton* review_ = nullptr;
    QCheckBox* email_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
};

// The review used when there is no archive: the error and its trace text.
class CrashDetailDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int WIDTH = 460;
    CrashDetailDialog(const crash::CrashInfo& info, const std::optional<std::string>& archive_error,
                      QWidget* parent = nullptr);
};

// The crash handler's presenter: runs the crash window modally.
void show_crash_dialog(QWidget* parent, const crash::CrashInfo& info,
                       std::optional<diagnostics::DiagnosticsArchive> archive,
                       std::optional<std::string> archive_error, const std::string& credential);

}  // namespace kelvara::ui
