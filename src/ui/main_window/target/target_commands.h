#pragma once
// The window's commands that reach the target through the debug probe: Reset
// Target, Target Information, Flash Target and Compare Flash with ELF. Each
// is enabled only when the probe can serve it, refuses with a box saying
// what is missing, runs its blocking work on an operation thread while the
// probe controls are locked, and shows its outcome in the status bar for
// five seconds and in a box or its own report window.
#include "core/flash/flash_plan.h"
#include "ui/main_window/acquisition/session_port.h"
#include "ui/main_window/operation_workers.h"
#include "ui/main_window/workers.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QMainWindow;
class QProgressDialog;
class QWidget;

namespace kelvara::ui {

class AcquisitionControl;
class ActionRegistry;

// The choices a flash is run with: the device's target type (lower case,
// empty to identify the part) and the options.
struct FlashChoice {
    std::string target_type;
    bool verify = true;
    bool reset_after = true;
    std::string chip_erase;  // "chip" or empty (only the sectors written)

    bool operator==(const FlashChoice&) const = default;
};

struct TargetCommandsContext {
    SessionPort* session = nullptr;
    QMainWindow* window = nullptr;  // dialog parent and status bar
    ActionRegistry* actions = nullptr;
    WorkerHandles* workers = nullptr;
    AcquisitionControl* acquisition = nullptr;
    QComboBox* picker = nullptr;
    // The loaded ELF's path; empty when none.
    std::function<QString()> elf_path;
};

class TargetCommands : public QObject {
    Q_OBJECT
public:
    static constexpr int STATUS_MS = 5000;
    // The width of the pack download window's label.
    static constexpr int PACK_DIALOG_WIDTH = 420;

    TargetCommands(TargetCommandsContext context, QObject* parent = nullptr);
    ~TargetCommands() override;

    // Asks for the flash choices before the probe is touched; absent when
    // the user cancels. Gets the plan, the device targets and the last choices.
    using FlashChooser = std::function<std::optional<FlashChoice>(
        const flash::FlashPlan& plan, const std::vector<std::string>& targets, const FlashChoice& last)>;
    void set_flash_chooser(FlashChooser chooser) { choose_flash_ = std::move(chooser); }

    // How a missing device pack is looked up, installed and whether packs
    // can be installed at all (by default the pack module's own).
    struct PackSeams {
        PackFinder find = look_up_packs;
        PackInstaller install = install_for_patterns;
        std::function<bool()> available = packs_available;
    };
    void set_pack_seams(PackSeams seams) { packs_ = std::move(seams); }

    // ---- enabling -----------------------------------------------------------
    // True while a stop, reset, target-information, flash or compare thread runs.
    bool probe_busy() const;
    bool can_reset_target() const;
    bool can_read_target_info() const;
    bool can_flash_target() const;
    bool can_compare_flash() const;
    // Re-evaluates the four commands' enabling and tips.
    void sync_actions();

    // ---- commands -----------------------------------------------------------
    void on_reset_target();
    void on_target_info();
    void on_flash_target();
    void on_compare_flash();
    // Asks a running comparison to stop; the controls stay locked until it ends.
    void on_compare_cancelled();

    // Where every reset outcome lands: the bus's "target_reset" during a run
    // and the end of a reset through the idle probe (probe id -1).
    void on_target_reset(int probe_id, bool ok, const QString& error);

    QProgressDialog* flash_progress() const { return flash_dialog_; }
    QProgressDialog* compare_progress() const { return compare_dialog_; }
    QProgressDialog* pack_progress() const { return pack_dialog_; }
    // True while a pack lookup or installation runs.
    bool pack_busy() const;

    // Binds the commands this part carries out to their entries.
    void attach_commands(ActionRegistry& actions);

private:
    bool running() const;
    bool specific_probe_selected() const;
    bool elf_on_disk() const;
    bool refused(const QString& needs_probe, const QString& while_running, const QString& no_image = {});
    QString source() const;
    void lock_controls();
    void release_controls();
    void start_standalone_reset();
    void on_target_info_read(const TargetInfoOutcome& outcome);
    void start_flash(const QString& source_id, const FlashChoice& choice);
    void on_flash_done(const FlashOutcome& outcome);
    // A failed flash that lacks its device pack: look the pack up, offer it,
    // install it and flash again with the same choices. True when the offer
    // takes the failure (nothing else is to be shown now).
    bool offer_pack_install(const FlashError& error);
    void on_pack_lookup(const FlashError& error, const PackLookup& lookup);
    void start_pack_install(const QStringList& patterns, const QString& device, const QString& pack_name,
                            bool refresh);
    void on_pack_stage(const QString& stage);
    void on_pack_installed(const PackOutcome& outcome);
    void start_compare(const QString& source_id);
    void on_compare_done(const CompareOutcome& outcome);
    void close_compare_dialog();
    void on_progress(QProgressDialog* dialog, int percent, const QString& stage);
    QProgressDialog* make_progress(const QString& title, bool cancellable);
    void show_flash_error(const FlashError& error, const QString& title = QStringLiteral("Flash Target"));
    void message(int icon, const QString& title, const QString& text, const QString& informative = {});
    void status(const QString& text, int timeout_ms = STATUS_MS);
    void sync_tip(const char* id, bool enabled, const QString& tip);

    TargetCommandsContext ctx_;
    FlashChooser choose_flash_;
    QPointer<QProgressDialog> flash_dialog_;
    QPointer<QProgressDialog> compare_dialog_;
    QPointer<QProgressDialog> pack_dialog_;
    PackSeams packs_;
    // The flash whose outcome is not settled yet (from its start until it
    // succeeds, or its pack offer is declined, fails or resumes it): run
    // again with the same probe and choices once its device pack is in.
    struct PendingFlash {
        QString source;
        FlashChoice choice;
    };
    std::optional<PendingFlash> pending_flash_;
    QMetaObject::Connection compare_cancel_;
    // The probe whose target was programmed without a reset and not reset
    // since (empty: none), and the probe of the comparison under way.
    QString not_reset_since_flash_;
    QString compare_source_;
};

// The Flash Target window, seeded with the last choices; absent when the
// user cancels.
std::optional<FlashChoice> ask_flash_choice(QWidget* parent, const flash::FlashPlan& plan,
                                            const std::vector<std::string>& targets, const FlashChoice& last);

}  // namespace kelvara::ui
