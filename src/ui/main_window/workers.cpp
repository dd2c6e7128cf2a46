#include "ui/main_window/workers.h"

#include "core/elf/info.h"
#include "shared/log.h"

#include <QProgressDialog>

#include <algorithm>
#include <chrono>
#include <limits>
#include <cmath>
#include <mutex>

namespace kelvara::ui {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("ui.main_window");
    return log;
}

std::string text(const QString& s) { return s.toStdString(); }

// The processor the ELF was built for, empty when it cannot be told.
QString elf_core_name(const QString& elf_path) {
    if (elf_path.isEmpty()) return {};
    try {
        const elf::ElfInfo info = elf::read_elf_info(elf_path.toStdString());
        if (info.build_flags && info.build_flags->cpu) return QString::fromStdString(*info.build_flags->cpu);
    } catch (const std::exception& e) {
        logger().debug("Could not read the ELF's core for the target comparison: {}", e.what());
    } catch (...) {
        logger().debug("Could not read the ELF's core for the target comparison: unknown failure");
    }
    return {};
}

// Runs a programming-style call and turns every ending into one outcome.
template <typename Call>
FlashOutcome run_target_operation(const Call& call, const std::string& log_prefix, const std::string& operation) {
    FlashOutcome outcome;
    try {
        outcome.result = call();
    } catch (const FlashError& e) {
        logger().error("{}{}", log_prefix, e.problem);
        outcome.error = e;
    } catch (const std::exception& e) {
        logger().error("{}{}", log_prefix, exception_repr(e));
        outcome.error = describe_failure(e, {}, operation);
    } catch (...) {
        logger().error("{}unknown failure", log_prefix);
        outcome.error = describe_failure(std::runtime_error("unknown failure"), {}, operation);
    }
    return outcome;
}

}  // namespace

void register_worker_types() {
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<ProbeList>();
        qRegisterMetaType<TargetInfoOutcome>();
        qRegisterMetaType<FlashOutcome>();
        qRegisterMetaType<PackOutcome>();
    });
}

std::optional<int> PercentGate::pass(double percent) {
    const int whole = static_cast<int>(std::trunc(percent));
    if (whole == last_) return std::nullopt;
    last_ = whole;
    return whole;
}

// ---- probe scan -------------------------------------------------------------

ProbeScanWorker::ProbeScanWorker(SessionPort& session, QObject* parent) : QThread(parent), session_(session) {
    register_worker_types();
    setObjectName(QStringLiteral("ProbeScanThread"));
}

void ProbeScanWorker::run() {
    ProbeList probes;
    try {
        probes = session_.list_probes();
    } catch (const std::exception& e) {
        logger().warning("Probe scan failed: {}", e.what());
        probes.clear();
    } catch (...) {
        logger().warning("Probe scan failed: unknown failure");
        probes.clear();
    }
    emit found(probes);
}

// ---- stop -----------------------------------------------------------------

StopWorker::StopWorker(SessionPort& session, int probe_id, QObject* parent)
    : QThread(parent), session_(session), probe_id_(probe_id) {
    register_worker_types();
    setObjectName(QStringLiteral("StopThread"));
}

void StopWorker::run() {
    try {
        session_.stop_acquisition(probe_id_);
    } catch (const std::exception& e) {
        logger().error("stop_acquisition failed: {}", e.what());
    } catch (...) {
        logger().error("stop_acquisition failed: unknown failure");
    }
    emit done();
}

// ---- reset ------------------------------------------------------------------

ResetWorker::ResetWorker(SessionPort& session, const QString& source_id, QObject* parent)
    : QThread(parent), session_(session), source_id_(source_id) {
    register_worker_types();
    setObjectName(QStringLiteral("ResetThread"));
}

void ResetWorker::run() {
    bool ok = false;
    QString error;
    try {
        session_.reset_unattached_target(source_id_);
        ok = true;
    } catch (const std::exception& e) {
        logger().error("Target reset failed on {}: {}", text(source_id_), e.what());
        error = QString::fromStdString(exception_text_or_kind(e));
    } catch (...) {
        logger().error("Target reset failed on {}: unknown failure", text(source_id_));
        error = QStringLiteral("unknown failure");
    }
    emit done(ok, error);
}

// ---- target information -------------------------------------------------------

TargetInfoWorker::TargetInfoWorker(SessionPort& session, const QString& source_id, const QString& elf_path,
                                   QObject* parent)
    : QThread(parent), session_(session), source_id_(source_id), elf_path_(elf_path) {
    register_worker_types();
    setObjectName(QStringLiteral("TargetInfoThread"));
}

