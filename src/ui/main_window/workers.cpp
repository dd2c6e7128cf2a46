/*
 * Builds the window's background jobs and paces a progress dialog. Each factory pairs a job lambda
 * with a failure lambda that turns a caught exception into the same outcome type, so a handler
 * receives one kind of value however the run ended. Strings and requests are captured by value,
 * but the session by reference, so it must outlive the worker. ProgressPump stands apart from the
 * workers: its clock starts at construction, step() counts and sometimes pushes, and finish()
 * fills the bar.
 */
#include "ui/main_window/workers.h"

#include "core/elf/info.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"

#include <QProgressDialog>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

namespace kelvara::ui {
namespace {

const log::Logger& workers_logger() {
    // Jobs may get here from several threads at once; C++ initialises a local static exactly once
    // even then.
    static const auto log = log::get_logger("ui.main_window");
    return log;
}

std::string text(const QString& s) { return s.toStdString(); }

// The processor the ELF was built for, empty when it cannot be told.
QString elf_core_name(const QString& elf_path) {
    if (elf_path.isEmpty()) return {};
    // No exception leaves this function. An unreadable ELF therefore costs only the core name, and
    // the target facts that the job has already read are kept.
    try {
        const elf::ElfInfo info = elf::read_elf_info(elf_path.toStdString());
        if (info.build_flags && info.build_flags->cpu) return QString::fromStdString(*info.build_flags->cpu);
    } catch (const std::exception& e) {
        workers_logger().debug(e, "Could not read the ELF's core for the target comparison");
    } catch (...) {
        workers_logger().debug("Could not read the ELF's core for the target comparison: unknown failure");
    }
    return {};
}

// Logs the failure as `prefix` and its text with every cause ("unknown
// failure" for a throw of something that is no exception); returns the text
// a report shows: the exception's own text, or its type name when that is empty.
QString logged_failure_text(std::exception_ptr failure, log::Level level, const std::string& prefix) {
    try {
        // An exception_ptr cannot be inspected directly, so it is thrown again here and sorted by
        // the handlers below.
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& e) {
        workers_logger().log(level, prefix + describe_error_chain(e));
        return QString::fromStdString(exception_text_or_kind(e));
    } catch (...) {
        workers_logger().log(level, prefix + "unknown failure");
        return QStringLiteral("unknown failure");
    }
}

// Logs the failure at ERROR as `prefix` and, for an Error, its problem line,
// else the exception's type and text; returns an Error passed through
// unchanged, or what `wrap` makes of any other failure (null: a throw of
// something that is no exception).
template <typename Error, typename Wrap>
Error logged_error(std::exception_ptr failure, const std::string& prefix, const Wrap& wrap) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const Error& e) {
        // This handler comes first because handlers are tried in order: if Error derives from
        // std::exception, the general one would catch it and wrap an error that is already
        // described.
        workers_logger().error("{}{}", prefix, e.problem);
        return e;
    } catch (const std::exception& e) {
        workers_logger().error("{}{}", prefix, exception_repr(e));
        // The pointer is good only while this handler runs, so `wrap` must build its result from
        // it and not keep it.
        return wrap(&e);
    } catch (...) {
        workers_logger().error("{}unknown failure", prefix);
        return wrap(nullptr);
    }
}

// A programming or comparison run's failure as one described error.
template <typename Result>
typename Worker<TargetOutcome<Result>>::Failure target_failure(std::string prefix, std::string operation) {
    // The strings move into the returned closure because it runs long after this function has
    // returned. `result` stays unset on this path, so a set `error` marks the failure.
    return [prefix = std::move(prefix), operation = std::move(operation)](std::exception_ptr failure) {
        TargetOutcome<Result> outcome;
        outcome.error = logged_error<FlashError>(failure, prefix, [&operation](const std::exception* e) {
            if (e) return describe_failure(*e, {}, operation);
            return describe_failure(std::runtime_error("unknown failure"), {}, operation);
        });
        return outcome;
    };
}

// The job's progress and stop test as the session's target operations take them.
TargetProgress progress_of(OperationThread& thread) {
    // Holds the thread by reference, so the callable must not be kept beyond the job it was made
    // for.
    return [&thread](double percent, const QString& stage) { thread.report_progress(percent, stage); };
}
StopTest stop_test_of(const OperationThread& thread) {
    // Asks the thread anew at each call, so a cancel that arrives in the middle of a run is
    // noticed.
    return [&thread] { return thread.cancel_requested(); };
}

}  // namespace

