#pragma once
// What the support windows share: the two worker threads that create a
// support request and attach a diagnostics archive to it, the registry that
// keeps a worker alive past the window that started it, the archive contents
// window and the byte formatter. Network calls run only on the workers; their
// signals reach the windows queued on the user-interface thread.
#include "core/attachment_client.h"
#include "core/diagnostics_archive.h"
#include "core/support_client.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <QMetaType>
#include <QString>
#include <QThread>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace kelvara::ui {

// The address support failures tell the user to write to (fixed at build time).
extern const QString SUPPORT_CONTACT_EMAIL;

// "512 B", "1.5 KB", "2.25 MB"; the decimal separator is always a point.
QString format_bytes(std::int64_t count);

// A word-wrapped label.
QLabel* wrapped_label(const QString& text, Qt::TextFormat format = Qt::PlainText);
// Titles a modal support window, gives it the themed frame and returns its
// body's column (margins 20/18/20/14, `spacing` between rows).
QVBoxLayout* support_window_body(QDialog* dialog, const QString& title, int spacing);
// Ends `layout` with a right-aligned default Close button that accepts `dialog`.
void add_close_row(QDialog* dialog, QVBoxLayout* layout);

// Where support calls go: the transport and the service's base address.
struct SupportEndpoint {
    std::shared_ptr<support::SupportTransport> transport;
    std::string base_url;
};
// The real service over HTTPS at the build's support address.
SupportEndpoint default_support_endpoint();

// The worker threads still running, process-wide. A worker joins when it
// starts and leaves (and is deleted) when it has finished.
const std::set<QThread*>& running_workers();
// Registers and starts a worker; it is deleted once it has finished.
void start_worker(QThread* worker);

// Creates one support request and emits exactly one of its three signals.
class SupportSubmitWorker : public QThread {
    Q_OBJECT
public:
    SupportSubmitWorker(SupportEndpoint endpoint, std::string credential, support::SubmitRequestArgs args);

signals:
    void succeeded(const kelvara::support::SubmittedRequest& request);
    void denied(const QString& text);
    void failed(const QString& text);

protected:
    void run() override;

private:
    SupportEndpoint endpoint_;
    std::string credential_;
    support::SubmitRequestArgs args_;
};

// Attaches the archive to the message a request created: reads the file,
// then create, upload and complete. Every run does all four, so a retry gets
// a fresh upload authorization and never touches the request.
class AttachmentUploadWorker : public QThread {
    Q_OBJECT
public:
    AttachmentUploadWorker(SupportEndpoint endpoint, std::string credential, std::string public_id,
                           std::string message_id, diagnostics::DiagnosticsArchive archive);

signals:
    void succeeded(const kelvara::support::CompletedAttachment& attachment);
    void failed(const QString& text);

protected:
    void run() override;

private:
    SupportEndpoint endpoint_;
    std::string credential_;
    std::string public_id_;
    std::string message_id_;
    diagnostics::DiagnosticsArchive archive_;
};

// The read-only list of what an archive holds: file names, sizes and field
// names, never contents.
class ArchivePreviewDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int WIDTH = 420;
    ArchivePreviewDialog(const diagnostics::DiagnosticsArchive& archive, QWidget* parent = nullptr);
};

}  // namespace kelvara::ui

Q_DECLARE_METATYPE(kelvara::support::SubmittedRequest)
Q_DECLARE_METATYPE(kelvara::support::CompletedAttachment)
