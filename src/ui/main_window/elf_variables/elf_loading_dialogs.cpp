// The questions and message boxes of the ELF handling, ELF Information and
// the Load Recent submenu.
#include "ui/main_window/elf_variables/elf_loading.h"

#include "core/variables/channel_registry.h"
#include "shared/program/config.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "ui/chrome/recent_menu.h"
#include "ui/common/modal_seams.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMenu>
#include "ui/dialogs/common/themed_message_box.h"
#include <QPushButton>

namespace kelvara::ui {
namespace {

// The static local puts off get_logger until the first message is logged, and later calls reuse
// the same logger.
const auto& elf_loading_dialogs_logger() {
    static const auto log = kelvara::log::get_logger("ui.main_window");
    return log;
}

// Limits how tall a question can grow: names past this count are summed up in one closing line.
constexpr int PREVIEW_NAMES = 12;

}  // namespace

// Builds the bullet list for the two confirm questions. Twelve names give twelve bullets and no
// closing line; 15 names give twelve bullets and "… and 3 more". An empty list gives an empty
// string.
QString preview_list(const QStringList& names) {
    QStringList lines;
    for (qsizetype i = 0; i < names.size() && i < PREVIEW_NAMES; ++i) lines.push_back(QStringLiteral("  • ") + names[i]);
    if (names.size() > PREVIEW_NAMES) {
        lines.push_back(QStringLiteral("  … and %1 more").arg(names.size() - PREVIEW_NAMES));
    }
    return lines.join(QLatin1Char('\n'));
}

// Gives the file's modification time in seconds with the milliseconds as a fraction, so 1500 ms
// becomes 1.5. A missing file or an invalid stamp gives nullopt instead of a number. on_elf_info
// tests the result for exact equality with the stored time, so both sides have to use the same
// unit and rounding.
std::optional<double> safe_mtime(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    const QDateTime stamp = info.lastModified();
    if (!stamp.isValid()) return std::nullopt;
    return stamp.toMSecsSinceEpoch() / 1000.0;
}

// The cast is unchecked, so icon has to hold a QMessageBox::Icon value. The call returns once the
// box has been run through modal_hooks, and the button is not reported back.
void ElfLoading::show_box(int icon, const QString& title, const QString& text) {
    ThemedMessageBox box(static_cast<QMessageBox::Icon>(icon), title, text, QMessageBox::Ok, host_.dialog_parent());
    modal_hooks().run_dialog(box);
}

bool ElfLoading::confirm_address_update(const QStringList& names) {
    // The count is the full number of names even where the preview is cut short. The preview is
    // inserted last, so a percent sign inside a symbol name is not taken for a place marker.
    const QString text =
        QStringLiteral("%1 variable(s) have a different address in the loaded ELF than when this workspace was saved:"
                       "\n\n%2\n\nUpdate to the addresses from the ELF?")
            .arg(names.size())
            .arg(preview_list(names));
    ThemedMessageBox box(QMessageBox::Question, QStringLiteral("ELF addresses changed"), text,
                    QMessageBox::Yes | QMessageBox::No, host_.dialog_parent());
    // Return adopts the new addresses, while Escape or closing the window counts as No.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    modal_hooks().run_dialog(box);
    // Closing the box keeps the old addresses: only a click on Yes adopts.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

// Returns true when Remove is chosen. Keep is both the default and the escape button, so Return,
// Escape and closing the window all leave the variables in place.
bool ElfLoading::confirm_remove_missing(const QStringList& names) {
    const QString text = QStringLiteral(
                             "%1 variable(s) no longer exist in the reloaded ELF:\n\n%2\n\nThey can no longer be "
                             "acquired. Remove them, or keep them (they stay listed but are marked unavailable)?")
                             .arg(names.size())
                             .arg(preview_list(names));
    ThemedMessageBox box(QMessageBox::Warning, QStringLiteral("Variables no longer in ELF"), text, QMessageBox::NoButton,
                    host_.dialog_parent());
    QPushButton* remove = box.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(QStringLiteral("Keep"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    modal_hooks().run_dialog(box);
    // Buttons added with their own text have no StandardButton value, so the answer is found by
    // comparing button pointers.
    return box.clickedButton() == remove;
}

// Asks how to go on when traced variables and the ELF disagree. Adopt is offered just when
// elf_exists is true, since there are no addresses to adopt from a file that is gone. Anything but
// a click on one of the two address buttons ends as Cancel.
MismatchAnswer ElfLoading::prompt_address_mismatch(int stale, int without_address, bool elf_exists) {
    QString text = QStringLiteral("%1 traced variable(s) no longer match the loaded ELF — their address moved or they "
                                  "were removed")
                       .arg(stale);
    // With stale 3 and without_address 2 the sentence reads "3 traced variable(s) … (2 more have
    // no usable address …)"; with 0 the bracket is left out. The next piece starts with the full
    // stop, so the sentence closes properly either way.
    if (without_address > 0) {
        text += QStringLiteral(" (%1 more have no usable address and will be skipped)").arg(without_address);
    }
    text += QStringLiteral(
        ".\n\nIf you reflashed the target, adopt the ELF's new addresses.\nIf you recompiled but have NOT flashed yet, "
        "keep the current addresses so acquisition matches the running firmware.");
    ThemedMessageBox box(QMessageBox::Warning, QStringLiteral("Variables out of date"), text, QMessageBox::NoButton,
                    host_.dialog_parent());
    QPushButton* keep = box.addButton(QStringLiteral("Use current addresses"), QMessageBox::AcceptRole);
    QPushButton* adopt =
        elf_exists ? box.addButton(QStringLiteral("Adopt ELF addresses"), QMessageBox::DestructiveRole) : nullptr;
    // QMessageBox takes its Cancel button for Escape when no escape button is set, so closing the
    // box falls through to the last return.
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(keep);
    modal_hooks().run_dialog(box);
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked && clicked == keep) return MismatchAnswer::Keep;
    // adopt is null when the ELF is gone, and clicked can be null as well. Without the null tests
    // two null pointers would compare equal and be read as Adopt.
    if (clicked && adopt && clicked == adopt) return MismatchAnswer::Adopt;
    return MismatchAnswer::Cancel;
}

// Settles the two cases that need no reading first, then reads the file, sums up its symbols
// together with the registry's variables and hands the result to the host for display. Each
// failure ends in a message box, and the host is not called.
void ElfLoading::on_elf_info() {
    const QString title = QStringLiteral("ELF Information");
    if (elf_path_.isEmpty()) {
        show_box(QMessageBox::Information, title, QStringLiteral("No ELF is loaded."));
        return;
    }
    if (!QFileInfo::exists(elf_path_)) {
        show_box(QMessageBox::Critical, title, QStringLiteral("ELF file no longer exists:\n%1").arg(elf_path_));
        return;
    }
    elf::ElfInfo info;
    // Override cursors stack up in Qt, so this call needs one matching restore on the failure path
    // and one on the success path. On failure the restore comes before the box, or the user would
    // answer it under a wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        info = elf::read_elf_info(elf_path_.toStdString());
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        // The log receives the whole chain of causes, while the box shows just the message of the
        // exception that was caught.
        elf_loading_dialogs_logger().error("Failed to read ELF info for {}: {}", elf_path_.toStdString(),
                                           describe_error_chain(e));
        show_box(QMessageBox::Critical, title,
                 QStringLiteral("Could not read %1:\n\n%2").arg(elf_path_, QString::fromUtf8(e.what())));
        return;
    }
    QApplication::restoreOverrideCursor();

    // Stands in for the symbol map when there is no registry or it holds no symbols, because
    // summarize_symbols is given a reference.
    elf::SymbolMap empty;
    std::vector<elf::ChannelCensus> census;
    std::shared_ptr<const elf::SymbolMap> symbols;
    if (ChannelRegistry* registry = host_.registry()) {
        symbols = registry->symbols();
        for (const ChannelPtr& ch : registry->channels()) {
            // One entry per variable, in the order derived, user-defined, health as text. Without
            // a registry the census stays empty.
            census.push_back({ch->is_derived(), ch->user_defined,
                              std::string(channel_health_name(registry->health_of(ch->id)))});
        }
    }
    const elf::SymbolSummary summary = elf::summarize_symbols(symbols ? *symbols : empty, &info, &census);
    const std::optional<double> now = safe_mtime(elf_path_);
    // The loaded ELF counts as stale when both times are known and differ: stored 100.0 against
    // 160.5 now gives true. If either is missing the answer is false, so an unknown time raises no
    // notice.
    const bool stale = elf_mtime_ && now && *elf_mtime_ != *now;
    host_.show_elf_info(info, summary, stale);
}

void ElfLoading::sync_elf_info_action() {
    // The file can still vanish after this check, which is why on_elf_info tests the path again.
    if (info_action_) info_action_->setEnabled(!elf_path_.isEmpty() && QFileInfo::exists(elf_path_));
}

// Creates the submenu as a child of elf_menu and fills it at three moments: now, whenever it is
// about to open, and whenever the gate action changes. The gate signal is needed because a
// disabled submenu does not open, so aboutToShow alone could not bring it back.
void ElfLoading::build_recent_menu(QMenu& elf_menu, QAction* before, QAction* gate) {
    recent_menu_ = new QMenu(QStringLiteral("Load Recent"), &elf_menu);
    recent_menu_->setToolTipsVisible(true);
    elf_menu.insertMenu(before, recent_menu_);
    connect(recent_menu_, &QMenu::aboutToShow, this, &ElfLoading::rebuild_recent_menu);
    recent_gate_ = gate;
    if (gate) connect(gate, &QAction::changed, this, &ElfLoading::rebuild_recent_menu);
    rebuild_recent_menu();
}

void ElfLoading::rebuild_recent_menu() {
    if (!recent_menu_) return;
    fill_recent_menu(*recent_menu_, recent_elfs(), this, [this](const QString& path) { open_recent_elf(path); },
                     [this] { clear_recent_elfs(); });
    // Has to follow the fill, so that a disabled gate wins over whatever enabled state the fill
    // leaves behind. This line never enables the menu.
    if (recent_gate_ && !recent_gate_->isEnabled()) recent_menu_->setEnabled(false);
}

// Files are not checked for existence here; open_recent_elf drops a vanished one when it is
// picked. Without a config the list is empty.
QStringList ElfLoading::recent_elfs() const {
    QStringList paths;
    if (!config_) return paths;
    for (const std::string& p : config_->recent_elfs()) paths.push_back(QString::fromStdString(p));
    return paths;
}

void ElfLoading::remember_elf(const QString& path) {
    // The list is stored before the menu is rebuilt, because the rebuild reads it back from the
    // config.
    if (config_) config_->push_recent_elf(path.toStdString());
    rebuild_recent_menu();
}

void ElfLoading::open_recent_elf(const QString& path) {
    if (recent_gate_ && !recent_gate_->isEnabled()) return;  // picked before the lock, delivered after it
    // A vanished file is reported, dropped from the stored list and then from the menu, in that
    // order, and nothing is loaded.
    if (!QFileInfo::exists(path)) {
        ThemedMessageBox box(QMessageBox::Warning, QStringLiteral("ELF not found"),
                        QStringLiteral("%1\n\nThis ELF no longer exists — removing it from the recent list.").arg(path),
                        QMessageBox::Ok, host_.dialog_parent());
        modal_hooks().run_dialog(box);
        if (config_) config_->drop_recent_elf(path.toStdString());
        rebuild_recent_menu();
        return;
    }
    load_elf_path(path);
}

void ElfLoading::clear_recent_elfs() {
    if (config_) config_->clear_recent_elfs();
    rebuild_recent_menu();
    elf_loading_dialogs_logger().info("Cleared the recent-ELF list");
}

}  // namespace kelvara::ui
