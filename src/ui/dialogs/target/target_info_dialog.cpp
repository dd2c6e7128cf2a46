/*
 * Turns one target-information record into titled grids of rows, with explanatory notes where a
 * value needs one. The constructor moves the record and the ELF's core name into members, runs the
 * build methods in the order the sections are added, and closes with finish(). Optional values
 * that are absent drop their row, and some sections are left out entirely, so the contents vary
 * from target to target. The report text takes a separate path: it is formatted from the same
 * record, not collected from the rows.
 */
#include "ui/dialogs/target/target_info_dialog.h"

#include "ui/common/text_convert.h"

#include <QGridLayout>
#include <QLabel>

namespace kelvara::ui {
namespace {

// "0x" and 8 upper-case hexadecimal digits.
QString hex_word(std::uint32_t word) {
    // Only the digits are upper-cased, so the prefix keeps its small x: 255 gives "0x000000FF".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0')).toUpper();
}

const QString NO_VOLTAGE_NOTE = QStringLiteral(
    "The probe reports no target voltage. On an ST-LINK that means the VTarget pin sees nothing: check that the "
    "board is powered and that the debug header's reference pin is connected.");
// The same for any other probe or debug adapter, many of which sense no
// supply at all: the ST-LINK's reading does not apply to them.
const QString NO_VOLTAGE_OTHER_NOTE = QStringLiteral(
    "The probe reports no target voltage. Not every probe or debug adapter senses one; where this one does, check "
    "that the board is powered and that the debug header's reference pin is connected.");

// Whether the probe is an ST-LINK, by any name it gave.
bool is_st_link(const target::ProbeDetails& probe) {
    // One match among the three fields is enough. Case and hyphens are levelled first, so
    // "ST-Link" becomes "STLINK" and matches. The answer only picks the wording of the
    // missing-voltage note.
    for (const std::string* text : {&probe.description, &probe.product_name, &probe.board}) {
        QString name = qtext(*text).toUpper();
        name.remove(QLatin1Char('-'));
        if (name.contains(QStringLiteral("STLINK"))) return true;
    }
    return false;
}
// The text spells out the 1.6 V limit that LOW_VOLTAGE holds in the header, so a change to one
// needs the same change in the other.
const QString LOW_VOLTAGE_NOTE = QStringLiteral(
    "The sensed target voltage is below 1.6 V — lower than any Cortex-M part runs its debug interface at. Reads may "
    "fail intermittently.");
const QString UNKNOWN_DEVICE_NOTE = QStringLiteral(
    "This device id is not one Kelvara has a name for. The chip is traced the same way regardless — the acquisition "
    "path uses the generic Cortex-M target and needs no device pack.");
const QString CORE_MISMATCH_NOTE = QStringLiteral(
    "The loaded ELF was built for a different core than the one on this target. Variable addresses from that image "
    "describe a different part, so anything traced with it is not what this chip holds.");
const QString HALTED_NOTE = QStringLiteral(
    "The core is halted. A halted core runs no firmware, so every variable reads back its last value and every plot "
    "is a flat line — this is what a second debugger holding the target looks like.");
const QString NOT_READ_NOTE = QStringLiteral(
    "These are registers this target does not implement or does not answer at the address they live at on another "
    "part. Normal, and listed only because a missing row otherwise looks like a bug.");

}  // namespace

TargetInfoDialog::TargetInfoDialog(target::TargetInfo info, QString elf_cpu, QWidget* parent)
    : ReportWindow({QStringLiteral("Target Information"), 560, 520, QSize(420, 300), 0.85}, parent),
      info_(std::move(info)),
      elf_cpu_(std::move(elf_cpu)) {
    setObjectName(QStringLiteral("target_info_dialog"));
    // The base class and both members are set up by now. The build methods read info_ and
    // elf_cpu_, since the constructor's own parameters have been moved from.
    build_probe();
    build_device();
    build_cores();
    if (!info_.components.empty()) {
        QStringList components;
        for (const std::string& c : info_.components) components << qtext(c);
        row(section(QStringLiteral("Debug Components")), QStringLiteral("ROM table"),
            components.join(QStringLiteral(", ")),
            QStringLiteral("The CoreSight units this target implements, as its ROM table lists them — what a "
                           "debugger could use on this part."),
            false, true);
    }
    build_firmware();
    // These entries are whole sentences of their own, so their label column stays empty and a
    // single note below explains them together.
    if (!info_.notes.empty()) {
        QGridLayout* grid = section(QStringLiteral("Not Read"));
        for (const std::string& n : info_.notes) row(grid, QString(), qtext(n), {}, true, true);
        note(NOT_READ_NOTE);
    }
    // Runs once the last section has been added; a new section belongs above it.
    finish();
}

void TargetInfoDialog::build_probe() {
    const target::ProbeDetails& probe = info_.probe;
    QGridLayout* grid = section(QStringLiteral("Probe"));
    row(grid, QStringLiteral("Probe"), qtext(probe.name()), {}, false, true);
    if (!probe.unique_id.empty()) row(grid, QStringLiteral("Serial"), qtext(probe.unique_id), {}, true);
    if (!probe.firmware.empty()) {
        row(grid, QStringLiteral("Firmware"), qtext(probe.firmware),
            QStringLiteral("The probe's own firmware version, as it reports it. An old ST-LINK V2 firmware is a "
                           "common cause of read rates that cannot be reached."));
    }
    if (!probe.board.empty()) row(grid, QStringLiteral("Board"), qtext(probe.board));
    if (!probe.wire_protocol.empty()) row(grid, QStringLiteral("Protocol"), qtext(probe.wire_protocol));
    // Unlike the optional rows around it, this one is added without a test: a missing voltage is
    // itself worth showing, and the end of this method adds a note about it.
    row(grid, QStringLiteral("Target voltage"), qtext(target::format_voltage(probe.target_voltage)),
        QStringLiteral("What the probe senses on its VTarget reference pin — the board's own supply, not anything "
                       "the probe provides."));
    if (!info_.target_type.empty()) {
        row(grid, QStringLiteral("Connected as"), qtext(info_.target_type),
            QStringLiteral("The debug-probe library's target this session attached as. Kelvara traces through the "
                           "generic Cortex-M target, so it needs no device pack for the part it is looking at."));
    }
    if (info_.read_at) {
        row(grid, QStringLiteral("Read at"), qtext(target::format_timestamp(*info_.read_at)),
            QStringLiteral("Everything in this window was read once, when it was opened. Nothing here updates by "
                           "itself."));
    }
    // The missing reading is tested first because the comparison dereferences the value. With the
    // limit at 1.6, a reading of 1.5 gets the low-voltage note and exactly 1.6 gets none.
    if (!probe.target_voltage) {
        note(is_st_link(probe) ? NO_VOLTAGE_NOTE : NO_VOLTAGE_OTHER_NOTE);
    } else if (*probe.target_voltage < LOW_VOLTAGE) {
        note(LOW_VOLTAGE_NOTE);
    }
}

// A record without device facts produces no section. With facts but no recognised name, the id
// code is still shown, so the user has something to look up, and a closing note says that tracing
// does not depend on the name.
void TargetInfoDialog::build_device() {
    const target::DeviceDetails& device = info_.device;
    if (!device.has_facts()) return;
    QGridLayout* grid = section(QStringLiteral("Device"));
    row(grid, QStringLiteral("Device"), device.known() ? qtext(device.name) : QStringLiteral("not recognised"),
        QStringLiteral("The part the vendor's own id register names."));
    row(grid, QStringLiteral("ID code"), qtext(target::format_idcode(device)), {}, true);
    // Tests whether a size is present, not whether it is nonzero.
    if (device.flash_size_kb) {
        row(grid, QStringLiteral("Flash size"), QStringLiteral("%1 KB").arg(*device.flash_size_kb),
            QStringLiteral("What the chip reports about itself — the size of the part actually fitted, whatever the "
                           "datasheet of the one that was ordered says."));
    }
    if (!device.unique_id.empty()) {
        row(grid, QStringLiteral("Unique device ID"), qtext(target::format_unique_id(device.unique_id)),
            QStringLiteral("The 96-bit factory-programmed id — unique to this one chip, so it tells two identical "
                           "boards apart. Shown in address order, the way firmware reading UID_BASE sees it."),
            true);
    }
    if (!device.known()) note(UNKNOWN_DEVICE_NOTE);
}

// Adds one section per core, and none for an empty list. Each core's optional values are tested
// separately, so two cores of the same chip can show different rows.
void TargetInfoDialog::build_cores() {
    // A lone core is headed just "Core"; numbers appear from two cores up. They come from
    // core.index, not from the position in the list.
    const bool several = info_.cores.size() > 1;
    for (const target::CoreDetails& core : info_.cores) {
        QGridLayout* grid =
            section(several ? QStringLiteral("Core %1").arg(core.index) : QStringLiteral("Core"));
        row(grid, QStringLiteral("Core"), qtext(target::describe_core(core)));
        // The raw word and the implementer name sit in the same optional record, so the two rows
        // appear or disappear together.
        if (core.cpuid) {
            row(grid, QStringLiteral("CPUID"), hex_word(core.cpuid->word), {}, true);
            row(grid, QStringLiteral("Implementer"), qtext(core.cpuid->implementer_name));
        }
        if (!core.architecture.empty()) row(grid, QStringLiteral("Architecture"), qtext(core.architecture));
        if (!core.state.empty()) {
            row(grid, QStringLiteral("State"), qtext(core.state).toLower(),
                QStringLiteral("What the core was doing at the moment this window was opened."));
        }
        if (!core.fpu.empty()) row(grid, QStringLiteral("FPU"), qtext(core.fpu));
        if (core.mpu_regions) {
            // Zero is a real answer and reads "none", whereas an absent value drops the row.
            row(grid, QStringLiteral("MPU regions"),
                *core.mpu_regions == 0 ? QStringLiteral("none") : QString::number(*core.mpu_regions));
        }
        if (core.breakpoints) {
            row(grid, QStringLiteral("Hardware breakpoints"), QString::number(*core.breakpoints),
                QStringLiteral("How many the core's FPB implements. Kelvara sets none — this is what another "
                               "debugger has to work with."));
        }
        if (core.watchpoints) row(grid, QStringLiteral("Watchpoints"), QString::number(*core.watchpoints));
        // Compared in upper case, so the spelling of the state does not matter: "Halted" is
        // displayed as "halted" above and still brings the note. An empty state matches nothing
        // here.
        if (qtext(core.state).toUpper() == QStringLiteral("HALTED")) note(HALTED_NOTE);
    }
}

// With no ELF core name there is nothing to compare, so the section is absent instead of claiming
// a match or a mismatch.
void TargetInfoDialog::build_firmware() {
    if (elf_cpu_.isEmpty()) return;
    QGridLayout* grid = section(QStringLiteral("Loaded Firmware"));
    row(grid, QStringLiteral("Built for"), elf_cpu_,
        QStringLiteral("The core the loaded ELF was compiled for, out of its own producer string."));
    // One flag feeds both the row and the note, so they cannot contradict each other. A "yes"
    // means that core_mismatch() reported no difference.
    const bool mismatch = target::core_mismatch(elf_cpu_.toStdString(), info_.core());
    row(grid, QStringLiteral("Matches target"), mismatch ? QStringLiteral("no") : QStringLiteral("yes"));
    if (mismatch) note(CORE_MISMATCH_NOTE);
}

// The text comes from the record's own formatter, so a row added to a build method does not reach
// the report by itself; as_text() has to supply it as well.
QString TargetInfoDialog::report_text() const { return qtext(info_.as_text(elf_cpu_.toStdString())); }

QString TargetInfoDialog::copied_log_line() const {
    return QStringLiteral("Copied target information for %1 to the clipboard").arg(qtext(info_.source_id));
}

}  // namespace kelvara::ui
