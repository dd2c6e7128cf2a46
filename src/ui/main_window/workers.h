#pragma once
// The main window's operations that block for a second or more, each made a
// Worker (ui/common/operation_thread.h) with its outcome record, and the progress pump
// that feeds a progress dialog from a long loop on the main thread at a
// bounded cost.
//
// Each make_* function returns a thread not yet started, owned by `parent`.
// Every failure is logged once and becomes the outcome; the log lines and
// texts are those the window's handlers and the log panel show.
#include "core/packs/cmsis_packs.h"
#include "core/flash/flash_error.h"
#include "ui/common/operation_thread.h"
#include "ui/main_window/acquisition/session_port.h"

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QProgressDialog;

namespace kelvara::ui {

using ProbeList = std::vector<ProbeInfo>;

// The end of a reset through an idle probe: success, or the failure's text
// (its type name when the text is empty).
struct ResetOutcome {
    bool ok = false;
    QString error;
};

// What the target-information read gave: the facts (absent on failure), the
// ELF's processor name (empty when unknown) and the error text.
struct TargetInfoOutcome {
    std::optional<target::TargetInfo> info;
    QString elf_core;
    QString error;
};

// The end of a programming or comparison run: its result or the error.
template <typename Result>
struct TargetOutcome {
    std::optional<Result> result;
    std::optional<FlashError> error;
};
using FlashOutcome = TargetOutcome<flash::FlashResult>;
using CompareOutcome = TargetOutcome<flash::FlashComparison>;

struct PackOutcome {
    std::optional<std::vector<PackRef>> installed;
    std::optional<PackError> error;
};

// The probes found; an empty list when the scan failed (logged at WARNING).
Worker<ProbeList>* make_probe_scan_worker(SessionPort& session, QObject* parent);
// Detaches the probe; true when the teardown succeeded. Its end is reported
// either way.
Worker<bool>* make_stop_worker(SessionPort& session, int probe_id, QObject* parent);
Worker<ResetOutcome>* make_reset_worker(SessionPort& session, const QString& source_id, QObject* parent);
// `elf_path` may be empty (no core name then); the ELF is read only once the
// probe answered.
Worker<TargetInfoOutcome>* make_target_info_worker(SessionPort& session, const QString& source_id,
                                                   const QString& elf_path, QObject* parent);
// Reports progress once per whole percent.
Worker<FlashOutcome>* make_flash_worker(SessionPort& session, const QString& source_id, const QString& elf_path,
                                        services::FlashRequest request, QObject* parent);
// Reports progress once per whole percent; cancel() (or setting
// `cancel_flag`, the one the window's worker handle holds) asks it to stop
// after the debug transaction in progress, and it then completes with what it
// has, marked cancelled.
Worker<CompareOutcome>* make_compare_worker(SessionPort& session, const QString& source_id, const QString& elf_path,
                                            CancelFlag cancel_flag, QObject* parent);

using PackInstaller =
    std::function<std::vector<PackRef>(const std::vector<std::string>&, const PackStageCallback&, bool)>;
// Reports each stage name as `stage`.
Worker<PackOutcome>* make_pack_install_worker(QStringList patterns, bool refresh, QObject* parent,
                                              PackInstaller installer = install_for_patterns);

// What the local pack index says about a missing device's patterns: the
// index's state, the packs found (looked for only in an "ok" index) and the
// cache's data folder; or the failure of opening the index.
struct PackLookup {
    IndexState state = IndexState::Missing;
    std::vector<PackRef> packs;
    QString data_folder;  // the pack cache folder
    std::size_t device_count = 0;  // devices the index lists
    std::optional<PackError> error;
};
using PackFinder = std::function<PackLookup(const std::vector<std::string>&)>;
// Opens the index once and finds the packs in it.
PackLookup look_up_packs(const std::vector<std::string>& patterns);
// The index is tens of megabytes: it is parsed on this thread, never the UI's.
Worker<PackLookup>* make_pack_lookup_worker(QStringList patterns, QObject* parent, PackFinder finder = look_up_packs);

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
Q_DECLARE_METATYPE(kelvara::ui::ResetOutcome)
Q_DECLARE_METATYPE(kelvara::ui::TargetInfoOutcome)
Q_DECLARE_METATYPE(kelvara::ui::FlashOutcome)
Q_DECLARE_METATYPE(kelvara::ui::CompareOutcome)
Q_DECLARE_METATYPE(kelvara::ui::PackOutcome)
Q_DECLARE_METATYPE(kelvara::ui::PackLookup)
