// The Report a Problem window of a build without a support service: the
// report and its diagnostics archive are saved as files for the user to send
// another way.
#include "ui/dialogs/help/support.h"

#include "shared/program/log.h"
#include "ui/common/modal_seams.h"
#include "ui/common/text_convert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>

#include <chrono>

namespace kelvara::ui {
namespace {

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid for every caller in this file.
const log::Logger& save_logger() {
    static const log::Logger instance = log::get_logger("ui.dialogs.support");
    return instance;
}

// "kelvara-report-YYYYMMDDTHHMMSSZ.txt", the archive's time stamp form.
QString report_file_name() {
    // The shared archive naming supplies the time stamp. Its ".zip" ending is four characters,
    // hence chop(4), and the endsWith() test keeps a name without that ending from losing part of
    // its stamp.
    QString name = qtext(diagnostics::archive_filename("kelvara-report", std::chrono::system_clock::now()));
    if (name.endsWith(QStringLiteral(".zip"))) name.chop(4);
    return name + QStringLiteral(".txt");
}

}  // namespace

// Reads the whole archive into memory and writes it in one call. Failures come back as text
// instead of exceptions, so callers test for an empty string to know that the copy succeeded.
QString copy_archive_file(const diagnostics::DiagnosticsArchive& archive, const QString& path) {
    QString failure;
    QFile source(QString::fromStdString(archive.path.string()));
    QFile target(path);
    // The source is opened first because opening the target truncates it: an archive that cannot
    // be opened leaves an existing file at `path` untouched.
    if (!source.open(QIODevice::ReadOnly)) {
        failure = source.errorString();
    } else if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failure = target.errorString();
    } else {
        const QByteArray bytes = source.readAll();
        // readAll() returns only bytes, so a failed read shows up in error() alone. The flush() in
        // the write check matters too: close() ignores flush errors, so without it a full disk
        // could pass as a complete copy.
        if (source.error() != QFileDevice::NoError) failure = source.errorString();
        else if (target.write(bytes) != bytes.size() || !target.flush()) failure = target.errorString();
        target.close();
        // Runs after close() and only in the branch where the target was opened, so a file that
        // could not be opened for writing is never deleted.
        if (!failure.isEmpty()) target.remove();
    }
    return failure;
}

// Adapts a form that is already built: `submit_` and `attach_` must exist, and `column` must hold
// at least one item, before this is called.
void SupportDialog::build_save_row(QVBoxLayout* column, QHBoxLayout* buttons) {
    // Nothing is sent, so nothing is attached: the archive is saved beside
    // the report instead.
    submit_->hide();
    // Hiding alone would leave the button enabled and the default, so both are cleared to keep
    // Enter from pressing it.
    submit_->setEnabled(false);
    submit_->setDefault(false);
    attach_->hide();
    // Rich text because show_saved() joins its lines with a <br> tag, which is also why paths are
    // escaped there.
    save_status_ = wrapped_label({}, Qt::RichText);
    save_status_->setObjectName(QStringLiteral("save_status"));
    save_status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    save_status_->hide();
    // Goes in just before the column's last item: with five items it is inserted at index 4 and
    // the fifth moves down.
    column->insertWidget(column->count() - 1, save_status_);
    save_archive_ = new QPushButton(QStringLiteral("Save Archive\u2026"));
    save_archive_->setToolTip(QStringLiteral("Save the diagnostics archive as a ZIP file"));
    save_report_ = new QPushButton(QStringLiteral("Save Report\u2026"));
    save_report_->setToolTip(QStringLiteral("Save the report and its diagnostic fields as a text file"));
    save_report_->setAutoDefault(true);
    buttons->addWidget(save_archive_);
    buttons->addWidget(save_report_);
    connect(save_archive_, &QPushButton::clicked, this, &SupportDialog::on_save_archive);
    connect(save_report_, &QPushButton::clicked, this, &SupportDialog::on_save_report);
}