Worker<ProbeList>* make_probe_scan_worker(SessionPort& session, QObject* parent) {
    return new Worker<ProbeList>(
        QStringLiteral("ProbeScanThread"), [&session](OperationThread&) { return session.list_probes(); },
        [](std::exception_ptr failure) {
            // The returned text is dropped: a failed scan gives the same empty list as a scan that
            // found nothing, and only the log tells them apart.
            logged_failure_text(std::move(failure), log::Level::Warning, "Probe scan failed: ");
            return ProbeList{};
        },
        parent);
}

Worker<bool>* make_stop_worker(SessionPort& session, int probe_id, QObject* parent) {
    return new Worker<bool>(
        QStringLiteral("StopThread"),
        [&session, probe_id](OperationThread&) {
            // A normal return counts as success; a throw is what leads to false.
            session.stop_acquisition(probe_id);
            return true;
        },
        [](std::exception_ptr failure) {
            logged_failure_text(std::move(failure), log::Level::Error, "stop_acquisition failed: ");
            return false;
        },
        parent);
}

Worker<ResetOutcome>* make_reset_worker(SessionPort& session, const QString& source_id, QObject* parent) {
    return new Worker<ResetOutcome>(
        QStringLiteral("ResetThread"),
        [&session, source_id](OperationThread&) {
            session.reset_unattached_target(source_id);
            return ResetOutcome{true, {}};
        },
        [prefix = "Target reset failed on " + text(source_id) + ": "](std::exception_ptr failure) {
            return ResetOutcome{false, logged_failure_text(std::move(failure), log::Level::Error, prefix)};
        },
        parent);
}

Worker<TargetInfoOutcome>* make_target_info_worker(SessionPort& session, const QString& source_id,
                                                   const QString& elf_path, QObject* parent) {
    return new Worker<TargetInfoOutcome>(
        QStringLiteral("TargetInfoThread"),
        [&session, source_id, elf_path](OperationThread&) {
            // If the probe read throws, this outcome is lost and the failure lambda builds a fresh
            // one holding only the error text.
            TargetInfoOutcome outcome;
            outcome.info = session.read_target_info(source_id);
            outcome.elf_core = elf_core_name(elf_path);
            return outcome;
        },
        [prefix = "Reading target information from " + text(source_id) + " failed: "](std::exception_ptr failure) {
            TargetInfoOutcome outcome;
            outcome.error = logged_failure_text(std::move(failure), log::Level::Error, prefix);
            return outcome;
        },
        parent);
}

Worker<FlashOutcome>* make_flash_worker(SessionPort& session, const QString& source_id, const QString& elf_path,
                                        services::FlashRequest request, QObject* parent) {
    return new Worker<FlashOutcome>(
        QStringLiteral("FlashThread"),
        [&session, source_id, elf_path, request = std::move(request)](OperationThread& thread) {
            // The session gets a progress callback but no stop test, unlike the comparison, so
            // this job passes no cancel request on to it.
            return FlashOutcome{session.flash_target(source_id, elf_path, request, progress_of(thread)), {}};
        },
        target_failure<flash::FlashResult>("Flashing " + text(elf_path) + " failed: ", "Programming the target"),
        parent);
}

Worker<CompareOutcome>* make_compare_worker(SessionPort& session, const QString& source_id, const QString& elf_path,
                                            CancelFlag cancel_flag, QObject* parent) {
    return new Worker<CompareOutcome>(
        QStringLiteral("CompareThread"),
        [&session, source_id, elf_path](OperationThread& thread) {
            return CompareOutcome{
                session.compare_target(source_id, elf_path, progress_of(thread), stop_test_of(thread)), {}};
        },
        target_failure<flash::FlashComparison>("Comparing " + text(elf_path) + " failed: ", "Reading the target"), parent,
        std::move(cancel_flag));
}

