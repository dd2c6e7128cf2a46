/*
 * Presents a finished flash comparison as a verdict line, an image summary and a table of regions.
 * The constructor takes over the comparison, colours the verdict, and then builds the image
 * section and the regions in display order before calling finish(). Nothing here reads the target:
 * what is shown comes from the stored comparison, apart from the image's modification time, which
 * is looked up on disk. The notes depend on what was read back and on the state of the core, with
 * a halted core taking priority. The copied report is generated from the same stored comparison
 * and not from the widgets.
 */
#include "ui/dialogs/target/compare_flash_dialog.h"

#include "core/elf/info.h"
#include "ui/common/text_convert.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {
namespace {

QString byte_text(std::uint64_t n) { return qtext(elf::format_bytes(n)); }
QString hex(std::uint64_t address) { return qtext(flash::hex_address(address)); }

// The plain match text, used when the core is neither halted nor still waiting for a reset;
// build_image_section makes the choice. It is the one match note that says the running firmware
// uses the ELF's addresses.
const QString MATCH_NOTE = QStringLiteral(
    "Every byte the image would program reads back the same from the target, so the addresses in the loaded ELF are "
    "the addresses the running firmware uses.");
const QString DIFFER_NOTE = QStringLiteral(
    "The target is running something other than this image. Variables traced from this ELF may be read at the wrong "
    "addresses — flash the target, or load the ELF that was built for what is on it.");
// Stands in for the match and differ notes, because a blank result is tested before either of
// them.
const QString BLANK_NOTE =
    QStringLiteral("Every byte read back was 0xFF: the flash is erased. Nothing is programmed on this part.");
const QString SKIPPED_NOTE = QStringLiteral(
    "A region outside the device's flash is not compared — programming would not write it, so the chip cannot be "
    "asked to account for it.");
const QString GENERIC_NOTE = QStringLiteral(
    "Read over a generic Cortex-M session — comparing needs no CMSIS pack and no device pack, and the core was not "
    "halted, so the firmware kept running throughout.");
// The same for a core found halted (programmed without a reset, or held by a
// debugger): nothing runs, whatever the flash holds, and it was left halted.
const QString HALTED_MATCH_NOTE = QStringLiteral(
    "Every byte the image would program reads back the same from the target, but the core is halted — wherever "
    "programming or a debugger stopped it — so no firmware is running. A reset starts this image; from then on the "
    "addresses in the loaded ELF are the addresses it uses.");
const QString HALTED_DIFFER_NOTE = QStringLiteral(
    "The target holds something other than this image, and its core is halted, so nothing is running. Variables "
    "traced from this ELF may be read at the wrong addresses — flash the target, or load the ELF that was built for "
    "what is on it.");
// Programmed without a reset and not reset since: the core runs whatever it
// ran, from wherever programming left it, not this image.
const QString NOT_STARTED_MATCH_NOTE = QStringLiteral(
    "Every byte the image would program reads back the same from the target, but the target has not been reset since "
    "it was programmed: the core is wherever programming left it, and this image is not what runs. Reset the target "
    "to start it.");
const QString NOT_STARTED_GENERIC_NOTE = QStringLiteral(
    "Read over a generic Cortex-M session — comparing needs no CMSIS pack and no device pack, and the core was not "
    "halted: whatever it was running kept running throughout.");
const QString HALTED_GENERIC_NOTE = QStringLiteral(
    "Read over a generic Cortex-M session — comparing needs no CMSIS pack and no device pack. The core was halted "
    "when it was read and was left halted: no firmware ran during the comparison.");

}  // namespace

// The comparison is moved into the member first, and everything after that reads comparison_, as
// the parameter no longer holds the data.
CompareFlashDialog::CompareFlashDialog(flash::FlashComparison comparison, QWidget* parent)
    : ReportWindow({QStringLiteral("Compare Flash with ELF"), 620, 480, QSize(420, 280), 0.85}, parent),
      comparison_(std::move(comparison)) {
    setObjectName(QStringLiteral("compare_flash_dialog"));
    // The verdict stands above the scrolling body, so it never scrolls away.
    verdict_ = new QLabel(qtext(comparison_.summary()));
    verdict_->setObjectName(QStringLiteral("verdict"));
    verdict_->setTextFormat(Qt::PlainText);
    verdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = font();
    bold.setBold(true);
    // Scaled from the dialog's own font, so the line follows the user's font size: 10 points
    // becomes 11.5.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    verdict_->setFont(bold);
    wrap(verdict_);
    // With no bytes read back there is nothing to call a success or an error, so this case is
    // settled before matches() is asked and gets the neutral colour.
    if (comparison_.compared_bytes() == 0) {
        set_role_color(verdict_, "text_secondary");
    } else {
        set_role_color(verdict_, comparison_.matches() ? "success" : "error");
    }
    outer_layout()->insertWidget(0, verdict_);

    build_image_section();
    build_regions();
    finish();
}