// Subject and description are trimmed just as on_save_report() trims them for its check, so the
// text that passed the rules is the text written. The diagnostic rows come from `preview_rows_`,
// one "label: value" line each.
QString SupportDialog::report_text() const {
    QString text = QStringLiteral("Kelvara problem report\n\nType: ") + type_->currentText() +
                   QStringLiteral("\nSubject: ") + subject_->text().trimmed() + QStringLiteral("\n\nDescription:\n") +
                   description_->toPlainText().trimmed() + QStringLiteral("\n\nDiagnostic information:\n");
    for (const auto& [label, value] : preview_rows_.rows())
        text += qtext(label) + QStringLiteral(": ") + qtext(value) + QLatin1Char('\n');
    return text;
}

void SupportDialog::on_save_report() {
    if (closed_ || face_ != Face::Form) return;
    // Only the subject and body are filled in, as input for form_problem(); these arguments are
    // not sent anywhere.
    support::SubmitRequestArgs args;
    args.subject = subject_->text().trimmed().toStdString();
    args.body = description_->toPlainText().trimmed().toStdString();
    if (const QString problem = form_problem(args); !problem.isEmpty()) {
        show_error(problem);
        return;
    }
    const QString path = choose_save_file(this, QStringLiteral("Save Report"), report_file_name(),
                                          QStringLiteral("Text files (*.txt)"));
    // An empty path means the file dialog was cancelled, which is not an error, so the window
    // stays as it was.
    if (path.isEmpty()) return;
    // QSaveFile writes to a temporary file and puts it in place only on commit(). If opening,
    // writing or committing fails, a file already at `path` keeps its old content.
    QSaveFile file(path);
    const QByteArray bytes = report_text().toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        save_logger().warning("Could not save the report: {}", file.errorString().toStdString());
        show_error(QStringLiteral("Could not save the report: ") + file.errorString());
        return;
    }
    show_saved(QStringLiteral("Report"), path);
}

// Unlike saving the report, this does not apply the form rules, so the archive can be saved while
// the subject and description are still empty.
void SupportDialog::on_save_archive() {
    if (closed_ || face_ != Face::Form) return;
    // The archive may not have been built yet. Afterwards `archive_` tells whether there is one,
    // and `archive_error_` supplies the reason if not.
    ensure_archive_built();
    if (!archive_) {
        show_error(QStringLiteral("Could not prepare the diagnostics archive: ") +
                   qtext(archive_error_.value_or("unknown failure")));
        return;
    }
    const QString path = choose_save_file(this, QStringLiteral("Save Diagnostics Archive"),
                                          qtext(archive_->filename), QStringLiteral("ZIP archives (*.zip)"));
    if (path.isEmpty()) return;
    // The archive is copied, not moved, so the window still holds it and it can be saved again
    // elsewhere.
    if (const QString failure = copy_archive_file(*archive_, path); !failure.isEmpty()) {
        save_logger().warning("Could not save the diagnostics archive: {}", failure.toStdString());
        show_error(QStringLiteral("Could not save the diagnostics archive: ") + failure);
        return;
    }
    show_saved(QStringLiteral("Diagnostics archive"), path);
}

// Successive saves add up: after the report and then the archive, the label shows two lines, the
// report's first. `what` goes into rich text unescaped, so it must be plain fixed wording, as both
// callers pass.
void SupportDialog::show_saved(const QString& what, const QString& path) {
    error_->hide();
    save_logger().info("{} saved", what.toStdString());
    const QString line = what + QStringLiteral(" saved to ") + path.toHtmlEscaped() + QStringLiteral(".");
    save_status_->setText(save_status_->text().isEmpty() ? line : save_status_->text() + QStringLiteral("<br>") + line);
    save_status_->show();
    // Nothing is left to cancel once something was saved.
    cancel_->setText(QStringLiteral("Close"));
    // The status label has just appeared or grown by a line, so the window's size is worked out
    // again.
    refit();
}

}  // namespace kelvara::ui
