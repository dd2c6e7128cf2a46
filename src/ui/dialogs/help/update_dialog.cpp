/*
 * Runs one update check and shows its progress and outcome in a single window driven by a small
 * state machine. The constructor builds the fixed widgets and enters Checking; start() then either
 * ends in Unavailable or hands the request to a detached worker. The worker turns every failure it
 * catches into an empty outcome, and the completion handler passes the outcome to on_succeeded()
 * or on_failed(). Both act only while the state is still Checking. All visible changes go through
 * set_state(), which rewrites the title and message and rebuilds the buttons.
 */
#include "ui/dialogs/help/update_dialog.h"

#include "shared/program/log.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/operation_thread.h"
#include "ui/dialogs/help/about.h"
#include "ui/support/update_http.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The check's result; absent when it failed.
using UpdateCheckOutcome = std::optional<kelvara::update_check::UpdateCheckResult>;
// Stands at global scope, outside the namespaces, because the macro specialises a Qt template. It
// registers the outcome type with Qt's meta-type system.
Q_DECLARE_METATYPE(UpdateCheckOutcome)

namespace kelvara::ui {
namespace {

const auto log = kelvara::log::get_logger("ui.dialogs.update");

// For text placed in the rich-text message: "<" becomes "&lt;", so a version or date text is shown
// literally and cannot act as markup.
QString html(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

}  // namespace

UpdateDialog::UpdateDialog(QString current_version, QWidget* parent, std::string url)
    : QDialog(parent), version_(std::move(current_version)), url_(std::move(url)) {
    setObjectName(QStringLiteral("update_dialog"));
    setWindowTitle(QStringLiteral("Check for Updates"));
    setModal(true);
    QWidget* body = install_dialog_chrome(this, {}, false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(12);
    message_ = new QLabel(body);
    message_->setObjectName(QStringLiteral("update_message"));
    message_->setTextFormat(Qt::RichText);
    message_->setWordWrap(true);
    column->addWidget(message_);
    progress_ = new QProgressBar(body);
    progress_->setObjectName(QStringLiteral("update_progress"));
    // An equal minimum and maximum of 0 turns the bar into a busy indicator, as the length of the
    // request is unknown.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    column->addWidget(progress_);
    column->addStretch(1);
    buttons_ = new QDialogButtonBox(body);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons_);
    // Must come last: set_state() uses the message, the progress bar and the button box without
    // null checks, and it also adds the first Close button.
    set_state(State::Checking);
}

void UpdateDialog::start() {
    // A second call does nothing, so one window never runs two checks.
    if (started_) return;
    started_ = true;
    // An address of only spaces counts as none. The window then goes straight from Checking to
    // Unavailable and no worker is created.
    if (QString::fromStdString(url_).trimmed().isEmpty()) {
        log.info("Update check not possible: this build names no release document address");
        set_state(State::Unavailable);
        return;
    }
    // The work function captures copies of the version and address, not `this`, because the worker
    // can still be running after the window is gone.
    auto* worker = new Worker<UpdateCheckOutcome>(
        QStringLiteral("update_check_worker"),
        [version = version_.toStdString(), url = url_](OperationThread&) -> UpdateCheckOutcome {
            return update_check::check_for_updates(version, http_release_getter(), url);
        },
        [](std::exception_ptr failure) -> UpdateCheckOutcome {
            // Rethrowing is how the exception's type is recovered from the pointer. An
            // UpdateCheckError is an expected failure and is logged as a warning, other standard
            // exceptions as errors; the window is told the same either way.
            try {
                std::rethrow_exception(std::move(failure));
            } catch (const update_check::UpdateCheckError& e) {
                log.warning(e, "Update check failed");
            } catch (const std::exception& e) {
                log.error(e, "Update check raised unexpectedly");
            }
            return std::nullopt;
        },
        nullptr);
    // Connected before the worker starts, so even a check that ends at once finds its handler.
    worker->on_done(this, [this](const UpdateCheckOutcome& outcome) {
        if (outcome) return on_succeeded(*outcome);
        on_failed();
    });
    start_detached_worker(worker);
}

void UpdateDialog::on_succeeded(const update_check::UpdateCheckResult& result) {
    // Drops an outcome that arrives once the window has already settled on one.
    if (state_ != State::Checking) return;
    // Stored before the state changes, because set_state() reads `result_` for the UpdateAvailable
    // message.
    result_ = result;
    set_state(result.update_available() ? State::UpdateAvailable : State::UpToDate);
}

void UpdateDialog::on_failed() {
    if (state_ != State::Checking) return;
    set_state(State::Failed);
}

// Callers must set `result_` before asking for UpdateAvailable; the other states do not read it.
void UpdateDialog::set_state(State state) {
    state_ = state;
    const QString app = QString::fromLatin1(APP_NAME);
    QString title;
    QString message;
    switch (state) {
    case State::Checking:
        title = QStringLiteral("Check for Updates");
        message = QStringLiteral("Checking for updates\u2026");
        break;
    case State::UpToDate:
        title = QStringLiteral("You're up to date");
        message = app + QStringLiteral(" ") + version_.toHtmlEscaped() +
                  QStringLiteral(" is currently the latest version.");
        break;
    case State::UpdateAvailable: {
        const auto& release = result_->release;
        title = QStringLiteral("Update Available");
        message = QStringLiteral("A new version of ") + app + QStringLiteral(" is available.<br>") +
                  QStringLiteral("<b>Version ") + html(release.latest_version.text()) + QStringLiteral("</b><br>") +
                  QStringLiteral("You are currently running ") + html(result_->current_version.text()) +
                  QStringLiteral(".<br>") + QStringLiteral("Released: ") + html(release.release_date_text());
        break;
    }
    case State::Failed:
        title = QStringLiteral("Unable to check for updates");
        message = app + QStringLiteral(" couldn't connect to the update service.<br><br>Please try again later.");
        break;
    // Kept apart from Failed because trying again later cannot help: the missing address belongs
    // to the build.
    case State::Unavailable:
        title = QStringLiteral("Unable to check for updates");
        message = QStringLiteral("This build of ") + app +
                  QStringLiteral(" names no update service, so it cannot check for updates.");
        break;
    }
    setWindowTitle(title);
    message_->setText(message);
    progress_->setVisible(state == State::Checking);

    // clear() deletes the buttons, so the pointers to them are reset here and `close_` is assigned
    // anew below. A button pointer obtained from the window earlier is invalid after any state
    // change.
    buttons_->clear();
    notes_ = nullptr;
    download_ = nullptr;
    if (state == State::UpdateAvailable) {
        notes_ = buttons_->addButton(QStringLiteral("View Release Notes"), QDialogButtonBox::ActionRole);
        notes_->setObjectName(QStringLiteral("release_notes_button"));
        notes_->setAutoDefault(false);
        // Reads `result_` at the time of the click. This button exists only in UpdateAvailable,
        // where a result is present.
        connect(notes_, &QPushButton::clicked, this,
                [this] { open_url(QString::fromStdString(result_->release.release_notes_url), this); });
        // The box's accepted signal is not connected, so despite its accept role this button opens
        // the page and leaves the window open.
        download_ = buttons_->addButton(QStringLiteral("Download Update"), QDialogButtonBox::AcceptRole);
        download_->setObjectName(QStringLiteral("download_button"));
        connect(download_, &QPushButton::clicked, this,
                [this] { open_url(QString::fromStdString(result_->release.release_url), this); });
    }
    close_ = buttons_->addButton(QDialogButtonBox::Close);
    // Enter presses Download when there is an update and Close in every other state. Close gives
    // up auto-default beside Download, so it does not take over as default when it gets the focus.
    QPushButton* preferred = download_ ? download_ : close_;
    close_->setAutoDefault(!download_);
    preferred->setAutoDefault(true);
    preferred->setDefault(true);
    // Comes after the text, bar and buttons are settled, since their height differs from state to
    // state.
    fix_dialog_size(this, 400);
}

}  // namespace kelvara::ui
