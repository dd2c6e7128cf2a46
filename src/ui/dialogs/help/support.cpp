/*
 * Collects a problem report, sends it from a background worker and then uploads an optional
 * diagnostics archive. `SupportDialog` opens on a form, or on a plain message when it has no
 * credential; a successful send replaces the form with a confirmation page, from which the upload
 * runs and can be retried. The workers get their own copies of what they need and turn failures
 * into outcome values, which callbacks on the dialog show to the user. The dialog owns the archive
 * and drops it on closing, on destruction or after a successful upload. `closed_` keeps late
 * results from changing a window that has been dismissed.
 */
#include "ui/dialogs/help/support.h"

#include "core/product/diagnostics.h"
#include "shared/program/log.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/common/text_convert.h"
#include "ui/dialogs/common/report_window.h"
#include "ui/dialogs/help/about.h"
#include "ui/support/qt_support_transport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <system_error>

#ifndef KELVARA_SUPPORT_EMAIL
#define KELVARA_SUPPORT_EMAIL ""
#endif

namespace kelvara::ui {
namespace {

const log::Logger& logger() {
    static const log::Logger instance = log::get_logger("ui.dialogs.support");
    return instance;
}

// Throws the current exception again to find out its type, so it may be called only while a
// `catch` block is active; a bare `throw` with nothing being handled ends the program.
std::string describe_current() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

QLabel* wrapped(const QString& text, Qt::TextFormat format = Qt::PlainText) { return wrapped_label(text, format); }

}  // namespace

QLabel* wrapped_label(const QString& text, Qt::TextFormat format) {
    auto* label = new QLabel(text);
    label->setTextFormat(format);
    label->setWordWrap(true);
    return label;
}

// The layout returned belongs to the content area inside the window frame. Callers add their
// widgets there and not to the dialog itself.
QVBoxLayout* support_window_body(QDialog* dialog, const QString& title, int spacing) {
    dialog->setWindowTitle(title);
    dialog->setModal(true);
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

const QString SUPPORT_CONTACT_ADDRESS = QStringLiteral(KELVARA_SUPPORT_EMAIL);

// This form goes into running sentences such as "or write to ...", so an empty address is replaced
// by words that still read well. `SUPPORT_CONTACT_ADDRESS` stays empty in that case, which lets
// the faces test it and leave their sentence out.
const QString SUPPORT_CONTACT_EMAIL = QStringLiteral(KELVARA_SUPPORT_EMAIL).isEmpty()
                                          ? QStringLiteral("the Kelvara support team")
                                          : QStringLiteral(KELVARA_SUPPORT_EMAIL);

// With `capitalise`, " timed out " becomes "Timed out."; "Try later!" keeps its own ending. Empty
// or blank text stays empty and does not turn into a lone full stop.
QString as_sentence(const QString& text, bool capitalise) {
    QString out = text.trimmed();
    if (out.isEmpty()) return out;
    if (capitalise) out[0] = out[0].toUpper();
    if (!out.endsWith(QLatin1Char('.')) && !out.endsWith(QLatin1Char('!')) && !out.endsWith(QLatin1Char('?'))) {
        out += QLatin1Char('.');
    }
    return out;
}

// 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives "1.00 MB". The unit is chosen before
// rounding, so 1048575 reads "1024.0 KB".
QString format_bytes(std::int64_t count) {
    if (count < 1024) return QString::number(count) + QStringLiteral(" B");
    if (count < 1048576) return QString::number(static_cast<double>(count) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(static_cast<double>(count) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

SupportEndpoint default_support_endpoint() {
    return {std::make_shared<QtSupportTransport>(), support::support_api_base_url()};
}

// The first function does the sending on the worker; the second turns an exception into a
// `SubmitOutcome`. The dialog therefore handles one result type, in which a filled `request` means
// success.
Worker<SubmitOutcome>* make_submit_worker(SupportEndpoint endpoint, std::string credential,
                                          support::SubmitRequestArgs args) {
    // Without a transport the whole endpoint is replaced, its `base_url` included, so an address
    // set without a transport has no effect. `can_send` follows the same rule.
    if (!endpoint.transport) endpoint = default_support_endpoint();
    return new Worker<SubmitOutcome>(
        QStringLiteral("support_submit_worker"),
        [endpoint = std::move(endpoint), credential = std::move(credential), args = std::move(args)](OperationThread&) {
            return SubmitOutcome{
                support::submit_request(*endpoint.transport, credential, args, endpoint.base_url), false, {}};
        },
        [](std::exception_ptr failure) {
            try {
                std::rethrow_exception(std::move(failure));
            } catch (const support::SupportRequestDenied& e) {
                // A denial gets its own flag because `on_submit` then shows the message alone,
                // without the advice to try again.
                logger().warning(e, "Support request denied");
                return SubmitOutcome{std::nullopt, true, qtext(e.what())};
            } catch (const support::SupportApiError& e) {
                logger().warning(e, "Support request failed");
                return SubmitOutcome{std::nullopt, false, qtext(e.what())};
            } catch (...) {
                // The detail of an unexpected failure goes to the log, while the user gets a fixed
                // sentence.
                logger().error("Support request raised unexpectedly: {}", describe_current());
                return SubmitOutcome{std::nullopt, false, QStringLiteral("Something went wrong sending this report.")};
            }
        },
        nullptr);
}

// Works in a fixed order: read the file, announce the attachment with its size and checksum,
// upload the bytes to what was created, then mark it complete by its id. `attachment` is filled
// only after the last step, so a failure at any step counts as a failed upload and a retry starts
// from the beginning.
Worker<AttachmentOutcome>* make_attachment_worker(SupportEndpoint endpoint, std::string credential,
                                                  std::string public_id, std::string message_id,
                                                  diagnostics::DiagnosticsArchive archive) {
    if (!endpoint.transport) endpoint = default_support_endpoint();
    return new Worker<AttachmentOutcome>(
        QStringLiteral("attachment_upload_worker"),
        [endpoint = std::move(endpoint), credential = std::move(credential), public_id = std::move(public_id),
         message_id = std::move(message_id), archive = std::move(archive)](OperationThread&) {
            std::string bytes;
            // Read before the first call to the service, so an unreadable file leaves no half-made
            // attachment behind. Closing the window drops the archive while a worker may still be
            // waiting to read it, so this can fail in normal use. Handling it here gives a precise
            // message where the general handler below would give a vague one.
            try {
                bytes = archive.read_bytes();
            } catch (const std::system_error& e) {
                logger().warning(e, "Could not read the diagnostics archive from disk");
                return AttachmentOutcome{std::nullopt,
                                         QStringLiteral("could not read the diagnostics archive from disk")};
            }
            support::CreateAttachmentArgs args{public_id,          message_id,
                                               archive.filename,   diagnostics::ARCHIVE_CONTENT_TYPE,
                                               archive.size_bytes, archive.sha256};
            const support::CreatedAttachment created =
                support::create_attachment(*endpoint.transport, credential, args, endpoint.base_url);
            support::upload_attachment(*endpoint.transport, created, bytes);
            return AttachmentOutcome{
                support::complete_attachment(*endpoint.transport, credential, created.id, endpoint.base_url), {}};
        },
        [](std::exception_ptr failure) {
            try {
                std::rethrow_exception(std::move(failure));
            } catch (const support::SupportApiError& e) {
                logger().warning(e, "Diagnostics attachment upload failed");
                // The messages of this worker are shown after "Could not attach the diagnostics
                // archive: ", which is why the fixed ones start in lower case.
                return AttachmentOutcome{std::nullopt, qtext(e.what())};
            } catch (...) {
                logger().error("Diagnostics attachment raised unexpectedly: {}", describe_current());
                return AttachmentOutcome{std::nullopt,
                                         QStringLiteral("something went wrong uploading the diagnostics archive")};
            }
        },
        nullptr);
}

// Everything shown is copied into labels during construction and no reference to `archive` is
// kept.
ArchivePreviewDialog::ArchivePreviewDialog(const diagnostics::DiagnosticsArchive& archive, QWidget* parent)
    : QDialog(parent) {
    QVBoxLayout* layout = support_window_body(this, QStringLiteral("Diagnostics Archive Contents"), 10);

    // This label is rich text, so the file name has to be escaped; the labels below use the plain
    // text default and show names as they are.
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

namespace {

// A page of one face: a column without margins of its own.
QVBoxLayout* face_column(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return layout;
}

// Characters as the user counts them (a pair of surrogates is one).
qsizetype character_count(const QString& text) { return text.toUcs4().size(); }

}  // namespace

// The idempotency key is made once per window and not once per attempt. If a send fails after the
// service has already taken the report, the next attempt carries the same key and can be
// recognised as a repeat.
SupportDialog::SupportDialog(std::string credential, QWidget* parent, SupportDialogSources sources)
    : QDialog(parent),
      credential_(std::move(credential)),
      idempotency_key_(support::new_idempotency_key()),
      sources_(std::move(sources)) {
    // Fills in the real builder when the caller gave none, so `ensure_archive_built` can call it
    // without a test. This must come before the form is built, because building the form already
    // asks for an archive.
    if (!sources_.build_archive) {
        sources_.build_archive = [](const diagnostics::DiagnosticsPreview& preview) {
            return diagnostics::build_diagnostics_archive(preview);
        };
    }
    body_ = support_window_body(this, QStringLiteral("Report a Problem"), 12);
    // The choice is made once, here. Without a credential the form widgets are not created at all,
    // so code that can run on either face has to test for them.
    if (credential_.empty()) {
        build_no_credential_face(body_, sources_.contact_address.value_or(SUPPORT_CONTACT_ADDRESS));
    } else {
        build_form_face(body_);
    }
    refit();
}

SupportDialog::~SupportDialog() {
    // A window destroyed without closing still deletes its temporary file.
    closed_ = true;
    drop_archive();
}

void SupportDialog::refit() {
    // The faces are nested widgets whose cached sizes go stale when a label
    // changes; the fit must see the current ones.
    for (QWidget* page : {form_page_, done_page_}) {
        // The pages appear at different times: there is no form page without a credential, and no
        // done page until a report has been sent.
        if (page == nullptr) continue;
        for (QWidget* child : page->findChildren<QWidget*>()) child->updateGeometry();
        page->updateGeometry();
    }
    fix_dialog_size(this, WIDTH, MAX_HEIGHT);
}

// May be called repeatedly: the reset makes a second call do nothing, as when the window is closed
// after a successful upload and then destroyed.
void SupportDialog::drop_archive() {
    if (archive_) {
        archive_->cleanup();
        archive_.reset();
    }
}

void SupportDialog::showEvent(QShowEvent* event) {
    // Widgets made while the window was hidden take their final style only now.
    refit();
    QDialog::showEvent(event);
}

// `accept()` and `reject()` both end here, so this one override covers every button that closes
// the window. A running worker is not stopped; its callback finds `closed_` set and leaves the
// widgets alone.
void SupportDialog::done(int result) {
    closed_ = true;
    drop_archive();
    QDialog::done(result);
}

bool SupportDialog::email_row_visible() const {
    return form_ != nullptr && form_->isRowVisible(email_);
}

void SupportDialog::build_no_credential_face(QVBoxLayout* layout, const QString& contact) {
    face_ = Face::NoCredential;
    QString text = QStringLiteral("No support credential is available on this installation, so a report cannot be "
                                  "sent from here.");
    // The address goes into rich text and is escaped for that reason; without one the message
    // stops after its first sentence.
    if (!contact.isEmpty())
        text += QStringLiteral("<br><br>You can write to <b>") + contact.toHtmlEscaped() +
                QStringLiteral("</b> directly.");
    message_ = wrapped(text, Qt::RichText);
    message_->setObjectName(QStringLiteral("no_credential_message"));
    layout->addWidget(message_);
    layout->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Close"));
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close_);
    layout->addLayout(row);
}

// Must choose the address by the same rule as `make_submit_worker`. If the two differed, the form
// could offer to send to an address the worker does not use, or refuse one that it does.
bool SupportDialog::can_send() const {
    const std::string& base = sources_.endpoint.transport ? sources_.endpoint.base_url : support::support_api_base_url();
    return !base.empty();
}

// Creates all the widgets first, then connects the signals, then applies the state for the
// selected type. "Bug report" is the first item and so the initial one, which means that opening
// the form also ticks the attach box and builds the archive.
void SupportDialog::build_form_face(QVBoxLayout* layout) {
    face_ = Face::Form;
    form_page_ = new QWidget;
    form_page_->setObjectName(QStringLiteral("form_face"));
    QVBoxLayout* column = face_column(form_page_);
    if (!can_send()) {
        // Said before anything is typed: the form can only be saved here.
        const QString contact = sources_.contact_address.value_or(SUPPORT_CONTACT_ADDRESS);
        QString text = QStringLiteral("<b>This build has no support service address, so a report cannot be sent "
                                      "from here.</b> Fill in the form and save the report and its diagnostics "
                                      "archive to send them another way");
        text += contact.isEmpty() ? QStringLiteral(".")
                                  : QStringLiteral(", for example to <b>") + contact.toHtmlEscaped() +
                                        QStringLiteral("</b>.");
        no_service_ = wrapped(text, Qt::RichText);
        no_service_->setObjectName(QStringLiteral("no_service_message"));
        column->addWidget(no_service_);
    }

    form_ = new QFormLayout;
    form_->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    type_ = new QComboBox;
    // The second argument is the value that is compared and sent; the caption can be reworded
    // without affecting either.
    type_->addItem(QStringLiteral("Bug report"), QStringLiteral("bug"));
    type_->addItem(QStringLiteral("Feature request"), QStringLiteral("feature"));
    form_->addRow(QStringLiteral("Type"), type_);
    subject_ = new QLineEdit;
    subject_->setMaxLength(SUBJECT_MAX_LENGTH);
    form_->addRow(QStringLiteral("Subject"), subject_);
    description_ = new QPlainTextEdit;
    description_->setPlaceholderText(
        QStringLiteral("What happened? Steps to reproduce, and what you expected instead."));
    description_->setMinimumHeight(120);
    // Tab moves on to the next field and types no tab character, so the whole form can be used
    // from the keyboard.
    description_->setTabChangesFocus(true);
    form_->addRow(QStringLiteral("Description"), description_);
    email_ = new QCheckBox(QStringLiteral("Email me when there is a reply"));
    form_->addRow(QString(), email_);
    column->addLayout(form_);

    auto* group = new QGroupBox(QStringLiteral("Diagnostic information that would be included"));
    group->setObjectName(QStringLiteral("diagnostics_group"));
    auto* group_layout = new QVBoxLayout(group);
    group_layout->addWidget(wrapped(
        QStringLiteral("No environment variables, private file paths or your support credential are ever included "
                       "\u2014 only the fields below, plus an optional archive you can review in full before "
                       "anything is sent.")));
    // Failing to read the fields does not keep the form from opening. `preview_rows_` then stays
    // as it was, and the archive builder and the version and platform in `on_submit` work from
    // that.
    try {
        preview_rows_ = diagnostics::build_diagnostics_preview();
    } catch (const std::exception& e) {
        logger().warning(e, "Could not read the diagnostic fields");
    }
    QStringList rows;
    // Labels and values are escaped one by one, since they are joined with markup into a single
    // rich text label.
    for (const auto& [label, value] : preview_rows_.rows())
        rows << QStringLiteral("<b>") + qtext(label).toHtmlEscaped() + QStringLiteral(":</b> ") +
                    qtext(value).toHtmlEscaped();
    preview_ = wrapped(rows.join(QStringLiteral("<br>")), Qt::RichText);
    preview_->setObjectName(QStringLiteral("preview_rows"));
    group_layout->addWidget(preview_);
    attach_ = new QCheckBox(QStringLiteral("Attach a diagnostics archive"));
    group_layout->addWidget(attach_);
    archive_status_ = wrapped({});
    archive_status_->setObjectName(QStringLiteral("archive_status"));
    archive_status_->hide();
    group_layout->addWidget(archive_status_);
    review_ = new QPushButton(QStringLiteral("Review archive contents\u2026"));
    auto* review_row = new QHBoxLayout;
    review_row->addWidget(review_);
    review_row->addStretch(1);
    group_layout->addLayout(review_row);
    column->addWidget(group);

    error_ = wrapped({});
    error_->setObjectName(QStringLiteral("error_label"));
    set_role_color(error_, "error");
    error_->hide();
    column->addWidget(error_);

    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    submit_ = new QPushButton(QStringLiteral("Submit"));
    submit_->setDefault(true);
    submit_->setAutoDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(submit_);
    // Runs before the button row joins the column, so whatever it appends to the column lands
    // above the buttons.
    if (!can_send()) build_save_row(column, buttons);
    column->addLayout(buttons);
    layout->addWidget(form_page_);
    // Made the default once it is inside the window, where Enter finds it.
    if (save_report_) save_report_->setDefault(true);

    // Adding the first item to `type_` already changed its index. Had the signal been connected
    // then, `on_type_changed` would have run before the email row and the attach box existed.
    connect(type_, &QComboBox::currentIndexChanged, this, [this] { on_type_changed(); });
    connect(attach_, &QCheckBox::toggled, this, &SupportDialog::on_attach_toggled);
    connect(review_, &QPushButton::clicked, this, &SupportDialog::on_review_archive);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(submit_, &QPushButton::clicked, this, &SupportDialog::on_submit);
    on_type_changed();
}

// Sets the attach box to suit the type, ticked for a bug and clear for a feature, until the user
// has chosen for themselves or the archive has failed to build. From then on a change of type
// affects only the email row.
void SupportDialog::on_type_changed() {
    const bool bug = type_->currentData().toString() == QStringLiteral("bug");
    form_->setRowVisible(email_, bug);
    if (!user_toggled_attach_ && !archive_error_) {
        // `setChecked` calls `on_attach_toggled` before it returns. The flag marks the change as
        // the program's own, so it is not recorded as the user's choice.
        setting_attach_ = true;
        attach_->setChecked(bug);
        setting_attach_ = false;
        // The flag also kept the handler from building the archive, so it has to be requested
        // here. Going back to a feature request clears the box but keeps the archive for later.
        if (bug) ensure_archive_built();
    }
    refit();
}

// Clearing the box does not delete the archive; `on_submitted` looks at the box to decide whether
// to upload it.
void SupportDialog::on_attach_toggled(bool checked) {
    if (setting_attach_) return;
    user_toggled_attach_ = true;
    if (checked) ensure_archive_built();
}

// Makes at most one attempt per window. Success fills `archive_` and failure fills
// `archive_error_`, and either one stops later calls here, as does a report already sent. The
// builder runs directly in this call and not on a worker, so the window waits for it.
void SupportDialog::ensure_archive_built() {
    if (archive_ || archive_error_ || submitted_) return;
    try {
        archive_ = sources_.build_archive(preview_rows_);
    } catch (const diagnostics::DiagnosticsArchiveError& e) {
        archive_error_ = e.what();
        logger().warning(e, "Could not build the diagnostics archive");
    } catch (...) {
        archive_error_ = "could not prepare the diagnostics archive";
        logger().error("Diagnostics archive preparation raised unexpectedly: {}", describe_current());
    }
    // Reached after success and failure alike, so that the status line and the attach box match
    // the result.
    update_archive_status();
}

void SupportDialog::update_archive_status() {
    if (archive_) {
        archive_status_->setText(qtext(archive_->filename) + QStringLiteral(" \u2014 ") +
                                 format_bytes(archive_->size_bytes));
        archive_status_->show();
    } else if (archive_error_) {
        archive_status_->setText(QStringLiteral("Could not prepare a diagnostics archive: ") + qtext(*archive_error_));
        archive_status_->show();
        // After a failure the box is cleared under the same flag, so this does not count as the
        // user's choice, and is then locked. `archive_error_` is already set by now, which keeps a
        // change of type from ticking it again.
        setting_attach_ = true;
        attach_->setChecked(false);
        setting_attach_ = false;
        attach_->setEnabled(false);
    }
    refit();
}

// Looking at the contents does not require the box to be ticked and does not tick it: the archive
// is built for viewing and uploaded only if the box is ticked when the report has been sent.
void SupportDialog::on_review_archive() {
    ensure_archive_built();
    if (archive_) {
        ArchivePreviewDialog preview(*archive_, this);
        modal_hooks().run_dialog(preview);
    } else if (archive_error_) {
        show_error(QStringLiteral("Could not prepare the diagnostics archive: ") + qtext(*archive_error_));
    }
}

void SupportDialog::show_error(const QString& text) {
    error_->setText(text);
    error_->show();
    refit();
}

// The fields and the attach box stay usable while sending. Text edited then does not reach the
// report, whose arguments the worker already holds, but the attach box is read only after the send
// succeeds, so its latest state counts.
void SupportDialog::set_busy(bool busy) {
    submit_->setEnabled(!busy);
    cancel_->setEnabled(!busy);
    submit_->setText(busy ? QStringLiteral("Sending\u2026") : QStringLiteral("Submit"));
}

// Returns the first problem found, or an empty string when there is none. It checks the arguments
// and not the widgets, so what is tested is what would be sent. The caller trims first, so a
// subject of spaces counts as missing.
QString SupportDialog::form_problem(const support::SubmitRequestArgs& args) const {
    const QString subject = qtext(args.subject);
    const QString description = qtext(args.body);
    if (subject.isEmpty()) return QStringLiteral("Enter a subject.");
    if (character_count(subject) > SUBJECT_MAX_LENGTH)
        return QStringLiteral("The subject must be at most %1 characters.").arg(SUBJECT_MAX_LENGTH);
    if (description.isEmpty()) return QStringLiteral("Enter a description.");
    // The description field has no limit of its own, unlike the subject field, so its length is
    // enforced here.
    if (character_count(description) > BODY_MAX_LENGTH)
        return QStringLiteral("The description must be at most %1 characters.").arg(BODY_MAX_LENGTH);
    // Passing the character limit is not enough: 1000 accented letters count as 1000 characters
    // but take 6000 bytes as escapes. The byte limit belongs to the request, so it is skipped
    // where nothing can be sent.
    if (can_send() && support::encoded_submit_size(args) > support::MAX_REQUEST_BODY_BYTES) {
        // Characters outside ASCII travel as escapes of six or twelve bytes.
        return QStringLiteral("The report is too large to send: characters other than plain English letters, "
                              "digits and punctuation take more room when sent. Shorten the description.");
    }
    return {};
}

void SupportDialog::on_submit() {
    if (closed_ || face_ != Face::Form || !can_send()) return;
    const QString subject = subject_->text().trimmed();
    const QString description = description_->toPlainText().trimmed();
    const bool bug = type_->currentData().toString() == QStringLiteral("bug");

    support::SubmitRequestArgs args;
    args.request_type = type_->currentData().toString().toStdString();
    args.subject = subject.toStdString();
    args.body = description.toStdString();
    // Taken from the fields shown in the preview, so the report states the same version and
    // platform the user could read there.
    args.app_version = preview_rows_.app_version;
    args.platform = preview_rows_.os_name;
    // The email box keeps its tick when its row is hidden. Ticked for a bug and then switched to a
    // feature request, it must still be sent as false.
    args.email_notifications_enabled = bug && email_->isChecked();
    args.idempotency_key = idempotency_key_;

    const QString problem = form_problem(args);
    if (!problem.isEmpty()) {
        show_error(problem);
        return;
    }

    error_->hide();
    set_busy(true);
    refit();
    auto* worker = make_submit_worker(sources_.endpoint, credential_, std::move(args));
    // The callback is registered before the worker is started, so no result can arrive without a
    // receiver.
    worker->on_done(this, [this](const SubmitOutcome& outcome) {
        // Success is handed on before `closed_` is tested, because `on_submitted` makes that test
        // itself.
        if (outcome.request) return on_submitted(*outcome.request);
        if (closed_) return;
        // The form still holds everything typed, so enabling the buttons again is all that another
        // attempt needs.
        set_busy(false);
        if (outcome.denied) return show_error(as_sentence(outcome.error, true));
        show_error(as_sentence(outcome.error, true) +
                   QStringLiteral(" Nothing was lost \u2014 you can try again, or write to ") + SUPPORT_CONTACT_EMAIL +
                   QStringLiteral(" if this keeps happening."));
    });
    start_detached_worker(worker);
}

void SupportDialog::on_submitted(const support::SubmittedRequest& request) {
    if (closed_) return;
    // Stored before the next page is built: the page shows its `public_id`, the upload needs its
    // `message_id`, and from here on no archive can be built.
    submitted_ = request;
    const bool attach = attach_->isChecked() && archive_.has_value();
    // The upload reports through labels and a button that this call creates, so it cannot start
    // earlier.
    build_done_face();
    if (attach) start_attachment_upload();
}

void SupportDialog::build_done_face() {
    face_ = Face::Done;
    // The form page is hidden and not deleted, so the member pointers to its widgets stay valid
    // and `refit` can go on visiting it.
    form_page_->hide();
    setWindowTitle(QStringLiteral("Report sent"));

    done_page_ = new QWidget;
    done_page_->setObjectName(QStringLiteral("done_face"));
    QVBoxLayout* column = face_column(done_page_);
    QString text = QStringLiteral("Thank you \u2014 your report was sent.<br><br>Reference: <b>") +
                   qtext(submitted_->public_id).toHtmlEscaped() + QStringLiteral("</b>");
    if (!WEBSITE_DOMAIN.isEmpty())
        text += QStringLiteral("<br><br>You can view its status and any reply on your account page at ") +
                WEBSITE_DOMAIN.toHtmlEscaped() + QStringLiteral(", under Support requests.");
    message_ = wrapped(text, Qt::RichText);
    message_->setObjectName(QStringLiteral("done_message"));
    // Lets the user select and copy the reference.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message_);

    attachment_status_ = wrapped({});
    attachment_status_->setObjectName(QStringLiteral("attachment_status"));
    attachment_status_->hide();
    column->addWidget(attachment_status_);

    retry_ = new QPushButton(QStringLiteral("Retry attaching diagnostics"));
    retry_->hide();
    auto* retry_row = new QHBoxLayout;
    retry_row->addWidget(retry_);
    retry_row->addStretch(1);
    column->addLayout(retry_row);
    // A retry enters the same function as the first attempt, so both pass the same tests and send
    // the same archive.
    connect(retry_, &QPushButton::clicked, this, &SupportDialog::start_attachment_upload);

    column->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Close"));
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    auto* close_row = new QHBoxLayout;
    close_row->addStretch(1);
    close_row->addWidget(close_);
    column->addLayout(close_row);
    body_->addWidget(done_page_);
    // Shown now, so that the fitting below counts it.
    done_page_->show();
    close_->setFocus();
    refit();
}

// The retry button shows only after a failure that another attempt could cure. Starting a retry
// reports "Uploading" with `failed` false, which hides the button and prevents a second upload
// alongside the first.
void SupportDialog::set_attachment_status(const QString& text, bool busy, bool failed, bool retryable) {
    attachment_status_->setText(text);
    attachment_status_->show();
    retry_->setVisible(failed && retryable);
    retry_->setEnabled(!busy);
    refit();
}

void SupportDialog::start_attachment_upload() {
    // The archive is gone after a successful upload or once the window has closed, so a late call
    // ends here.
    if (closed_ || !submitted_ || !archive_) return;
    // An attachment has to name the message it belongs to. Another attempt would use the same
    // stored reply and fail in the same way, so no retry is offered.
    if (submitted_->message_id.empty()) {
        set_attachment_status(QStringLiteral("The diagnostics archive could not be attached \u2014 the support service "
                                             "did not return a message id for this report."),
                              false, true, false);
        return;
    }
    set_attachment_status(QStringLiteral("Uploading diagnostics archive\u2026"), true, false);
    // The worker receives the archive by value and `archive_` stays filled, which is what makes a
    // retry possible after a failure.
    auto* worker = make_attachment_worker(sources_.endpoint, credential_, submitted_->public_id, submitted_->message_id,
                                          *archive_);
    worker->on_done(this, [this](const AttachmentOutcome& outcome) {
        if (closed_) return;
        if (outcome.attachment) {
            set_attachment_status(QStringLiteral("Diagnostics archive attached (") +
                                      qtext(outcome.attachment->filename) + QStringLiteral(")."),
                                  false, false);
            // The temporary file has served its purpose and is removed now, without waiting for
            // the window to close.
            drop_archive();
            return;
        }
        // Says plainly that the report itself arrived and repeats its reference, so that a failed
        // upload does not lead the user to send the whole report again.
        set_attachment_status(
            QStringLiteral("Could not attach the diagnostics archive: ") + as_sentence(outcome.error) +
                QStringLiteral(" Your report itself was still sent as ") + qtext(submitted_->public_id) +
                QStringLiteral(" \u2014 you can try attaching it again, or write to ") + SUPPORT_CONTACT_EMAIL +
                QStringLiteral(" and mention that reference."),
            false, true);
    });
    start_detached_worker(worker);
}

}  // namespace kelvara::ui
