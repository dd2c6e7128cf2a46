/*
 * Shows that the program crashed and lets the user review, save or send the report. Sending has
 * two stages, both run by workers: on_send submits the request, on_sent records it in submitted_,
 * and start_attachment_upload then attaches the archive under the ids that came back. The fields
 * closed_, sending_ and submitted_ decide what the slots and late worker answers may still do. The
 * window owns the archive's file and releases the crash handling, both once, in done() or else in
 * the destructor. The functions at the end gather native crash files and run the window modally.
 */
#include "ui/dialogs/help/crash.h"

#include "core/product/diagnostics.h"
#include "shared/program/build_info.h"
#include "shared/program/log.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/common/text_convert.h"
#include "ui/dialogs/common/report_window.h"
#include "ui/dialogs/help/about.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvara::ui {
namespace {

constexpr int MAX_HEIGHT = 760;

const log::Logger& logger() {
    static const log::Logger instance = log::get_logger("ui.dialogs.crash");
    return instance;
}

// Plain text by default, so markup characters in crash data or error messages show as typed. Text
// for a rich-text label must have its inserted values escaped.
QLabel* wrapped(const QString& text, Qt::TextFormat format = Qt::PlainText) { return wrapped_label(text, format); }

// A kind not known here is shown under its raw name.
QString kind_label(const std::string& kind) {
    if (kind == "minidump") return QStringLiteral("Minidump");
    if (kind == "crash_report") return QStringLiteral("Crash report");
    return qtext(kind);
}

// The trailing stretch keeps the button at its natural width on the left.
QPushButton* button_row(QVBoxLayout* layout, const QString& text) {
    auto* button = new QPushButton(text);
    auto* row = new QHBoxLayout;
    row->addWidget(button);
    row->addStretch(1);
    layout->addLayout(row);
    return button;
}

}  // namespace