Worker<PackOutcome>* make_pack_install_worker(QStringList patterns, bool refresh, QObject* parent,
                                              PackInstaller installer) {
    return new Worker<PackOutcome>(
        QStringLiteral("PackInstallThread"),
        [patterns = std::move(patterns), refresh, installer = std::move(installer)](OperationThread& thread) {
            std::vector<std::string> wanted;
            for (const QString& p : patterns) wanted.push_back(p.toStdString());
            const PackStageCallback on_stage = [&thread](const std::string& name) {
                thread.report_stage(QString::fromStdString(name));
            };
            return PackOutcome{installer(wanted, on_stage, refresh), {}};
        },
        [](std::exception_ptr failure) {
            PackOutcome outcome;
            outcome.error = logged_error<PackError>(
                std::move(failure), "Installing CMSIS pack(s) failed: ", [](const std::exception* e) {
                    // Only failures that are not already a PackError are worded here; a PackError
                    // keeps its own problem text.
                    return PackError("The device pack could not be installed",
                                     e ? exception_repr(*e) : std::string("unknown failure"),
                                     "Check the network connection and try again.");
                });
            return outcome;
        },
        parent);
}

PackLookup look_up_packs(const std::vector<std::string>& patterns) {
    PackLookup lookup;
    // Set before the index is opened, so a failure to open it still leaves a folder to show.
    lookup.data_folder = QString::fromStdString(cache_dir());
    // Only PackError is handled here. Anything else leaves the function, and in a lookup worker it
    // reaches the failure lambda, whose outcome has no folder.
    try {
        const OpenedIndex opened = open_index();
        lookup.state = opened.state;
        lookup.data_folder = QString::fromStdString(opened.cache.data_dir.string());
        lookup.device_count = opened.index.size();
        // Passing `opened` lets the search use the index already read. In any other state `packs`
        // stays empty, so check `state` before taking an empty list to mean that nothing matched.
        if (opened.state == IndexState::Ok) lookup.packs = find_packs(patterns, &opened);
    } catch (const PackError& e) {
        lookup.error = e;
    }
    return lookup;
}

Worker<PackLookup>* make_pack_lookup_worker(QStringList patterns, QObject* parent, PackFinder finder) {
    return new Worker<PackLookup>(
        QStringLiteral("PackLookupThread"),
        [patterns = std::move(patterns), finder = std::move(finder)](OperationThread&) {
            std::vector<std::string> wanted;
            for (const QString& p : patterns) wanted.push_back(p.toStdString());
            return finder(wanted);
        },
        [](std::exception_ptr failure) {
            PackLookup lookup;
            lookup.error = logged_error<PackError>(
                std::move(failure), "Looking up CMSIS packs failed: ", [](const std::exception* e) {
                    return PackError("The CMSIS pack index could not be read",
                                     e ? exception_repr(*e) : std::string("unknown failure"));
                });
            return lookup;
        },
        parent);
}

// ---- progress pump ------------------------------------------------------------

double ProgressPump::monotonic_seconds() {
    // The steady clock never jumps when the system time is changed, so differences between two
    // readings can be trusted as durations.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The total is raised to at least 1, because Qt shows a busy indicator instead of a percentage
// when minimum and maximum are both 0.
ProgressPump::ProgressPump(QProgressDialog* dialog, long long total, const QString& label, Clock clock)
    : dialog_(dialog), total_(std::max(1LL, total)), clock_(std::move(clock)) {
    start_ = last_push_ = clock_();
    if (!dialog_) return;
    if (!label.isEmpty()) dialog_->setLabelText(label);
    dialog_->setMaximum(static_cast<int>(std::min<long long>(total_, std::numeric_limits<int>::max())));
}

void ProgressPump::step(long long count) {
    // Counted before any early return, so done() stays exact even when nothing is pushed.
    done_ += count;
    // The QPointer turns null if the dialog is deleted, even between two steps; counting then
    // simply goes on.
    if (!dialog_) return;
    const double now = clock_();
    // With steps at 0.30, 0.45, 0.55 and 0.62 s after the start, the first is too early, the
    // second shows the dialog and pushes, the third comes 0.10 s after that push and is skipped,
    // and the fourth, 0.17 s after it, pushes again.
    if (!shown_) {
        if (now - start_ < SHOW_AFTER_S) return;
        shown_ = true;
        dialog_->show();
    } else if (now - last_push_ < INTERVAL_S) {
        return;
    }
    last_push_ = now;
    // Counts beyond the announced total are held at the total.
    dialog_->setValue(static_cast<int>(std::min(done_, total_)));
}

void ProgressPump::finish() {
    // Ignores the interval, since the last steps may have been skipped and would leave the bar
    // short of its end.
    if (dialog_ && shown_) dialog_->setValue(static_cast<int>(total_));
}

}  // namespace kelvara::ui
