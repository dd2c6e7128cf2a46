#pragma once
// Help > Check for Updates…: one window in which the whole check lives. It
// shows that the check is running, then the outcome (up to date, update
// available, or failed). The request runs on a worker thread so the modal
// loop keeps the main window painting; the window decides nothing itself
// (core/product/update_check does) and downloads nothing: its two buttons hand the
// release's addresses to the browser. A window closed while its request is
// still out leaves the request's detached worker (ui/common/operation_thread.h) to
// end on its own.
#include "core/product/update_check.h"

#include <QDialog>

#include <optional>
#include <string>

class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kelvara::ui {

class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    enum class State { Checking, UpToDate, UpdateAvailable, Failed, Unavailable };

    // `url` is the release document's address (default: the build's).
    explicit UpdateDialog(QString current_version, QWidget* parent = nullptr,
                          std::string url = update_check::release_document_url());

    // Begins the check; call once, before the modal run. A build that names
    // no release document shows that it cannot check, and starts nothing.
    void start();

    State state() const { return state_; }
    QLabel* message_label() const { return message_; }
    QProgressBar* progress_bar() const { return progress_; }
    QPushButton* download_button() const { return download_; }
    QPushButton* notes_button() const { return notes_; }
    QPushButton* close_button() const { return close_; }
    const std::optional<update_check::UpdateCheckResult>& last_result() const { return result_; }

    // The outcomes, as the worker delivers them (public so that the window can
    // be driven without a network). Every failure is logged where it happens
    // and reaches the window as on_failed() alone: the user is shown one
    // sentence for all.
    void on_succeeded(const update_check::UpdateCheckResult& result);
    void on_failed();

private:
    void set_state(State state);

    QString version_;
    std::string url_;
    State state_ = State::Checking;
    std::optional<update_check::UpdateCheckResult> result_;
    QLabel* message_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QPushButton* notes_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* close_ = nullptr;
    bool started_ = false;
};

}  // namespace kelvara::ui