// The error, status and retry widgets are built up front and hidden until needed. native_box_ and
// email_ are created only in some cases, so code that uses them must test them first. The
// idempotency key is drawn once per window, so a resend carries the same key as the first try.
CrashDialog::CrashDialog(crash::CrashInfo info, std::optional<diagnostics::DiagnosticsArchive> archive,
                         std::optional<std::string> archive_error, std::string credential, QWidget* parent,
                         SupportEndpoint endpoint, NativeCrashFiles native_files)
    : QDialog(parent),
      info_(std::move(info)),
      archive_(std::move(archive)),
      archive_error_(std::move(archive_error)),
      credential_(std::move(credential)),
      idempotency_key_(support::new_idempotency_key()),
      endpoint_(std::move(endpoint)),
      native_files_(std::move(native_files)) {
    // The system's name is an extra. Whatever goes wrong while reading it, the window must still
    // open, so the name is left empty.
    try {
        os_name_ = diagnostics::build_diagnostics_preview().os_name;
    } catch (...) {
        os_name_.clear();
    }
    QVBoxLayout* layout = support_window_body(this, QStringLiteral("Kelvara crashed"), 12);

    auto* message = wrapped(QStringLiteral("Kelvara encountered an unexpected error.<br><br>"
                                           "A crash report containing diagnostic information and the error's stack "
                                           "trace can help diagnose the problem. No environment variables, private "
                                           "file paths or your support credential are ever included."),
                            Qt::RichText);
    message->setObjectName(QStringLiteral("crash_message"));
    layout->addWidget(message);

    archive_note_ = wrapped({});
    archive_note_->setObjectName(QStringLiteral("archive_note"));
    show_archive_note();
    layout->addWidget(archive_note_);

    review_ = button_row(layout, QStringLiteral("Review crash report\u2026"));
    connect(review_, &QPushButton::clicked, this, &CrashDialog::on_review);

    // Native crash files go into the archive only when the user ticks them.
    const bool included = archive_ && !archive_->crash_artifacts_included.empty();
    // The group needs an archive to add to. If that archive already holds native files, those are
    // listed and the box starts ticked; otherwise the files found separately are listed and it
    // starts clear.
    if (archive_ && (included || !native_files_.found.empty())) {
        auto* group = new QGroupBox(QStringLiteral("Additional crash artifacts detected"));
        group->setObjectName(QStringLiteral("crash_artifacts"));
        auto* group_layout = new QVBoxLayout(group);
        for (const auto& artifact : included ? archive_->crash_artifacts_included : native_files_.found)
            group_layout->addWidget(wrapped(qtext(artifact.filename) + QStringLiteral(" \u2014 ") +
                                            format_bytes(artifact.size_bytes) + QStringLiteral(" (") +
                                            kind_label(artifact.kind) + QStringLiteral(")")));
        native_box_ = new QCheckBox(QStringLiteral("Include these files in the crash report"));
        native_box_->setChecked(included);
        // Without a rebuild function the tick cannot be acted on, so the box only shows the
        // current state.
        native_box_->setEnabled(static_cast<bool>(native_files_.rebuild));
        group_layout->addWidget(native_box_);
        // Connected after setChecked, so setting the initial state does not start a rebuild.
        connect(native_box_, &QCheckBox::toggled, this, &CrashDialog::on_native_files_toggled);
        layout->addWidget(group);
    }

    // The email choice appears only where sending is possible. Without a credential a note
    // explains why Send stays disabled, while Save depends on the archive alone.
    if (!credential_.empty()) {
        email_ = new QCheckBox(QStringLiteral("Email me when there's a reply"));
        layout->addWidget(email_);
    } else {
        auto* note = wrapped(QStringLiteral("No support credential is available, so the crash report cannot be sent "
                                            "from here. You can still save it and send it another way."));
        note->setObjectName(QStringLiteral("no_credential_note"));
        layout->addWidget(note);
    }

    error_ = wrapped({});
    error_->setObjectName(QStringLiteral("error_label"));
    set_role_color(error_, "error");
    error_->hide();
    layout->addWidget(error_);

    status_ = wrapped({}, Qt::RichText);
    status_->setObjectName(QStringLiteral("status_label"));
    status_->hide();
    layout->addWidget(status_);

    retry_ = button_row(layout, QStringLiteral("Retry attaching the crash report"));
    retry_->hide();
    // Retry repeats only the upload: the request is already filed, and its ids are kept in
    // submitted_.
    connect(retry_, &QPushButton::clicked, this, &CrashDialog::start_attachment_upload);

    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    send_ = new QPushButton(QStringLiteral("Send Crash Report"));
    save_ = new QPushButton(QStringLiteral("Save Crash Report"));
    close_ = new QPushButton(QStringLiteral("Close"));
    send_->setEnabled(!credential_.empty());
    save_->setEnabled(archive_.has_value());
    buttons->addWidget(send_);
    buttons->addWidget(save_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    connect(send_, &QPushButton::clicked, this, &CrashDialog::on_send);
    connect(save_, &QPushButton::clicked, this, &CrashDialog::on_save);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);

    refit();
}

CrashDialog::~CrashDialog() {
    // A window destroyed without closing still frees what it holds.
    if (!closed_) {
        // Skipped when done() has run, so neither the cleanup nor the release happens twice.
        closed_ = true;
        delete_archive_file();
        crash::release_crash_handling();
    }
}

// To be called after a change of text or visibility that can alter the height, such as an error
// appearing.
void CrashDialog::refit() { fix_dialog_size(this, WIDTH, MAX_HEIGHT); }

void CrashDialog::show_archive_note() {
    if (archive_) {
        archive_note_->setText(qtext(archive_->filename) + QStringLiteral(" \u2014 ") +
                               format_bytes(archive_->size_bytes) + QStringLiteral(", ") +
                               QString::number(archive_->members.size()) + QStringLiteral(" file(s)."));
    } else {
        archive_note_->setText(QStringLiteral("A diagnostics archive could not be prepared: ") +
                               qtext(archive_error_.value_or("")));
    }
}