void TargetInfoWorker::run() {
    TargetInfoOutcome outcome;
    try {
        outcome.info = session_.read_target_info(source_id_);
    } catch (const std::exception& e) {
        logger().error("Reading target information from {} failed: {}", text(source_id_), e.what());
        outcome.error = QString::fromStdString(exception_text_or_kind(e));
    } catch (...) {
        logger().error("Reading target information from {} failed: unknown failure", text(source_id_));
        outcome.error = QStringLiteral("unknown failure");
    }
    // The ELF is read only once the probe answered.
    if (outcome.info) outcome.elf_core = elf_core_name(elf_path_);
    emit done(outcome);
}

// ---- flash and compare ----------------------------------------------------------

FlashWorker::FlashWorker(SessionPort& session, const QString& source_id, const QString& elf_path, std::any options,
                         QObject* parent)
    : QThread(parent), session_(session), source_id_(source_id), elf_path_(elf_path), options_(std::move(options)) {
    register_worker_types();
    setObjectName(QStringLiteral("FlashThread"));
}

void FlashWorker::run() {
    PercentGate gate;
    const TargetProgress progress_cb = [this, &gate](double percent, const QString& stage) {
        if (const auto whole = gate.pass(percent)) emit progress(*whole, stage);
    };
    const FlashOutcome outcome = run_target_operation(
        [&] { return session_.flash_target(source_id_, elf_path_, options_, progress_cb); },
        "Flashing " + text(elf_path_) + " failed: ", "Programming the target");
    emit done(outcome);
}

CompareWorker::CompareWorker(SessionPort& session, const QString& source_id, const QString& elf_path,
                             std::shared_ptr<std::atomic<bool>> cancel_flag, QObject* parent)
    : QThread(parent),
      session_(session),
      source_id_(source_id),
      elf_path_(elf_path),
      cancel_(cancel_flag ? std::move(cancel_flag) : std::make_shared<std::atomic<bool>>(false)) {
    register_worker_types();
    setObjectName(QStringLiteral("CompareThread"));
}

void CompareWorker::run() {
    PercentGate gate;
    const TargetProgress progress_cb = [this, &gate](double percent, const QString& stage) {
        if (const auto whole = gate.pass(percent)) emit progress(*whole, stage);
    };
    const auto flag = cancel_;
    const StopTest stop_requested = [flag] { return flag->load(); };
    const FlashOutcome outcome = run_target_operation(
        [&] { return session_.compare_target(source_id_, elf_path_, progress_cb, stop_requested); },
        "Comparing " + text(elf_path_) + " failed: ", "Reading the target");
    emit done(outcome);
}

// ---- pack installation ----------------------------------------------------------

PackInstallWorker::PackInstallWorker(QStringList patterns, bool refresh, QObject* parent, Installer installer)
    : QThread(parent), patterns_(std::move(patterns)), refresh_(refresh), installer_(std::move(installer)) {
    register_worker_types();
    setObjectName(QStringLiteral("PackInstallThread"));
}

void PackInstallWorker::run() {
    PackOutcome outcome;
    std::vector<std::string> patterns;
    for (const QString& p : patterns_) patterns.push_back(p.toStdString());
    const PackStageCallback on_stage = [this](const std::string& name) { emit stage(QString::fromStdString(name)); };
    const char* prefix = "Installing CMSIS pack(s) failed: ";
    try {
        outcome.installed = installer_(patterns, on_stage, refresh_);
    } catch (const PackError& e) {
        logger().error("{}{}", prefix, e.problem);
        outcome.error = e;
    } catch (const std::exception& e) {
        logger().error("{}{}", prefix, exception_repr(e));
        outcome.error = PackError("The device pack could not be installed", exception_repr(e),
                                  "Check the network connection and try again.");
    } catch (...) {
        logger().error("{}unknown failure", prefix);
        outcome.error = PackError("The device pack could not be installed", "unknown failure",
                                  "Check the network connection and try again.");
    }
    emit done(outcome);
}

// ---- progress pump ------------------------------------------------------------

double ProgressPump::monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressPump::ProgressPump(QProgressDialog* dialog, long long total, const QString& label, Clock clock)
    : dialog_(dialog), total_(std::max(1LL, total)), clock_(std::move(clock)) {
    start_ = last_push_ = clock_();
    if (!dialog_) return;
    if (!label.isEmpty()) dialog_->setLabelText(label);
    dialog_->setMaximum(static_cast<int>(std::min<long long>(total_, std::numeric_limits<int>::max())));
}

void ProgressPump::step(long long count) {
    done_ += count;
    if (!dialog_) return;
    const double now = clock_();
    if (!shown_) {
        if (now - start_ < SHOW_AFTER_S) return;
        shown_ = true;
        dialog_->show();
    } else if (now - last_push_ < INTERVAL_S) {
        return;
    }
    last_push_ = now;
    dialog_->setValue(static_cast<int>(std::min(done_, total_)));
}

void ProgressPump::finish() {
    if (dialog_ && shown_) dialog_->setValue(static_cast<int>(total_));
}

}  // namespace kelvara::ui
