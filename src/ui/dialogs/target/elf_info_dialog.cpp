/*
 * Lays out what was read from an ELF file, section by section: file, target, memory, debug
 * information, variables and the workspace's channels. The constructor stores the data and calls
 * the builders in display order, ending with finish(). Optional values and most zero counts leave
 * their row out, so the window's length varies with the image. The workspace section depends on
 * build_variables returning true, because it reads the optional symbol summary without testing it.
 * The copied report is made from the same stored values and not from the widgets.
 */
#include "ui/dialogs/target/elf_info_dialog.h"

#include "ui/common/text_convert.h"

#include <QGridLayout>
#include <QLabel>

#include <array>

namespace kelvara::ui {
namespace {

QString bytes(std::uint64_t n) { return qtext(elf::format_bytes(n)); }
// Pads to at least eight lower-case digits, so 4096 gives "0x00001000". The width is a minimum,
// and a longer address is printed in full.
QString hex_lower(std::uint64_t address) { return QStringLiteral("0x%1").arg(address, 8, 16, QLatin1Char('0')); }

const QString STALE_NOTE = QStringLiteral(
    "This file has changed on disk since it was read. Use ELF → Reload ELF to pick up the new addresses.");
const QString OPTIMISED_NOTE = QStringLiteral(
    "Built with optimization — the compiler may keep a variable in a register, merge it with another or drop it "
    "entirely, so not every variable in the source has an address to trace.");
const QString THIN_DEBUG_NOTE = QStringLiteral(
    "Built with -g1, which records no struct members or local detail. Rebuild with -g3 for the full variable tree.");
const QString NO_DWARF_NOTE = QStringLiteral(
    "This image carries no DWARF debug info, so no variables can be resolved from it. Rebuild the firmware with -g.");
const QString FOLDED_NOTE = QStringLiteral(
    "Variables the compiler constant-folded: they have debug entries but no storage on the target, so they cannot be "
    "traced and are not listed in the ELF Symbols panel.");

// Levels that bring up the note about variables without an address. "-O0" and "-Og" are not in the
// list, so they add no note.
constexpr std::array<const char*, 6> OPTIMISED_LEVELS = {"-O1", "-O2", "-O3", "-Os", "-Ofast", "-Oz"};
constexpr std::array<const char*, 2> THIN_DEBUG_LEVELS = {"-g1", "-ggdb1"};

// The array length is deduced, so one function serves both lists. A missing value counts as no
// match. The whole string must be equal: "-O2" is found, while "-O2 -g" would not be.
template <std::size_t N>
bool one_of(const std::optional<std::string>& value, const std::array<const char*, N>& levels) {
    if (!value) return false;
    for (const char* level : levels) {
        if (*value == level) return true;
    }
    return false;
}

}  // namespace

QString grouped_count(std::int64_t value) {
    // The sign is taken off first and put back at the end. If it were counted as a digit, -123
    // would come out as "-,123".
    QString digits = QString::number(value < 0 ? -value : value);
    // Works from right to left, so an inserted comma doesn't shift the positions still to come.
    // For 1234567 it inserts at 4 and then at 1, giving "1,234,567". For 123456 it inserts at 3
    // and stops at 0, which avoids a leading comma.
    for (int at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return value < 0 ? QStringLiteral("-") + digits : digits;
}

ElfInfoDialog::ElfInfoDialog(elf::ElfInfo info, std::optional<elf::SymbolSummary> summary, bool stale,
                             QWidget* parent)
    : ReportWindow({QStringLiteral("ELF Information"), 620, 560, QSize(420, 300), 0.85}, parent),
      info_(std::move(info)),
      summary_(std::move(summary)),
      stale_(stale) {
    setObjectName(QStringLiteral("elf_info_dialog"));
    build_file();
    build_target();
    build_memory();
    build_debug();
    // build_workspace dereferences summary_, so it may run only after build_variables has
    // confirmed there is one. An image with no traceable variables therefore shows no workspace
    // section either.
    if (build_variables()) build_workspace();
    finish();
}

void ElfInfoDialog::build_file() {
    QGridLayout* grid = section(QStringLiteral("File"));
    row(grid, QStringLiteral("Path"), qtext(info_.path), {}, false, true);
    row(grid, QStringLiteral("Size"), bytes(info_.size_bytes));
    if (info_.mtime) row(grid, QStringLiteral("Modified"), qtext(elf::format_timestamp(*info_.mtime)));
    row(grid, QStringLiteral("SHA-256"), qtext(info_.sha256), {}, true);
    if (info_.build_id) row(grid, QStringLiteral("Build ID"), qtext(*info_.build_id), {}, true);
    // Staleness is decided by the caller and passed in; the file is not checked again here.
    if (stale_) note(STALE_NOTE);
}

void ElfInfoDialog::build_target() {
    QGridLayout* grid = section(QStringLiteral("Target and Toolchain"));
    row(grid, QStringLiteral("Machine"),
        QStringLiteral("%1, %2-bit, %3")
            .arg(qtext(info_.machine))
            .arg(info_.bits)
            .arg(info_.little_endian ? QStringLiteral("little-endian") : QStringLiteral("big-endian")));
    row(grid, QStringLiteral("Type"), qtext(info_.file_type));
    row(grid, QStringLiteral("Entry point"), hex_lower(info_.entry_point), {}, true);
    // A reference to the stored optional, which may be empty, so each use below tests it first.
    // The flags inside are optional one by one as well, and a missing one simply drops its row.
    const std::optional<elf::BuildFlags>& flags = info_.build_flags;
    if (flags && flags->cpu) row(grid, QStringLiteral("Core"), qtext(elf::describe_core(*flags)));
    if (!info_.toolchain.empty()) row(grid, QStringLiteral("Compiler"), qtext(info_.toolchain), {}, false, true);
    if (flags) {
        if (flags->optimization) row(grid, QStringLiteral("Optimization"), qtext(*flags->optimization));
        if (flags->debug) row(grid, QStringLiteral("Debug level"), qtext(*flags->debug));
        if (flags->std) row(grid, QStringLiteral("Language"), qtext(*flags->std));
        if (!flags->raw.empty()) row(grid, QStringLiteral("Producer"), qtext(flags->raw), {}, true, true);
    }
    // Listed separately from the single optimization value above, since that one can't describe an
    // image whose units differ.
    if (!info_.mixed_optimization.empty()) {
        QStringList levels;
        for (const std::string& level : info_.mixed_optimization) levels << qtext(level);
        row(grid, QStringLiteral("Mixed optimization"), levels.join(QStringLiteral(", ")),
            QStringLiteral("The compile units were not all built at the same optimization level."));
    }
    // Notes come after the rows of the section. The flags test must stand first, because one_of
    // copes with a missing level but not with missing flags.
    if (flags && one_of(flags->optimization, OPTIMISED_LEVELS)) note(OPTIMISED_NOTE);
    if (flags && one_of(flags->debug, THIN_DEBUG_LEVELS)) note(THIN_DEBUG_NOTE);
}

void ElfInfoDialog::build_memory() {
    QGridLayout* grid = section(QStringLiteral("Memory"));
    // Both totals are taken from the ELF data as they stand; they are not added up from the
    // sections listed below.
    row(grid, QStringLiteral("Flash (programmed)"), bytes(info_.flash_bytes),
        QStringLiteral("Every byte written to the device — the code, the constants and the initial values of .data."));
    row(grid, QStringLiteral("RAM (static)"), bytes(info_.ram_bytes),
        QStringLiteral("Statically allocated RAM: .data, .bss and the reserved heap/stack. Says nothing about "
                       "run-time stack depth."));
    // The totals above stay visible even when there are no sections to list; only the table is
    // left out.
    if (info_.sections.empty()) return;
    QGridLayout* sections = table(QMargins(0, 4, 0, 0), 3);
    // The range loop has no index, so this counts the grid rows. It must go up once per section,
    // or the next section's labels would land in the same cells.
    int at = 0;
    for (const elf::MemorySection& s : info_.sections) {
        auto* name = new QLabel(qtext(s.name));
        name->setTextFormat(Qt::PlainText);
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        sections->addWidget(name, at, 0, Qt::AlignLeft | Qt::AlignVCenter);
        sections->addWidget(mono(hex_lower(s.address)), at, 1, Qt::AlignLeft | Qt::AlignVCenter);
        table_bytes(sections, at, 2, bytes(s.size_bytes));
        sections->addWidget(new QLabel(s.in_ram ? QStringLiteral("RAM") : QStringLiteral("Flash")), at, 3,
                            Qt::AlignLeft | Qt::AlignVCenter);
        ++at;
    }
}

void ElfInfoDialog::build_debug() {
    QGridLayout* grid = section(QStringLiteral("Debug Information"));
    // The heading is already in place at this point, so the explanation appears under it and the
    // section doesn't just vanish. The rows below would have nothing to report without debug data.
    if (!info_.has_dwarf) {
        note(NO_DWARF_NOTE);
        return;
    }
    row(grid, QStringLiteral("DWARF version"),
        info_.dwarf_version ? QString::number(*info_.dwarf_version) : QStringLiteral("--"));
    row(grid, QStringLiteral("Compile units"), grouped_count(info_.compile_units));
    row(grid, QStringLiteral("Symbol table"), grouped_count(info_.symtab_entries) + QStringLiteral(" entries"));
    row(grid, QStringLiteral("Debug sections"), bytes(info_.debug_bytes()),
        QStringLiteral("How much debug info the file carries. This is what a load has to read, and it is usually far "
                       "larger than the image itself — none of it is programmed to the device."));
    row(grid, QStringLiteral("Top-level variables"), grouped_count(info_.located_variables),
        QStringLiteral("Global and static variables with a fixed address — the roots of the ELF Symbols tree."));
    if (info_.folded_out > 0) row(grid, QStringLiteral("Constant-folded"), grouped_count(info_.folded_out), FOLDED_NOTE);
    if (info_.declared_only > 0) {
        row(grid, QStringLiteral("Declarations only"), grouped_count(info_.declared_only),
            QStringLiteral("extern declarations seen through a header. Each one's definition carries the address in "
                           "its own compile unit, so these are not missing variables."));
    }
    // The same condition is tested a second time so that the note follows the last row instead of
    // landing between rows. The text also goes with the count's own row above.
    if (info_.folded_out > 0) note(FOLDED_NOTE);
}

bool ElfInfoDialog::build_variables() {
    // Returning false tells the constructor to leave out the workspace section too. A summary with
    // a total of zero is treated like no summary, and no heading is created in either case.
    if (!summary_ || summary_->total <= 0) return false;
    const elf::SymbolSummary& s = *summary_;
    QGridLayout* grid = section(QStringLiteral("Variables"));
    row(grid, QStringLiteral("Traceable"),
        QStringLiteral("%1 from %2 top-level").arg(grouped_count(s.total), grouped_count(s.roots)),
        QStringLiteral("Every variable this ELF exposes, counting each struct member and array element separately — "
                       "what the ELF Symbols panel lists."));
    // The two rows appear together or not at all. With 120 in RAM and 0 in flash both are shown,
    // so the zero is stated; with both at zero the split is left out.
    if (s.in_ram > 0 || s.in_flash > 0) {
        row(grid, QStringLiteral("In RAM"), grouped_count(s.in_ram));
        row(grid, QStringLiteral("In flash (const)"), grouped_count(s.in_flash),
            QStringLiteral("Constants. They read back correctly but can never change, so a plot of one is a flat line "
                           "by design."));
    }
    if (!s.by_type.empty()) {
        QStringList types;
        // Entries keep the order of by_type and read as name then count, for example "float 1,200,
        // int 8".
        for (const auto& [name, count] : s.by_type) types << qtext(name) + QLatin1Char(' ') + grouped_count(count);
        row(grid, QStringLiteral("By type"), types.join(QStringLiteral(", ")), {}, false, true);
    }
    return true;
}

void ElfInfoDialog::build_workspace() {
    // Valid only once build_variables has returned true, because an empty optional must not be
    // dereferenced.
    const elf::SymbolSummary& s = *summary_;
    // A workspace without channels gets no heading. Past this point the total and the resolved
    // count are shown even if nothing resolved, while the three counts below appear only when
    // above zero.
    if (s.channels <= 0) return;
    QGridLayout* grid = section(QStringLiteral("This Workspace"));
    row(grid, QStringLiteral("Channels"), grouped_count(s.channels));
    row(grid, QStringLiteral("Resolved against this ELF"), grouped_count(s.channels_ok));
    if (s.channels_changed > 0) {
        row(grid, QStringLiteral("Address changed"), grouped_count(s.channels_changed),
            QStringLiteral("These moved in the last rebuild and are excluded from acquisition until the move is "
                           "confirmed."));
    }
    if (s.channels_missing > 0) {
        row(grid, QStringLiteral("Missing from this ELF"), grouped_count(s.channels_missing),
            QStringLiteral("No symbol of that name in the loaded ELF."));
    }
    if (s.channels_user_defined > 0) {
        row(grid, QStringLiteral("Defined by address"), grouped_count(s.channels_user_defined),
            QStringLiteral("Variables you described yourself. No ELF reconciles them, so a rebuild never takes them "
                           "away."));
    }
}

// Passes the summary and the stale flag along with the ELF data, so the copied text is built from
// the same inputs as the window.
QString ElfInfoDialog::report_text() const { return qtext(info_.as_text(summary_, stale_)); }

QString ElfInfoDialog::copied_log_line() const {
    return QStringLiteral("Copied ELF information for %1 to the clipboard").arg(qtext(info_.path));
}

}  // namespace kelvara::ui