// Swaps the archive for one built with or without the native files. The guard keeps the archive
// unchanged while a report is being sent and after it has been submitted.
void CrashDialog::on_native_files_toggled(bool include) {
    if (closed_ || !native_files_.rebuild || !archive_ || sending_ || submitted_) return;
    crash::CrashReport report = native_files_.rebuild(include);
    if (!report.archive) {
        // The archive the window holds stays as it was.
        const QSignalBlocker blocker(native_box_);
        // Puts the tick back to match the archive that was kept. Without the blocker this call
        // would emit toggled and enter this method again, starting another rebuild.
        native_box_->setChecked(!include);
        show_error(QStringLiteral("Could not build the crash report archive again: ") +
                   qtext(report.error.value_or("")));
        return;
    }
    // The old archive is cleaned up only once a new one exists. archive_deleted_ stays false, so
    // the replacement is deleted in its turn when the window closes.
    archive_->cleanup();
    archive_ = std::move(report.archive);
    error_->hide();
    show_archive_note();
    refit();
}

// archive_ stays set after its file is gone, which is why on_save and start_attachment_upload test
// closed_ before using it.
void CrashDialog::delete_archive_file() {
    if (archive_ && !archive_deleted_) {
        archive_->cleanup();
        archive_deleted_ = true;
    }
}

// accept() and reject() both arrive here. closed_ is set before anything is released, and worker
// answers that come later see it and leave the window alone.
void CrashDialog::done(int result) {
    if (!closed_) {
        closed_ = true;
        delete_archive_file();
        crash::release_crash_handling();
    }
    QDialog::done(result);
}

// Holds the summary, the last frame if there is one, and the reason when no archive exists. The
// cut keeps the start, so an overlong body loses its end.
QString CrashDialog::report_body() const {
    QStringList lines;
    lines << qtext(info_.short_summary());
    if (const std::string frame = info_.last_frame(); !frame.empty()) lines << qtext(frame);
    if (!archive_)
        lines << QStringLiteral("(No diagnostics archive could be attached: ") + qtext(archive_error_.value_or("")) +
                     QStringLiteral(")");
    return lines.join(QLatin1Char('\n')).left(BODY_MAX_LENGTH);
}

// Keeps the timestamp's digits and pads or cuts them to 14. "2026-08-17T09:05:03.250" becomes
// 20260817090503 and so "Kelvara-crash-20260817-090503.zip"; a date alone gets 000000 as its time.
QString CrashDialog::suggested_file_name() const {
    QString digits;
    for (const QChar c : qtext(info_.timestamp))
        if (c.isDigit()) digits += c;
    digits = digits.leftJustified(14, QLatin1Char('0'), true);
    return QStringLiteral("Kelvara-crash-") + digits.left(8) + QLatin1Char('-') + digits.mid(8, 6) +
           QStringLiteral(".zip");
}

// Without an archive there are no members to preview, so the crash's own text is shown instead.
void CrashDialog::on_review() {
    if (archive_) {
        ArchivePreviewDialog preview(*archive_, this);
        modal_hooks().run_dialog(preview);
    } else {
        CrashDetailDialog details(info_, archive_error_, this);
        modal_hooks().run_dialog(details);
    }
}

// Reads submitted_, so a successful submission must be stored before this is called with false;
// otherwise the native files box would be enabled again.
void CrashDialog::set_send_busy(bool busy) {
    sending_ = busy;
    // The archive that goes out is fixed once sending has begun.
    if (native_box_) native_box_->setEnabled(!busy && !submitted_ && static_cast<bool>(native_files_.rebuild));
    send_->setEnabled(!busy && !credential_.empty() && !submitted_);
    send_->setText(busy ? QStringLiteral("Sending\u2026") : QStringLiteral("Send Crash Report"));
    close_->setEnabled(!busy);
}

void CrashDialog::show_error(const QString& text) {
    error_->setText(text);
    error_->show();
    refit();
}

