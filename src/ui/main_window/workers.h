#pragma once
// The main window's operation threads: one QThread subclass per probe or
// network operation, each running one blocking call and ending with exactly
// one completion signal (never an escaping exception), and the progress pump
// that feeds a progress dialog from a long loop on the main thread at a
// bounded cost.
//
// A worker is created on the main thread with the window as its parent; its
// signals are emitted from the worker thread and so reach the window's
// handlers queued, on the main thread. It touches no widget.
#include "core/cmsis_packs.h"
#include "core/flash_error.h"
#include "ui/main_window/session_port.h"

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QProgressDialog;

namespace kelvara::ui {

using ProbeList = std::vector<ProbeInfo>;

// What the target-information read gave: the description (absent on
// failure), the ELF's processor name (empty when unknown) and the error text.
struct TargetInfoOutcome {
    std::optional<std::any> info;
    QString elf_core;
    QString error;
};

// The end of a programming or comparison run: a result or an error.
struct FlashOutcome {
    std::optional<std::any> result;
    std::optional<FlashError> error;
};

struct PackOutcome {
    std::optional<std::vector<PackRef>> installed;
    std::optional<PackError> error;
};

// Registers the completion payloads for queued delivery; idempotent.
void register_worker_types();

// Passes a progress report on only when its whole percent (truncated
// towards zero) differs from the last one passed; the first always passes.
class PercentGate {
public:
    std::optional<int> pass(double percent);

private:
    int last_ = -1;
};

class ProbeScanWorker : public QThread {
    Q_OBJECT
public:
    ProbeScanWorker(SessionPort& session, QObject* parent);

signals:
    // The probes found; empty when the scan failed.
    void found(kelvara::ui::ProbeList probes);

protected:
    void run() override;

private:
    SessionPort& session_;
};

class StopWorker : public QThread {
    Q_OBJECT
public:
    StopWorker(SessionPort& session, int probe_id, QObject* parent);

signals:
    // The teardown ended, whether or not it succeeded.
    void done();

protected:
    void run() override;

private:
    SessionPort& session_;
    int probe_id_;
};

class ResetWorker : public QThread {
    Q_OBJECT
public:
    ResetWorker(SessionPort& session, const QString& source_id, QObject* parent);

signals:
    void done(bool ok, const QString& error);

protected:
    void run() override;

private:
    SessionPort& session_;
    QString source_id_;
};

class TargetInfoWorker : public QThread {
    Q_OBJECT
public:
    // `elf_path` may be empty (no core name then).
    TargetInfoWorker(SessionPort& session, const QString& source_id, const QString& elf_path, QObject* parent);

signals:
    void done(const kelvara::ui::TargetInfoOutcome& outcome);

protected:
    void run() override;

private:
    SessionPort& session_;
    QString source_id_;
    QString elf_path_;
};

class FlashWorker : public QThread {
    Q_OBJECT
public:
    FlashWorker(SessionPort& session, const QString& source_id, const QString& elf_path, std::any options,
                QObject* parent);

signals:
    void progress(int percent, const QString& stage);
    void done(const kelvara::ui::FlashOutcome& outcome);

protected:
    void run() override;

private:
    SessionPort& session_;
    QString source_id_;
    QString elf_path_;
    std::any options_;
};

class CompareWorker : public QThread {
    Q_OBJECT
public:
    // `cancel_flag` is the one the window's worker handle holds, so the close
    // can cancel through the handle as well.
    CompareWorker(SessionPort& session, const QString& source_id, const QString& elf_path,
                  std::shared_ptr<std::atomic<bool>> cancel_flag, QObject* parent);

    // Asks the comparison to stop after the debug transaction in progress;
    // callable from the main thread at any time.
    void cancel() { cancel_->store(true); }

signals:
    void progress(int percent, const QString& stage);
    void done(const kelvara::ui::FlashOutcome& outcome);

protected:
    void run() override;

private:
    SessionPort& session_;
    QString source_id_;
    QString elf_path_;
    std::shared_ptr<std::atomic<bool>> cancel_;
};

class PackInstallWorker : public QThread {
    Q_OBJECT
public:
    using Installer =
        std::function<std::vector<PackRef>(const std::vector<std::string>&, const PackStageCallback&, bool)>;

    PackInstallWorker(QStringList patterns, bool refresh, QObject* parent, Installer installer = install_for_patterns);

signals:
    void stage(const QString& text);
    void done(const kelvara::ui::PackOutcome& outcome);

protected:
    void run() override;

private:
    QStringList patterns_;
    bool refresh_;
    Installer installer_;
};

// Feeds a progress dialog from a loop on the main thread: nothing is shown
// for a loop that ends within SHOW_AFTER_S, and after that the value is
// pushed at most every INTERVAL_S (each push runs a full event-loop pass).
class ProgressPump {
public:
    static constexpr double SHOW_AFTER_S = 0.4;
    static constexpr double INTERVAL_S = 0.15;
    // Monotonic seconds.
    using Clock = std::function<double()>;
    static double monotonic_seconds();

    // `dialog` may be null (the pump then only counts).
    ProgressPump(QProgressDialog* dialog, long long total, const QString& label = {},
                 Clock clock = monotonic_seconds);

    void step(long long count = 1);
    // Shows the total on a dialog that was shown; leaves an unshown one alone.
    void finish();

    long long total() const { return total_; }
    long long done() const { return done_; }
    bool shown() const { return shown_; }

private:
    QPointer<QProgressDialog> dialog_;
    long long total_;
    long long done_ = 0;
    Clock clock_;
    double start_;
    double last_push_;
    bool shown_ = false;
};

}  // namespace kelvara::ui

Q_DECLARE_METATYPE(kelvara::ui::ProbeList)
Q_DECLARE_METATYPE(kelvara::ui::TargetInfoOutcome)
Q_DECLARE_METATYPE(kelvara::ui::FlashOutcome)
Q_DECLARE_METATYPE(kelvara::ui::PackOutcome)