void CompareFlashDialog::build_image_section() {
    const flash::FlashComparison& c = comparison_;
    QGridLayout* grid = section(QStringLiteral("Image"));
    row(grid, QStringLiteral("Path"), qtext(c.path), {}, false, true);
    // Looks at the file as it is when the window opens, which may be later than the comparison. If
    // the file is gone the date stays invalid and the row is left out.
    const QFileInfo file(qtext(c.path));
    const QDateTime modified = file.exists() ? file.lastModified() : QDateTime();
    if (modified.isValid()) {
        row(grid, QStringLiteral("Built"),
            qtext(elf::format_timestamp(static_cast<double>(modified.toMSecsSinceEpoch()) / 1000.0)));
    }
    row(grid, QStringLiteral("Programmable"),
        byte_text(c.total_bytes()) + QStringLiteral(" in %1 region(s)").arg(c.regions.size()),
        QStringLiteral("Every LOAD segment's file bytes, at its load address — exactly what flashing would write."));
    row(grid, QStringLiteral("Read back"),
        byte_text(c.compared_bytes()) + QStringLiteral(" in %1 s").arg(c.read_s, 0, 'f', 1));
    if (c.differing_bytes() > 0) {
        QString differing = byte_text(c.differing_bytes());
        // The address is optional, so the row falls back to the byte count alone when no first
        // difference is given.
        if (const auto first = c.first_difference()) differing += QStringLiteral(", first at ") + hex(*first);
        row(grid, QStringLiteral("Differing"), differing);
    }
    if (!c.target_type.empty()) row(grid, QStringLiteral("Session"), qtext(c.target_type));
    // The row appears only for a halted core; for a running one its absence is the normal case.
    if (c.core_halted) {
        row(grid, QStringLiteral("Core"), QStringLiteral("halted — not running"),
            QStringLiteral("What the core was doing when its flash was read back. The comparison left it so."));
    }

    // The order of these tests decides the note. Blank comes first, then a match, then a
    // difference that needs at least one byte read back; when nothing was read and there is no
    // match, no note is added.
    if (c.blank()) {
        note(BLANK_NOTE);
    } else if (c.matches()) {
        // Halted is tested before not_started, so a core that is both gets the halted text.
        // Swapping them would hide that nothing is running.
        note(c.core_halted ? HALTED_MATCH_NOTE : c.not_started ? NOT_STARTED_MATCH_NOTE : MATCH_NOTE);
    } else if (c.compared_bytes() > 0) {
        // A difference has no separate text for not_started: the ELF's addresses are in doubt
        // whether or not the target was reset.
        note(c.core_halted ? HALTED_DIFFER_NOTE : DIFFER_NOTE);
    }
    // Only a region left out for lying outside the flash: one whose read
    // failed is not compared either, but the note would blame the wrong cause.
    const auto skipped = c.skipped_regions();
    if (std::any_of(skipped.begin(), skipped.end(), [](const flash::RegionDiff& r) { return r.read_error.empty(); })) {
        note(SKIPPED_NOTE);
    }
    // Compared without regard to case, so "CORTEX_M" counts as well. The note on how the flash was
    // read is added besides the result note above, and picks its wording by the same halted-first
    // order.
    if (QString::fromStdString(c.target_type).compare(QStringLiteral("cortex_m"), Qt::CaseInsensitive) == 0) {
        note(c.core_halted ? HALTED_GENERIC_NOTE : c.not_started ? NOT_STARTED_GENERIC_NOTE : GENERIC_NOTE);
    }
}

void CompareFlashDialog::build_regions() {
    const std::vector<flash::RegionDiff>& regions = comparison_.regions;
    // Leaves before section() is called, so an empty comparison doesn't produce a heading with
    // nothing under it.
    if (regions.empty()) return;
    section(QStringLiteral("Regions"));
    QGridLayout* grid = table(QMargins(0, 2, 0, 0), 2);
    // Limits how many widgets are built. With 30 regions and a limit of 24, the loop makes 24 rows
    // and the closing note reports the other 6.
    const int shown = std::min<int>(static_cast<int>(regions.size()), MAX_REGION_ROWS);
    for (int i = 0; i < shown; ++i) {
        const flash::RegionDiff& r = regions[static_cast<std::size_t>(i)];
        // end() is one past the region, so 1 is taken off to print an inclusive range: a region
        // that starts at 0x1000 and has its end at 0x1100 is shown as ending at 0x10FF.
        grid->addWidget(mono(hex(r.address) + QStringLiteral(" – ") + hex(r.end() - 1)), i, 0,
                        Qt::AlignLeft | Qt::AlignVCenter);
        table_bytes(grid, i, 1, byte_text(r.size));
        auto* verdict = new QLabel(qtext(r.verdict()));
        verdict->setTextFormat(Qt::PlainText);
        verdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
        wrap(verdict);
        // The verdict stays short in the table, and the full read error is available by hovering
        // over it.
        if (!r.read_error.empty()) verdict->setToolTip(qtext(r.read_error));
        // A match keeps the ordinary colour, so the one differing row stands out.
        if (!r.skipped.empty()) {
            set_role_color(verdict, "text_secondary");
        } else if (!r.matches()) {
            set_role_color(verdict, "error");
        }
        grid->addWidget(verdict, i, 2);
    }
    if (static_cast<int>(regions.size()) > shown) {
        note(QStringLiteral("… and %1 more region(s); Copy to Clipboard has all of them.")
                 .arg(static_cast<int>(regions.size()) - shown));
    }
}

// Uses the whole comparison, so the row limit of the table doesn't shorten the copied text.
QString CompareFlashDialog::report_text() const { return qtext(comparison_.as_text()); }

QString CompareFlashDialog::copied_log_line() const {
    return QStringLiteral("Copied the comparison of %1 to the clipboard").arg(qtext(comparison_.path));
}

}  // namespace kelvara::ui