// First stage of sending, for a first try and a resend alike. The buttons are locked before the
// worker starts, and the answer comes back through on_done.
void CrashDialog::on_send() {
    if (credential_.empty() || closed_) return;
    error_->hide();
    set_send_busy(true);
    std::string version = app_version();
    // The substitute goes into both the subject and the version field, so neither is left blank.
    if (version.empty()) version = "unknown version";
    support::SubmitRequestArgs args;
    args.request_type = "bug";
    args.subject = "Application crash \u2014 Kelvara " + version;
    args.body = report_body().toStdString();
    args.app_version = version;
    args.platform = os_name_;
    args.email_notifications_enabled = email_ != nullptr && email_->isChecked();
    // An unchanged key is what lets a service recognise a resend whose first answer was lost,
    // instead of filing the report twice.
    args.idempotency_key = idempotency_key_;
    args.crash_fingerprint = info_.fingerprint;
    auto* worker = make_submit_worker(endpoint_, credential_, std::move(args));
    // A success goes to on_sent, which makes its own closed_ check. A denial shows just its
    // reason; other failures add the advice to try again, save or write.
    worker->on_done(this, [this](const SubmitOutcome& outcome) {
        if (outcome.request) return on_sent(*outcome.request);
        if (closed_) return;
        set_send_busy(false);
        if (outcome.denied) return show_error(as_sentence(outcome.error, true));
        show_error(as_sentence(outcome.error, true) +
                   QStringLiteral(" You can try again, save the report instead, or write to ") + SUPPORT_CONTACT_EMAIL +
                   QStringLiteral(" if this keeps happening."));
    });
    // Started only after the handler is attached, so the answer finds it in place.
    start_detached_worker(worker);
    refit();
}

// submitted_ is stored first because set_send_busy and with_reference_note both read it. From then
// on Send stays disabled: one window files one report.
void CrashDialog::on_sent(const support::SubmittedRequest& request) {
    if (closed_) return;
    submitted_ = request;
    set_send_busy(false);
    send_->setEnabled(false);
    set_status(with_reference_note(
                   QStringLiteral("Crash report sent. You can view its status and any reply on your account page at ") +
                   WEBSITE_DOMAIN.toHtmlEscaped() + QStringLiteral(", under Support requests.")),
               false, false, false);
    // With an archive, the upload's own status replaces the text just set; without one, that text
    // stays.
    if (archive_) start_attachment_upload();
}

// Before a submission there is no reference, and the text passes through unchanged. The id is
// escaped here; the html argument must already be.
QString CrashDialog::with_reference_note(const QString& html) const {
    if (!submitted_) return html;
    return QStringLiteral("Reference: <b>") + qtext(submitted_->public_id).toHtmlEscaped() + QStringLiteral("</b>. ") +
           html;
}

// Retry shows only for a failure that another try may cure, and any later status without both
// flags hides it again.
void CrashDialog::set_status(const QString& html, bool busy, bool failed, bool retryable) {
    status_->setText(html);
    status_->show();
    retry_->setVisible(failed && retryable);
    retry_->setEnabled(!busy);
    refit();
}

// Second stage, entered from on_sent or the Retry button. It needs the stored request, because the
// archive is attached to that request's message.
void CrashDialog::start_attachment_upload() {
    if (!submitted_ || !archive_ || closed_) return;
    // Another try would meet the same empty id, so this failure is marked as not retryable.
    if (submitted_->message_id.empty()) {
        set_status(with_reference_note(QStringLiteral("The diagnostics archive could not be attached \u2014 the "
                                                      "support service did not return a message id for this report.")),
                   false, true, false);
        return;
    }
    set_status(with_reference_note(QStringLiteral("Uploading the crash report archive\u2026")), true, false);
    auto* worker =
        make_attachment_worker(endpoint_, credential_, submitted_->public_id, submitted_->message_id, *archive_);
    // A failed upload leaves the submitted request standing, so the message keeps the reference
    // and offers ways to deliver the archive separately.
    worker->on_done(this, [this](const AttachmentOutcome& outcome) {
        if (closed_) return;
        if (outcome.attachment) {
            set_status(with_reference_note(QStringLiteral("Archive attached (") +
                                           qtext(outcome.attachment->filename).toHtmlEscaped() + QStringLiteral(").")),
                       false, false);
            return;
        }
        set_status(with_reference_note(QStringLiteral("Could not attach the diagnostics archive: ") +
                                       as_sentence(outcome.error).toHtmlEscaped() +
                                       QStringLiteral(" You can try attaching it again, save the report locally, or "
                                                      "write to ") +
                                       SUPPORT_CONTACT_EMAIL.toHtmlEscaped() +
                                       QStringLiteral(" and mention the reference above.")),
                   false, true);
    });
    start_detached_worker(worker);
}

