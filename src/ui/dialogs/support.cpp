/*
 * Sends a support request, then a diagnostics archive, from background threads, and builds the
 * labels, layouts and preview window that go with them. A worker is constructed with its endpoint
 * and data, then handed to start_worker, which records it in a process-wide set before starting
 * it. Inside run, the client calls go in sequence and a result or an exception is turned into a
 * signal, so failures reach the windows as text. The upload needs the public and message ids of an
 * existing request, so it comes after a submission. The set has no lock and relies on being
 * touched from one thread.
 */
#include "ui/dialogs/support.h"

#include "shared/log.h"
#include "ui/support/qt_support_transport.h"
#include "ui/window_chrome.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <system_error>

#ifndef KELVARA_SUPPORT_EMAIL
#define KELVARA_SUPPORT_EMAIL ""
#endif

namespace kelvara::ui {
namespace {

const log::Logger& logger() {
    // Built on first use, which the language makes thread-safe, so two workers may log for the
    // first time at the same moment.
    static const log::Logger instance = log::get_logger("ui.dialogs.support");
    return instance;
}

std::set<QThread*>& workers() {
    // Allocated once and never freed, so no destructor empties it at exit and a finish handler
    // that runs late still finds a valid set.
    static auto* set = new std::set<QThread*>;
    return *set;
}

std::string describe_current() {
    try {
        // Rethrows the exception being handled to recover its type and message. Call this only
        // from inside a catch block: with no exception in flight, a bare throw ends the program.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// A queued signal copies its arguments through Qt's meta-type system, so these types must be
// registered before a worker emits them across threads. Both worker constructors call this;
// registering a type again is harmless.
void register_types() {
    qRegisterMetaType<support::SubmittedRequest>();
    qRegisterMetaType<support::CompletedAttachment>();
}

QLabel* wrapped(const QString& text, Qt::TextFormat format = Qt::PlainText) { return wrapped_label(text, format); }

}  // namespace

QLabel* wrapped_label(const QString& text, Qt::TextFormat format) {
    auto* label = new QLabel(text);
    label->setTextFormat(format);
    label->setWordWrap(true);
    return label;
}

QVBoxLayout* support_window_body(QDialog* dialog, const QString& title, int spacing) {
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    // The layout goes on the widget the chrome returns, not on the dialog itself, so callers add
    // their rows inside the frame.
    QWidget* content = install_dialog_chrome(dialog, title);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(spacing);
    return layout;
}

void add_close_row(QDialog* dialog, QVBoxLayout* layout) {
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);
}

// QStringLiteral accepts only a string literal, so a build that sets the macro must include the
// quotes in its value. An empty value is replaced by a phrase that still reads well inside a
// sentence.
const QString SUPPORT_CONTACT_EMAIL = QStringLiteral(KELVARA_SUPPORT_EMAIL).isEmpty()
                                          ? QStringLiteral("the Kelvara support team")
                                          : QStringLiteral(KELVARA_SUPPORT_EMAIL);

// The unit is picked from the raw count, before rounding: 1023 gives "1023 B", 1536 gives "1.5 KB"
// and 2359296 gives "2.25 MB". Since rounding comes later, 1048575 prints as "1024.0 KB". A
// negative count falls into the first branch and is printed in bytes.
QString format_bytes(std::int64_t count) {
    if (count < 1024) return QString::number(count) + QStringLiteral(" B");
    if (count < 1048576) return QString::number(static_cast<double>(count) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(static_cast<double>(count) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

SupportEndpoint default_support_endpoint() {
    return {std::make_shared<QtSupportTransport>(), support::support_api_base_url()};
}

const std::set<QThread*>& running_workers() { return workers(); }

// The worker must be allocated with new and not deleted by the caller, because the finish handler
// disposes of it. The handler is connected before start, so even a very short run can't finish
// unnoticed.
void start_worker(QThread* worker) {
    workers().insert(worker);
    // Passing the worker as context makes the handler run in the thread the QThread object lives
    // in, normally the one that created it, and not in the thread that just ended. That keeps the
    // insert and the erase on one thread if callers create and start workers there.
    QObject::connect(worker, &QThread::finished, worker, [worker] {
        workers().erase(worker);
        // Deletion is deferred to the event loop because the object is still delivering its own
        // signal here.
        worker->deleteLater();
    });
    worker->start();
}

SupportSubmitWorker::SupportSubmitWorker(SupportEndpoint endpoint, std::string credential,
                                         support::SubmitRequestArgs args)
    : endpoint_(std::move(endpoint)), credential_(std::move(credential)), args_(std::move(args)) {
    register_types();
    // Tests the member, since the parameter has already been moved from. A null transport replaces
    // the whole endpoint, so a base_url passed along with it is dropped too.
    if (!endpoint_.transport) endpoint_ = default_support_endpoint();
}

void SupportSubmitWorker::run() {
    try {
        const support::SubmittedRequest request =
            support::submit_request(*endpoint_.transport, credential_, args_, endpoint_.base_url);
        emit succeeded(request);
    } catch (const support::SupportRequestDenied& e) {
        logger().warning("Support request denied: {}", e.what());
        emit denied(qtext(e.what()));
    } catch (const support::SupportApiError& e) {
        logger().warning("Support request failed: {}", e.what());
        emit failed(qtext(e.what()));
    } catch (...) {
        logger().error("Support request raised unexpectedly: {}", describe_current());
        emit failed(QStringLiteral("Something went wrong sending this report."));
    }
}

AttachmentUploadWorker::AttachmentUploadWorker(SupportEndpoint endpoint, std::string credential, std::string public_id,
                                               std::string message_id, diagnostics::DiagnosticsArchive archive)
    : endpoint_(std::move(endpoint)),
      credential_(std::move(credential)),
      public_id_(std::move(public_id)),
      message_id_(std::move(message_id)),
      archive_(std::move(archive)) {
    register_types();
    if (!endpoint_.transport) endpoint_ = default_support_endpoint();
}

void AttachmentUploadWorker::run() {
    try {
        std::string bytes;
        // The inner try separates a disk error from a service error. Returning here means no
        // attachment is created on the service for an archive that can't be read.
        try {
            bytes = archive_.read_bytes();
        } catch (const std::system_error& e) {
            logger().warning("Could not read the diagnostics archive from disk: {}", e.what());
            emit failed(QStringLiteral("could not read the diagnostics archive from disk"));
            return;
        }
        // Size and hash are those held in the archive record; they are not recomputed from the
        // bytes just read.
        support::CreateAttachmentArgs args{public_id_,          message_id_,           archive_.filename,
                                           diagnostics::ARCHIVE_CONTENT_TYPE, archive_.size_bytes, archive_.sha256};
        const support::CreatedAttachment created =
            support::create_attachment(*endpoint_.transport, credential_, args, endpoint_.base_url);
        // The upload is given no credential, only what the create call returned. Completion comes
        // last and names the attachment by the id from that same result, so the three calls can't
        // be reordered.
        support::upload_attachment(*endpoint_.transport, created, bytes);
        const support::CompletedAttachment completed =
            support::complete_attachment(*endpoint_.transport, credential_, created.id, endpoint_.base_url);
        emit succeeded(completed);
    } catch (const support::SupportApiError& e) {
        logger().warning("Diagnostics attachment upload failed: {}", e.what());
        emit failed(qtext(e.what()));
    } catch (...) {
        logger().error("Diagnostics attachment raised unexpectedly: {}", describe_current());
        emit failed(QStringLiteral("something went wrong uploading the diagnostics archive"));
    }
}

// Copies what it shows into labels, so the archive need not outlive the constructor.
ArchivePreviewDialog::ArchivePreviewDialog(const diagnostics::DiagnosticsArchive& archive, QWidget* parent)
    : QDialog(parent) {
    QVBoxLayout* layout = support_window_body(this, QStringLiteral("Diagnostics Archive Contents"), 10);

    // This label is rich text, so the file name is escaped; otherwise a name containing "<" or "&"
    // would be read as markup. The member and field labels below are plain text and need no
    // escaping.
    auto* summary = wrapped(QStringLiteral("<b>%1</b><br>%2 total, %3 file(s)")
                                .arg(qtext(archive.filename).toHtmlEscaped(), format_bytes(archive.size_bytes))
                                .arg(archive.members.size()),
                            Qt::RichText);
    summary->setObjectName(QStringLiteral("archive_summary"));
    layout->addWidget(summary);

    auto* files = new QGroupBox(QStringLiteral("Files included"));
    auto* files_layout = new QVBoxLayout(files);
    for (const auto& member : archive.members)
        files_layout->addWidget(wrapped(qtext(member.name) + QStringLiteral(" \u2014 ") + format_bytes(member.size_bytes)));
    layout->addWidget(files);

    auto* fields = new QGroupBox(QStringLiteral("Diagnostics fields included"));
    auto* fields_layout = new QVBoxLayout(fields);
    for (const auto& key : archive.diagnostics_fields) fields_layout->addWidget(wrapped(qtext(key)));
    layout->addWidget(fields);

    layout->addStretch(1);
    add_close_row(this, layout);
    fix_dialog_size(this, WIDTH, 720);
}

}  // namespace kelvara::ui