// Needs only an archive and an open window, so it works without a credential and also after a
// submission.
void CrashDialog::on_save() {
    if (!archive_ || closed_) return;
    const QString path = choose_save_file(this, QStringLiteral("Save Crash Report"),
                                                        suggested_file_name(), QStringLiteral("ZIP archives (*.zip)"));
    // An empty path means the user cancelled, which is not an error.
    if (path.isEmpty()) return;
    // An empty string from the copy means success; anything else is the reason it failed.
    if (const QString failure = copy_archive_file(*archive_, path); !failure.isEmpty()) {
        logger().warning("Could not save the crash report: {}", failure.toStdString());
        show_error(QStringLiteral("Could not save the crash report: ") + failure);
        return;
    }
    error_->hide();
    logger().info("Crash report {} saved", info_.fingerprint);
    set_status(QStringLiteral("Crash report saved to ") + path.toHtmlEscaped() + QStringLiteral("."), false, false);
}

CrashDetailDialog::CrashDetailDialog(const crash::CrashInfo& info, const std::optional<std::string>& archive_error,
                                     QWidget* parent)
    : QDialog(parent) {
    QVBoxLayout* layout = support_window_body(this, QStringLiteral("Crash Report Details"), 10);
    if (archive_error) {
        auto* note = wrapped(QStringLiteral("A diagnostics archive could not be built: ") + qtext(*archive_error));
        note->setObjectName(QStringLiteral("archive_error"));
        layout->addWidget(note);
    }
    // The summary is rich text for its bold type name, so type and message are escaped; the
    // "<int>" of "vector<int>" would otherwise be taken for a tag.
    const QString message =
        info.exception_message.empty() ? QStringLiteral("(no message)") : qtext(info.exception_message).toHtmlEscaped();
    auto* summary =
        wrapped(QStringLiteral("<b>") + qtext(info.exception_type).toHtmlEscaped() + QStringLiteral("</b>: ") + message,
                Qt::RichText);
    summary->setObjectName(QStringLiteral("crash_summary"));
    layout->addWidget(summary);
    auto* trace = new QPlainTextEdit(qtext(info.traceback_text));
    trace->setObjectName(QStringLiteral("crash_trace"));
    trace->setReadOnly(true);
    trace->setMinimumHeight(260);
    // Unwrapped, each stack line keeps to one row and long ones scroll sideways.
    trace->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(trace);
    add_close_row(this, layout);
    fix_dialog_size(this, WIDTH, MAX_HEIGHT);
}

// Lists the native files that pass the archive limits and supplies the function that rebuilds the
// archive. A search that throws a standard exception is logged and any half-filled list dropped,
// so the crash window can still open.
NativeCrashFiles find_native_crash_files(const crash::CrashInfo& info) {
    NativeCrashFiles files;
    try {
        for (const auto& artifact :
             diagnostics::apply_crash_artifact_limits(diagnostics::discover_crash_artifacts()).included)
            files.found.push_back(diagnostics::CrashArtifactSummary::of(artifact));
    } catch (const std::exception& e) {
        logger().warning(e, "Could not look for native crash files");
        files.found.clear();
    }
    // Captures info by value, because the function is called later and must not depend on the
    // caller's object.
    files.rebuild = [info](bool include_crash_files) {
        diagnostics::ArchiveOptions options;
        options.include_crash_files = include_crash_files;
        return crash::build_crash_report(info, std::nullopt, options);
    };
    return files;
}

// Takes over the archive, whose file goes when the dialog ends. The dialog lives on the stack, so
// even if run_dialog returns without closing it, the destructor cleans up the archive and releases
// the crash handling.
void show_crash_dialog(QWidget* parent, const crash::CrashInfo& info,
                       std::optional<diagnostics::DiagnosticsArchive> archive,
                       std::optional<std::string> archive_error, const std::string& credential) {
    CrashDialog dialog(info, std::move(archive), std::move(archive_error), credential, parent, {},
                       find_native_crash_files(info));
    modal_hooks().run_dialog(dialog);
}

}  // namespace kelvara::ui
