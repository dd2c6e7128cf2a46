// The report windows over hand-made records: which sections, rows and notes
// each shows, the region cap of the comparison, the clipboard text, the
// opening size against the screen, and the Flash Target window's choices.
// With KELVARA_SCREENSHOT_DIR set, every window is also saved there in both
// built-in schemes as a PNG for a look by eye.
#include "shared/target/cortex_m.h"
#include "support/isolated_settings.h"
#include "support/log_capture.h"
#include "support/pixel_check.h"
#include "support/temp_dir.h"
#include "ui/chrome/window_chrome.h"
#include "ui/dialogs/common/editor_lines.h"
#include "ui/dialogs/target/compare_flash_dialog.h"
#include "ui/dialogs/target/elf_info_dialog.h"
#include "ui/dialogs/target/flash_target_dialog.h"
#include "ui/dialogs/target/target_info_dialog.h"
#include "ui/theme/theme_manager.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <map>
#include <set>

namespace kelvara::ui {
namespace {

// One section as the window shows it: its rows (label to value), its notes
// and the rows of its tables.
struct Section {
    QString title;
    // The labels belong to the window that was read. A Section may be used only while that window
    // exists and its body has not been rebuilt.
    std::vector<std::pair<QString, QLabel*>> rows;
    QStringList notes;
    // One inner vector per table row, one entry per column. An entry is null where the grid has no
    // label in that cell.
    std::vector<std::vector<QLabel*>> table;

    // Returns the first row with this label, or null if there is none. Tests use the null to check
    // that a row was left out, so reading the text directly requires a row that is expected to
    // exist.
    QLabel* value(const QString& label) const {
        for (const auto& [name, value] : rows) {
            if (name == label) return value;
        }
        return nullptr;
    }
    QStringList labels() const {
        QStringList out;
        for (const auto& row : rows) out << row.first;
        return out;
    }
};

QLabel* label_at(QGridLayout* grid, int row, int column) {
    // itemAtPosition() returns null for an empty cell, and the cast returns null for a widget that
    // is not a label, so callers get a null pointer in both cases.
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

// The body read back in order: headings open sections; grids, tables and
// notes belong to the section above them.
std::vector<Section> read_body(const ReportWindow& window) {
    std::vector<Section> out;
    QVBoxLayout* body = window.body_layout();
    for (int i = 0; i < body->count(); ++i) {
        QLayoutItem* item = body->itemAt(i);
        // A layout item that holds no widget gives null here, and qobject_cast passes the null on.
        // Grids therefore fall through to the second branch.
        if (auto* label = qobject_cast<QLabel*>(item->widget())) {
            // The object names are what tells headings from notes, so they are part of what these
            // tests depend on. A label with another name is passed over.
            if (label->objectName() == "report_section") {
                out.push_back({label->text(), {}, {}, {}});
            } else if (label->objectName() == "report_note" && !out.empty()) {
                out.back().notes << label->text();
            }
        } else if (auto* grid = qobject_cast<QGridLayout*>(item->layout()); grid && !out.empty()) {
            // An empty QGridLayout still reports one row. Without this check the row loop would
            // ask for the text of a label that does not exist.
            const int rows = grid->count() == 0 ? 0 : grid->rowCount();
            for (int r = 0; r < rows; ++r) {
                if (grid->objectName() == "report_table") {
                    std::vector<QLabel*> cells;
                    // Keeps null cells in place, so the column numbers used by the tests stay
                    // right even when a cell is empty.
                    for (int c = 0; c < grid->columnCount(); ++c) cells.push_back(label_at(grid, r, c));
                    out.back().table.push_back(cells);
                } else {
                    // Column 0 must hold a label in every row of such a grid, because its text is
                    // read without a check. Column 1 may come back as null.
                    out.back().rows.emplace_back(label_at(grid, r, 0)->text(), label_at(grid, r, 1));
                }
            }
        }
    }
    return out;
}

QStringList titles(const std::vector<Section>& sections) {
    QStringList out;
    for (const Section& s : sections) out << s.title;
    return out;
}

// The pointer leads into the given vector, so the caller has to keep that vector in a variable
// while using the result.
const Section* find(const std::vector<Section>& sections, const QString& title) {
    for (const Section& s : sections) {
        if (s.title == title) return &s;
    }
    return nullptr;
}

// Reads the colour from the label's palette, not from its pixels, so it also works on a window
// that has not been shown.
QColor text_colour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// ---- Compare Flash -------------------------------------------------------------------

flash::RegionDiff region(std::uint32_t address, std::size_t size, std::size_t compared, std::size_t differing = 0) {
    flash::RegionDiff r;
    r.address = address;
    r.size = size;
    r.compared = compared;
    r.differing = differing;
    if (differing) {
        r.first_diff = address + 4;
        r.expected = 0x12;
        r.actual = 0x34;
    }
    return r;
}

flash::FlashComparison comparison(std::string path, std::string target_type, std::vector<flash::RegionDiff> regions) {
    flash::FlashComparison c;
    c.path = std::move(path);
    c.target_type = std::move(target_type);
    c.regions = std::move(regions);
    // Chosen with two decimals so that rounding shows: 1.26 must appear as "1.3 s".
    c.read_s = 1.26;
    return c;
}

// These notes are compared as whole strings, so any change of wording in the window has to be made
// here as well.
const QString MATCH = "Every byte the image would program reads back the same from the target, so the addresses in "
                      "the loaded ELF are the addresses the running firmware uses.";
const QString DIFFER = "The target is running something other than this image. Variables traced from this ELF may be "
                       "read at the wrong addresses — flash the target, or load the ELF that was built for what is "
                       "on it.";
// Takes the place of the DIFFER note when the chip reads as erased, although such a region also
// counts as differing.
const QString BLANK = "Every byte read back was 0xFF: the flash is erased. Nothing is programmed on this part.";
const QString SKIPPED = "A region outside the device's flash is not compared — programming would not write it, so the "
                        "chip cannot be asked to account for it.";
// Expected when the target type is cortex_m in any case of letters. The comparison cases below use
// both "cortex_m" and "CORTEX_M".
const QString GENERIC = "Read over a generic Cortex-M session — comparing needs no CMSIS pack and no device pack, and "
                        "the core was not halted, so the firmware kept running throughout.";

// A core found halted (programmed without a reset): nothing claims it runs.
const QString HALTED_MATCH = "Every byte the image would program reads back the same from the target, but the core "
                             "is halted — wherever programming or a debugger stopped it — so no firmware is running. A "
                             "reset starts this image; from then on the addresses in the loaded ELF are the addresses "
                             "it uses.";
const QString HALTED_DIFFER = "The target holds something other than this image, and its core is halted, so nothing "
                              "is running. Variables traced from this ELF may be read at the wrong addresses — flash "
                              "the target, or load the ELF that was built for what is on it.";
const QString HALTED_GENERIC = "Read over a generic Cortex-M session — comparing needs no CMSIS pack and no device "
                               "pack. The core was halted when it was read and was left halted: no firmware ran during "
                               "the comparison.";

// The comparison with one of its flags set.
flash::FlashComparison with_flag(flash::FlashComparison c, bool flash::FlashComparison::*flag) {
    // The flag is a pointer to member, so one helper can set either core_halted or not_started.
    // The record was passed by value and the caller's own stays unchanged.
    c.*flag = true;
    return c;
}

// Programmed without a reset and not reset since: what runs is not this image.
const QString NOT_STARTED_MATCH = "Every byte the image would program reads back the same from the target, but the "
                                  "target has not been reset since it was programmed: the core is wherever "
                                  "programming left it, and this image is not what runs. Reset the target to start "
                                  "it.";
const QString NOT_STARTED_GENERIC = "Read over a generic Cortex-M session — comparing needs no CMSIS pack and no "
                                    "device pack, and the core was not halted: whatever it was running kept running "
                                    "throughout.";

class ReportWindows : public ::testing::Test {
protected:
    // The theme manager is shared by all tests, and the last test in this group leaves it on Dark.
    // Setting Light before each test keeps the colour checks independent of the order.
    void SetUp() override { theme_manager().set_theme("Light"); }

    kelvara::testing::IsolatedSettings settings_;
    kelvara::testing::TempDir dir_{"kelvara-report-windows"};
};

TEST_F(ReportWindows, CompareShowsTheVerdictTheImageAndTheNotesThatApply) {
    // The file has to exist on disk, because the Built row is taken from it. Its content plays no
    // part in these checks.
    const std::string elf = dir_.write("fw.elf", "image").string();
    // Skipped and with zero bytes compared. Next to a matching region it must not spoil the
    // success verdict, but it adds the SKIPPED note.
    flash::RegionDiff outside = region(0x20000000, 64, 0);
    outside.skipped = "outside the device's flash";
    // All 256 bytes differ and the region is marked blank, which must bring the note about an
    // erased chip instead of the one about another image.
    flash::RegionDiff erased = region(0x08000000, 256, 256, 256);
    erased.blank = true;
    flash::RegionDiff unread = region(0x08000000, 256, 0);
    unread.skipped = "outside the device's flash";
    // A region whose first read failed (the probe link lost): not compared,
    // but not for lying outside the flash.
    flash::RegionDiff lost = region(0x00000000, 256, 0);
    // The reason and the read error are the same text here. The read error is what keeps the
    // SKIPPED note away, since that note speaks only of regions outside the flash.
    lost.skipped = "ProbeGone: OpenOCD has ended";
    lost.read_error = lost.skipped;

    // One comparison record and what the window must make of it: the theme role of the verdict's
    // colour, the notes in their order, and whether a Differing row appears.
    struct Case {
        const char* name;
        flash::FlashComparison record;
        const char* colour_role;
        QStringList notes;
        bool differing_row;
    };
    // The verdict note comes first and the note on skipped regions or on the session after it.
    // Where nothing was read back there is no verdict note at all, and the colour is the secondary
    // text colour.
    const Case cases[] = {
        {"match over the generic session", comparison(elf, "cortex_m", {region(0x08000000, 1024, 1024)}), "success",
         {MATCH, GENERIC}, false},
        {"match on a device session that skipped a region",
         comparison(elf, "stm32f4x", {region(0x08000000, 1024, 1024), outside}), "success", {MATCH, SKIPPED}, false},
        {"differs", comparison(elf, "CORTEX_M", {region(0x08000000, 1024, 1024, 3)}), "error", {DIFFER, GENERIC},
         true},
        {"erased chip", comparison(elf, "", {erased}), "error", {BLANK}, true},
        {"nothing read back", comparison(elf, "", {unread}), "text_secondary", {SKIPPED}, false},
        {"nothing read back, the link lost", comparison(elf, "cortex_m", {lost}), "text_secondary", {GENERIC}, false},
        {"match with the core halted",
         with_flag(comparison(elf, "cortex_m", {region(0x08000000, 1024, 1024)}), &flash::FlashComparison::core_halted),
         "success", {HALTED_MATCH, HALTED_GENERIC}, false},
        {"differs with the core halted",
         with_flag(comparison(elf, "cortex_m", {region(0x08000000, 1024, 1024, 3)}),
                   &flash::FlashComparison::core_halted),
         "error", {HALTED_DIFFER, HALTED_GENERIC}, true},
        {"match never started",
         with_flag(comparison(elf, "cortex_m", {region(0x08000000, 1024, 1024)}), &flash::FlashComparison::not_started),
         "success", {NOT_STARTED_MATCH, NOT_STARTED_GENERIC}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareFlashDialog dialog(c.record);
        EXPECT_EQ(dialog.windowTitle(), "Compare Flash with ELF");
        EXPECT_EQ(dialog.verdict_label()->text(), QString::fromStdString(c.record.summary()));
        EXPECT_TRUE(dialog.verdict_label()->font().bold());
        // The role is looked up in the theme in use, so the expected colour follows the scheme and
        // is not a fixed value.
        EXPECT_EQ(text_colour(dialog.verdict_label()), text_color_of(current_theme(), c.colour_role));
        // The verdict stands above the scrolling body.
        EXPECT_FALSE(dialog.scroll_area()->isAncestorOf(dialog.verdict_label()));

        const auto sections = read_body(dialog);
        // The ASSERT guards the element access on the next line. The same order of sections is
        // expected whatever the verdict is.
        ASSERT_EQ(titles(sections), QStringList({"Image", "Regions"}));
        const Section& image = sections[0];
        EXPECT_EQ(image.value("Path")->text(), QString::fromStdString(elf));
        EXPECT_NE(image.value("Built"), nullptr);
        EXPECT_EQ(image.value("Read back")->text(),
                  QString::fromStdString(elf::format_bytes(c.record.compared_bytes())) + " in 1.3 s");
        // These rows exist only when they have something to say, so each check compares the
        // presence of the row with the condition for it.
        EXPECT_EQ(image.value("Differing") != nullptr, c.differing_row);
        EXPECT_EQ(image.value("Session") != nullptr, !c.record.target_type.empty());
        // Depends on core_halted alone. The case that was never started has no Core row and
        // differs by its notes.
        EXPECT_EQ(image.value("Core") != nullptr, c.record.core_halted);
        EXPECT_EQ(image.notes, c.notes);
    }

    // A differing row names the first differing address; the ELF deleted since
    // leaves only the Built row out.
    std::filesystem::remove(elf);
    CompareFlashDialog dialog(comparison(elf, "", {region(0x08000000, 1024, 1024, 3)}));
    const auto sections = read_body(dialog);
    EXPECT_EQ(sections[0].labels(), QStringList({"Path", "Programmable", "Read back", "Differing"}));
    // The region starts at 0x08000000 and region() puts its first difference four bytes further
    // on.
    EXPECT_EQ(sections[0].value("Differing")->text(), "3 B, first at 0x08000004");
    EXPECT_EQ(sections[0].value("Programmable")->text(), "1.0 KB in 1 region(s)");
}

TEST_F(ReportWindows, CompareListsTwentyFourRegionsColoursEachAndCopiesThemAll) {
    std::vector<flash::RegionDiff> regions;
    // Thirty regions of 1 KB without gaps, each starting 0x400 after the one before. That is more
    // than the table shows, so the cap comes into play.
    for (std::uint32_t i = 0; i < 30; ++i) regions.push_back(region(0x08000000 + i * 0x400, 0x400, 0x400));
    // Region 1 starts at 0x08000400, so a first difference at 0x08000404 lies inside it. Regions 1
    // to 3 get a different outcome each, and region 0 stays plain for comparison.
    regions[1].differing = 2;
    regions[1].first_diff = 0x08000404;
    regions[2].skipped = "outside the device's flash";
    regions[2].compared = 0;
    // The read stopped after 0x100 of 0x400 bytes. The error text must end up in the tooltip of
    // the result cell.
    regions[3].read_error = "USB timeout";
    regions[3].compared = 0x100;
    const flash::FlashComparison record = comparison("/no/such/fw.elf", "", regions);
    CompareFlashDialog dialog(record);
    const auto sections = read_body(dialog);
    ASSERT_EQ(titles(sections), QStringList({"Image", "Regions"}));
    const Section& table = sections[1];
    // Guards the fixed indexes below. The 30 - 24 = 6 regions left out are counted in the note.
    ASSERT_EQ(table.table.size(), 24u);
    EXPECT_EQ(table.notes, QStringList({"… and 6 more region(s); Copy to Clipboard has all of them."}));

    const auto& first = table.table[0];
    // The end address is the last byte inside the region: 0x08000000 + 0x400 - 1 = 0x080003FF.
    EXPECT_EQ(first[0]->text(), "0x08000000 – 0x080003FF");
    EXPECT_EQ(first[0]->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(first[1]->text(), "1.0 KB");
    EXPECT_EQ(first[2]->text(), "identical");
    // The address cell serves as the reference for an uncoloured cell: an identical region must
    // look the same as plain text.
    const QColor ordinary = first[0]->palette().color(QPalette::WindowText);
    EXPECT_EQ(text_colour(first[2]), ordinary);
    EXPECT_EQ(text_colour(table.table[1][2]), text_color_of(current_theme(), "error"));
    EXPECT_EQ(text_colour(table.table[2][2]), text_color_of(current_theme(), "text_secondary"));
    EXPECT_EQ(table.table[3][2]->toolTip(), "USB timeout");
    EXPECT_EQ(text_colour(table.table[3][2]), text_color_of(current_theme(), "error"));

    // Copy places the record's own text, with all 30 regions; twice is the same.
    kelvara::testing::LogCapture logs;
    dialog.copy_button()->click();
    dialog.copy_button()->click();
    EXPECT_EQ(dialog.copy_button()->text(), "Copied");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(record.as_text()));
    EXPECT_EQ(dialog.report_text(), QString::fromStdString(record.as_text()));
    // Region 29 is beyond the 24 rows of the table, so finding it proves that the text is built
    // from the record and not from what is shown.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QString::fromStdString(regions[29].label())));
    EXPECT_TRUE(logs.contains("ui.reports", log::Level::Info,
                              "Copied the comparison of /no/such/fw.elf to the clipboard"));
}

// ---- Target Information ----------------------------------------------------------------

target::CoreDetails core(int index, std::uint32_t cpuid, std::string state = "Running") {
    // The CPUID goes through the real decoder, so names derived from it come from the same code as
    // in the application. The other values are fixed and shared by all cores.
    target::CoreDetails c;
    c.index = index;
    c.cpuid = cortex_m::decode_cpuid(cpuid);
    c.architecture = "ARMv7E-M";
    c.state = std::move(state);
    c.fpu = "single-precision";
    c.mpu_regions = 8;
    c.breakpoints = 6;
    c.watchpoints = 4;
    return c;
}

target::TargetInfo target_info() {
    // The base record, complete enough that each section except Not Read appears. Tests copy it
    // and change or clear the one part they are about.
    target::TargetInfo info;
    info.source_id = "swd:P1";
    info.read_at = 1.7e9;
    info.probe.description = "ST-LINK/V2-1";
    info.probe.unique_id = "0668FF";
    info.probe.firmware = "V2J37M26";
    info.probe.target_voltage = 3.27;
    info.cores = {core(0, 0x410FC241)};
    // The three numbers belong together: the upper half of 0x10076413 is the revision 0x1007 and
    // its low twelve bits are the device id 0x413. They are set one by one, so change them
    // together.
    info.device.idcode = 0x10076413;
    info.device.dev_id = 0x413;
    info.device.rev_id = 0x1007;
    info.device.name = "STM32F405/407/415/417";
    info.device.flash_size_kb = 1024;
    // 24 hex digits without spaces. The window shows them in three groups of eight.
    info.device.unique_id = "003A00283438510A33393935";
    info.target_type = "cortex_m";
    info.components = {"SCS", "DWT", "FPB", "ITM", "TPIU", "ETM"};
    return info;
}

const QString NO_VOLTAGE = "The probe reports no target voltage. On an ST-LINK that means the VTarget pin sees "
                           "nothing: check that the board is powered and that the debug header's reference pin is "
                           "connected.";
const QString LOW_VOLTAGE = "The sensed target voltage is below 1.6 V — lower than any Cortex-M part runs its debug "
                            "interface at. Reads may fail intermittently.";

TEST_F(ReportWindows, TargetInfoFlagsTheVoltageBelowOnePointSix) {
    // The voltage is optional: an absent value means the probe reported none, which gets another
    // text and another note than a measured 0.0.
    struct Case {
        std::optional<double> volts;
        const char* shown;
        QStringList notes;
    };
    // The limit itself is accepted: 1.59 brings the warning and 1.6 does not.
    const Case cases[] = {
        {std::nullopt, "not reported", {NO_VOLTAGE}},
        {0.0, "0.00 V", {LOW_VOLTAGE}},
        {1.59, "1.59 V", {LOW_VOLTAGE}},
        {1.6, "1.60 V", {}},
        {3.3, "3.30 V", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        target::TargetInfo info = target_info();
        info.probe.target_voltage = c.volts;
        TargetInfoDialog dialog(info);
        const auto sections = read_body(dialog);
        const Section* probe = find(sections, "Probe");
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe->value("Target voltage")->text(), c.shown);
        EXPECT_EQ(probe->notes, c.notes);
    }
}

// What a missing voltage means is said of an ST-LINK only; any other probe
// or debug adapter may sense none at all.
TEST_F(ReportWindows, TargetInfoSaysWhatAMissingVoltageMeansForTheProbeAtHand) {
    const QString other = "The probe reports no target voltage. Not every probe or debug adapter senses one; where "
                          "this one does, check that the board is powered and that the debug header's reference pin "
                          "is connected.";
    // The two names the probe can be recognised by. Either may be empty.
    struct Case {
        const char* description;
        const char* product;
        QString note;
    };
    // The first three cases find the ST-LINK in the description or in the product name, with or
    // without the hyphen and in mixed case. The rest get the general note, the simulated target
    // included.
    const Case cases[] = {
        {"ST-LINK/V2-1", "", NO_VOLTAGE},
        {"STLINK-V3", "", NO_VOLTAGE},
        {"", "STM32 STLink", NO_VOLTAGE},
        {"CMSIS-DAP", "DAPLink CMSIS-DAP", other},
        {"J-Link", "J-Link", other},
        {"Simulated target (example firmware)", "", other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        target::TargetInfo info = target_info();
        info.probe.description = c.description;
        info.probe.product_name = c.product;
        // Removes the 3.27 V of the base record, so that the note on a missing voltage appears at
        // all.
        info.probe.target_voltage.reset();
        TargetInfoDialog dialog(info);
        const auto sections = read_body(dialog);
        const Section* probe = find(sections, "Probe");
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe->notes, QStringList{c.note});
    }
}

TEST_F(ReportWindows, TargetInfoShowsSectionsForWhatTheRecordHolds) {
    {
        TargetInfoDialog dialog(target_info(), "cortex-m4");
        EXPECT_EQ(dialog.windowTitle(), "Target Information");
        const auto sections = read_body(dialog);
        // With a single core the heading is plain "Core"; a number is added only when there are
        // more.
        ASSERT_EQ(titles(sections), QStringList({"Probe", "Device", "Core", "Debug Components", "Loaded Firmware"}));
        EXPECT_EQ(sections[0].labels(),
                  QStringList({"Probe", "Serial", "Firmware", "Target voltage", "Connected as", "Read at"}));
        EXPECT_EQ(sections[1].value("Device")->text(), "STM32F405/407/415/417");
        EXPECT_EQ(sections[1].value("Flash size")->text(), "1024 KB");
        EXPECT_EQ(sections[1].value("Unique device ID")->text(), "003A0028 3438510A 33393935");
        EXPECT_TRUE(sections[1].notes.isEmpty());
        const Section& c = sections[2];
        EXPECT_EQ(c.labels(), QStringList({"Core", "CPUID", "Implementer", "Architecture", "State", "FPU",
                                           "MPU regions", "Hardware breakpoints", "Watchpoints"}));
        EXPECT_EQ(c.value("CPUID")->text(), "0x410FC241");
        // The record holds "Running"; the window shows the state in lower case.
        EXPECT_EQ(c.value("State")->text(), "running");
        EXPECT_TRUE(c.notes.isEmpty());
        EXPECT_EQ(sections[3].value("ROM table")->text(), "SCS, DWT, FPB, ITM, TPIU, ETM");
        // The CPUID 0x410FC241 decodes to a Cortex-M4, the same core the ELF was built for, so the
        // answer is yes and no note follows.
        EXPECT_EQ(sections[4].value("Matches target")->text(), "yes");
        EXPECT_TRUE(sections[4].notes.isEmpty());
    }
    {
        // Two cores, one halted in mixed case, no MPU on core 0 and none read
        // on core 1; an id that names no part; an M4 image on an M7; notes.
        target::TargetInfo info = target_info();
        // Core 0 now has the CPUID of a Cortex-M7 while the ELF stays on cortex-m4, which causes
        // the "no" further down.
        info.cores = {core(0, 0x411FC272, "Halted"), core(1, 0x410FC241)};
        // Zero and absent are different answers: zero regions are shown as "none", while a value
        // that was not read leaves out the whole row.
        info.cores[0].mpu_regions = 0;
        info.cores[1].mpu_regions.reset();
        info.device.name.clear();
        // An empty list removes the Debug Components section, so Loaded Firmware moves up to index
        // 4.
        info.components.clear();
        info.notes = {"MVFR0 at 0xE000EF40: read failed"};
        TargetInfoDialog dialog(info, "cortex-m4");
        const auto sections = read_body(dialog);
        // The read failure in the record's notes opens a last section called Not Read. The fixed
        // indexes below depend on this order.
        ASSERT_EQ(titles(sections), QStringList({"Probe", "Device", "Core 0", "Core 1", "Loaded Firmware", "Not Read"}));
        EXPECT_EQ(sections[1].value("Device")->text(), "not recognised");
        EXPECT_EQ(sections[1].notes.size(), 1);
        EXPECT_TRUE(sections[1].notes[0].startsWith("This device id is not one Kelvara has a name for."));
        EXPECT_EQ(sections[2].value("State")->text(), "halted");
        EXPECT_EQ(sections[2].value("MPU regions")->text(), "none");
        EXPECT_EQ(sections[2].notes.size(), 1);
        EXPECT_TRUE(sections[2].notes[0].startsWith("The core is halted."));
        EXPECT_EQ(sections[3].value("MPU regions"), nullptr);
        EXPECT_EQ(sections[4].value("Matches target")->text(), "no");
        EXPECT_EQ(sections[4].notes.size(), 1);
        EXPECT_TRUE(sections[4].notes[0].startsWith("The loaded ELF was built for a different core"));
        EXPECT_EQ(sections[5].rows.size(), 1u);
        // Entries of this section are rows with an empty label, the message standing in the value
        // column.
        EXPECT_EQ(sections[5].rows[0].first, "");
        EXPECT_EQ(sections[5].rows[0].second->text(), "MVFR0 at 0xE000EF40: read failed");
    }
    {
        // No id code and no ELF: neither Device nor Loaded Firmware.
        target::TargetInfo info = target_info();
        // Clears every device field at once. The section is then left out, not shown with empty
        // rows.
        info.device = {};
        TargetInfoDialog dialog(info);
        EXPECT_EQ(titles(read_body(dialog)), QStringList({"Probe", "Core", "Debug Components"}));
        kelvara::testing::LogCapture logs;
        dialog.copy_button()->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(info.as_text()));
        EXPECT_TRUE(logs.contains("ui.reports", log::Level::Info, "Copied target information for swd:P1 to the clipboard"));
    }
    TargetInfoDialog with_elf(target_info(), "cortex-m7");
    with_elf.copy();
    // The core named by the ELF is part of the copied text, so the expected text must be built
    // with the same argument.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(target_info().as_text("cortex-m7")));
}

// ---- ELF Information -------------------------------------------------------------------

elf::ElfInfo elf_info() {
    // The base record, filled so that none of the notes on optimisation, debug level or missing
    // debug information applies. Tests change single fields to bring a note up.
    elf::ElfInfo info;
    info.path = "/work/fw/build/firmware.elf";
    info.size_bytes = 412345;
    info.mtime = 1.7e9;
    info.sha256 = std::string(64, 'a');
    info.build_id = "0123abcd";
    info.machine = "ARM";
    info.bits = 32;
    info.file_type = "EXEC";
    info.entry_point = 0x080001c1;
    info.toolchain = "GCC: (Arm GNU Toolchain 13.2) 13.2.1";
    elf::BuildFlags flags;
    flags.cpu = "cortex-m4";
    flags.fpu = "fpv4-sp-d16";
    flags.float_abi = "hard";
    flags.optimization = "-O0";
    flags.debug = "-g3";
    flags.std = "gnu11";
    flags.raw = "GNU C11 13.2.1 -mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard -g3 -O0 -std=gnu11";
    info.build_flags = flags;
    info.flash_bytes = 20480;
    info.ram_bytes = 8192;
    // The last field of each entry tells whether the section lies in RAM. The Memory table shows
    // it as "RAM" or "Flash" in its fourth column.
    info.sections = {{".isr_vector", 0x08000000, 0x188, false}, {".text", 0x08000188, 0x4000, false},
                     {".data", 0x20000000, 0x40, true}, {".bss", 0x20000040, 0x1000, true}};
    info.has_dwarf = true;
    info.dwarf_version = 5;
    info.compile_units = 1234;
    info.symtab_entries = 321;
    info.debug_sections = {{".debug_info", 90000}};
    info.located_variables = 42;
    return info;
}

elf::SymbolSummary summary() {
    elf::SymbolSummary s;
    // The figures agree with each other: 12000 in RAM and 345 in flash make 12345, and the three
    // channels are one resolved, one changed and one missing.
    s.total = 12345;
    s.roots = 42;
    s.in_ram = 12000;
    s.in_flash = 345;
    s.by_type = {{"uint32_t", 100}, {"float", 20}};
    s.channels = 3;
    s.channels_ok = 1;
    s.channels_changed = 1;
    s.channels_missing = 1;
    return s;
}

// Compared as a whole with the notes of the Target and Toolchain section. When both notes apply,
// this one comes before THIN.
const QString OPTIMISED = "Built with optimization — the compiler may keep a variable in a register, merge it with "
                          "another or drop it entirely, so not every variable in the source has an address to trace.";
const QString THIN = "Built with -g1, which records no struct members or local detail. Rebuild with -g3 for the full "
                     "variable tree.";

TEST_F(ReportWindows, ElfInfoShowsEveryGroupTheRecordHolds) {
    // The final true says that the file has changed on disk since it was read, which produces the
    // note in the File section and a line in the copied text.
    ElfInfoDialog dialog(elf_info(), summary(), true);
    EXPECT_EQ(dialog.windowTitle(), "ELF Information");
    const auto sections = read_body(dialog);
    ASSERT_EQ(titles(sections), QStringList({"File", "Target and Toolchain", "Memory", "Debug Information",
                                              "Variables", "This Workspace"}));
    EXPECT_EQ(sections[0].labels(), QStringList({"Path", "Size", "Modified", "SHA-256", "Build ID"}));
    EXPECT_EQ(sections[0].notes, QStringList({"This file has changed on disk since it was read. Use ELF → Reload ELF "
                                              "to pick up the new addresses."}));
    const Section& target = sections[1];
    EXPECT_EQ(target.labels(), QStringList({"Machine", "Type", "Entry point", "Core", "Compiler", "Optimization",
                                            "Debug level", "Language", "Producer"}));
    EXPECT_EQ(target.value("Machine")->text(), "ARM, 32-bit, little-endian");
    EXPECT_EQ(target.value("Entry point")->text(), "0x080001c1");
    // The expected text is built by the same function the program offers for it, so this checks
    // that the row is there and not how a core is worded.
    EXPECT_EQ(target.value("Core")->text(), QString::fromStdString(elf::describe_core(*elf_info().build_flags)));
    EXPECT_TRUE(target.notes.isEmpty()) << "-O0 and -g3 are neither optimised nor thin";
    const Section& memory = sections[2];
    ASSERT_EQ(memory.table.size(), 4u);
    EXPECT_EQ(memory.table[1][0]->text(), ".text");
    EXPECT_EQ(memory.table[1][1]->text(), "0x08000188");
    // 0x4000 bytes are 16384, which is 16.0 KB at 1024 bytes each.
    EXPECT_EQ(memory.table[1][2]->text(), "16.0 KB");
    EXPECT_EQ(memory.table[1][3]->text(), "Flash");
    EXPECT_EQ(memory.table[3][3]->text(), "RAM");
    EXPECT_EQ(sections[3].value("Compile units")->text(), "1,234");
    // The base record counts no folded variables, so the row must be absent and not show a zero.
    EXPECT_EQ(sections[3].value("Constant-folded"), nullptr);
    EXPECT_EQ(sections[4].value("Traceable")->text(), "12,345 from 42 top-level");
    EXPECT_EQ(sections[4].value("By type")->text(), "uint32_t 100, float 20");
    EXPECT_EQ(sections[5].labels(),
              QStringList({"Channels", "Resolved against this ELF", "Address changed", "Missing from this ELF"}));

    kelvara::testing::LogCapture logs;
    dialog.copy_button()->click();
    // Built from a new record with the same summary and flag. Leaving out either argument would
    // give another text than the one copied.
    const QString text = QString::fromStdString(elf_info().as_text(summary(), true));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_TRUE(text.contains("Changed on disk"));
    EXPECT_TRUE(logs.contains("ui.reports", log::Level::Info,
                              "Copied ELF information for /work/fw/build/firmware.elf to the clipboard"));
}

TEST_F(ReportWindows, ElfInfoNotesFollowTheBuildAndTheDebugInformation) {
    struct Case {
        const char* optimization;
        const char* debug;
        QStringList notes;
    };
    // -Og does not count as optimised here and a bare -g is not thin. Level 1 is recognised in -g1
    // as well as in -ggdb1.
    const Case cases[] = {
        {"-O0", "-g3", {}}, {"-Og", "-g", {}}, {"-Os", "-g3", {OPTIMISED}},
        {"-O2", "-g1", {OPTIMISED, THIN}}, {"-O0", "-ggdb1", {THIN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.optimization) + " " + c.debug);
        elf::ElfInfo info = elf_info();
        // build_flags is optional and elf_info() fills it, which is what makes the access without
        // a check possible.
        info.build_flags->optimization = c.optimization;
        info.build_flags->debug = c.debug;
        ElfInfoDialog dialog(info, summary());
        EXPECT_EQ(read_body(dialog)[1].notes, c.notes);
    }

    // No build flags, no DWARF, channels but no symbols: the heading of
    // Debug Information with its note alone, and neither Variables nor
    // This Workspace.
    elf::ElfInfo bare = elf_info();
    bare.build_flags.reset();
    bare.has_dwarf = false;
    // Set on purpose although there is no debug information: even a count of folded variables must
    // not bring back a row in that section.
    bare.folded_out = 7;
    // Two channels but a total of zero symbols. Without symbols there is nothing to resolve them
    // against, so This Workspace is left out along with Variables.
    elf::SymbolSummary none;
    none.channels = 2;
    none.channels_missing = 2;
    ElfInfoDialog dialog(bare, none);
    const auto sections = read_body(dialog);
    ASSERT_EQ(titles(sections), QStringList({"File", "Target and Toolchain", "Memory", "Debug Information"}));
    EXPECT_EQ(sections[1].labels(), QStringList({"Machine", "Type", "Entry point", "Compiler"}));
    EXPECT_TRUE(sections[1].notes.isEmpty());
    EXPECT_TRUE(sections[3].rows.empty());
    EXPECT_EQ(sections[3].notes, QStringList({"This image carries no DWARF debug info, so no variables can be "
                                              "resolved from it. Rebuild the firmware with -g."}));

    // Folded variables: a row whose tooltip is the note, and the note itself.
    elf::ElfInfo folded = elf_info();
    folded.folded_out = 7;
    folded.declared_only = 3;
    // No summary at all is allowed as well, and the window then ends after the Debug Information
    // section.
    ElfInfoDialog with_folded(folded, std::nullopt);
    const auto more = read_body(with_folded);
    ASSERT_EQ(titles(more).size(), 4);
    const Section& debug = more[3];
    ASSERT_NE(debug.value("Constant-folded"), nullptr);
    // value(0) gives an empty string when there are no notes, where an index would fail. The
    // startsWith check below makes sure the two are not merely both empty.
    EXPECT_EQ(debug.value("Constant-folded")->toolTip(), debug.notes.value(0));
    EXPECT_TRUE(debug.notes.value(0).startsWith("Variables the compiler constant-folded"));
    EXPECT_EQ(debug.value("Declarations only")->text(), "3");

    // The values around the first separator, 999 and 1000, and one number that needs two
    // separators.
    EXPECT_EQ(grouped_count(0), "0");
    EXPECT_EQ(grouped_count(999), "999");
    EXPECT_EQ(grouped_count(1000), "1,000");
    EXPECT_EQ(grouped_count(1234567), "1,234,567");
}

// ---- the frame ------------------------------------------------------------------------------

TEST_F(ReportWindows, TheWindowOpensWithinTheScreenAndLongValuesWrap) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    // The cap is 85 percent of the space the screen leaves to windows, rounded down to a whole
    // pixel. On a width of 1000 that is 850.
    const int max_width = static_cast<int>(0.85 * available.width());
    const int max_height = static_cast<int>(0.85 * available.height());

    // A path many times the screen's width wraps; the window opens at its floor
    // or its fitted width, never beyond the cap.
    elf::ElfInfo info = elf_info();
    // The finished path has 794 characters: 42 here, 740 from the thirty folders and 12 from the
    // file name.
    info.path = "/" + std::string(40, 'd') + "/";
    for (int i = 0; i < 30; ++i) info.path += "very_long_folder_name_" + std::to_string(i) + "/";
    info.path += "firmware.elf";
    ElfInfoDialog dialog(info, summary());
    // The floor of 620 gives way on a small screen. With 640 pixels available the cap is 544, and
    // the window then has to be at least that wide.
    EXPECT_GE(dialog.width(), std::min(620, max_width));
    EXPECT_LE(dialog.width(), max_width);
    // The height does not depend on the long path: it is the preferred body height plus the title
    // bar, unless the cap is smaller.
    EXPECT_EQ(dialog.height(), std::min(560 + DialogTitleBar::HEIGHT, max_height));
    EXPECT_EQ(dialog.minimumSize(), QSize(420, 300));

    dialog.show();
    // The label heights and positions below are final only after the shown window has been laid
    // out, hence the wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QLabel* path = read_body(dialog)[0].value("Path");
    EXPECT_GT(path->height(), path->fontMetrics().height() * 2) << "wrapped onto several lines";
    // Maps the right edge of the label to window coordinates, since the label sits several parents
    // deep.
    EXPECT_LE(path->mapTo(&dialog, QPoint(path->width(), 0)).x(), dialog.width());
    // A maximum of 0 means there is nothing to scroll to sideways, so the long path really was
    // wrapped.
    EXPECT_EQ(dialog.scroll_area()->horizontalScrollBar()->maximum(), 0);
    // The rows below the path do not overlap it.
    QLabel* size = read_body(dialog)[0].value("Size");
    // Checks that the wrapped path got its full height in the grid: the next row must start at or
    // below the path's lower edge.
    EXPECT_GE(size->mapTo(&dialog, QPoint(0, 0)).y(), path->mapTo(&dialog, QPoint(0, path->height())).y());
    // The buttons stay inside the window when the body scrolls.
    const QRect copy(dialog.copy_button()->mapTo(&dialog, QPoint(0, 0)), dialog.copy_button()->size());
    EXPECT_TRUE(dialog.rect().contains(copy));
    // The body must really be taller than its view, or the check on the button above would say
    // nothing about scrolling.
    EXPECT_GT(dialog.scroll_area()->verticalScrollBar()->maximum(), 0);

    // A small record opens at the floor width.
    TargetInfoDialog small(target_info());
    // This window has a floor of its own, 560 by 520 without the title bar, against 620 by 560 for
    // the ELF window.
    EXPECT_EQ(small.width(), std::min(560, max_width));
    EXPECT_EQ(small.height(), std::min(520 + DialogTitleBar::HEIGHT, max_height));

    // on_screen caps each direction by its own side of the screen.
    EXPECT_EQ(small.on_screen(100000, true), max_height);
    EXPECT_EQ(small.on_screen(100000, false), max_width);
    EXPECT_EQ(small.on_screen(50, false), 50);
}

// ---- Flash Target ----------------------------------------------------------------------------

flash::FlashPlan plan_of(const std::string& path, int regions) {
    // Regions of 1 KB that start 0x1000 apart, so there are gaps between them and the total in KB
    // equals the number of regions.
    flash::FlashPlan plan;
    plan.path = path;
    for (int i = 0; i < regions; ++i) {
        flash::FlashRegion r;
        r.address = 0x08000000 + static_cast<std::uint32_t>(i) * 0x1000;
        r.data.assign(0x400, 0xAB);
        plan.regions.push_back(r);
    }
    return plan;
}

// The position in this list matters: the combo puts its auto-detect entry first, so each name sits
// one index higher there.
const std::vector<std::string> TARGETS = {"stm32f103c8", "stm32f405rg", "stm32f407vg"};

TEST_F(ReportWindows, FlashTargetListsTheImageAndAtMostSixRegions) {
    const std::string elf = dir_.write("fw.elf", "image").string();
    {
        FlashTargetDialog dialog(plan_of(elf, 9), TARGETS);
        EXPECT_EQ(dialog.windowTitle(), "Flash Target");
        const QStringList lines = dialog.region_lines();
        // Six regions and one closing line; 9 - 6 = 3 are left over for its count.
        ASSERT_EQ(lines.size(), 7);
        EXPECT_EQ(lines[0], "0x08000000 – 0x080003FF   1.0 KB");
        EXPECT_EQ(lines[6], "… and 3 more");
        // Only the beginning is compared, because the time after "built" depends on when the test
        // wrote the file.
        EXPECT_TRUE(dialog.firmware_label()->text().startsWith("<b>fw.elf</b><br>9.0 KB in 9 region(s) · built "))
            << dialog.firmware_label()->text().toStdString();
        EXPECT_EQ(dialog.firmware_label()->toolTip(), QString::fromStdString(elf));
        EXPECT_GE(dialog.minimumWidth(), 520);
    }
    {
        // Exactly six: all listed, no extra line; an unreadable file drops only " · built".
        FlashTargetDialog dialog(plan_of("/no/such/fw.elf", 6), TARGETS);
        EXPECT_EQ(dialog.region_lines().size(), 6);
        EXPECT_EQ(dialog.firmware_label()->text(), "<b>fw.elf</b><br>6.0 KB in 6 region(s)");
    }
}

TEST_F(ReportWindows, FlashTargetReturnsTheDeviceAsTypedAndTheOptions) {
    const flash::FlashPlan plan = plan_of("/no/such/fw.elf", 1);
    {
        FlashTargetDialog dialog(plan, TARGETS);
        QComboBox* box = dialog.device_box();
        // The three targets and the auto-detect entry in front of them.
        EXPECT_EQ(box->count(), 4);
        EXPECT_EQ(box->itemText(0), "Auto-detect from the device id");
        EXPECT_EQ(box->currentIndex(), 0);
        EXPECT_EQ(dialog.target_type(), "");
        EXPECT_TRUE(box->isEditable());
        EXPECT_EQ(box->insertPolicy(), QComboBox::NoInsert);
        EXPECT_EQ(box->completer()->filterMode(), Qt::MatchContains);
        EXPECT_EQ(box->completer()->caseSensitivity(), Qt::CaseInsensitive);
        // What is typed into the box and the target type that must come out: trimmed and in lower
        // case. A name missing from the list passes through, and both the auto-detect text and an
        // empty box mean no type.
        const struct {
            const char* typed;
            const char* returned;
        } typed[] = {{"STM32F405RG", "stm32f405rg"}, {"  Stm32G071  ", "stm32g071"},
                     {"Auto-detect from the device id", ""}, {"", ""}};
        for (const auto& t : typed) {
            box->setEditText(QString::fromUtf8(t.typed));
            EXPECT_EQ(dialog.target_type(), QString::fromUtf8(t.returned)) << t.typed;
        }
        EXPECT_EQ(box->count(), 4) << "typed text is never inserted";
    }
    {
        // A stored device found in the list is selected; one no longer listed shows as typed.
        FlashTargetDialog listed(plan, TARGETS, "stm32f405rg");
        // The name is second in TARGETS, which makes it index 2 behind the auto-detect entry.
        EXPECT_EQ(listed.device_box()->currentIndex(), 2);
        FlashTargetDialog gone(plan, TARGETS, "stm32h743zi");
        // The index still points at auto-detect while the text names a device. The choice
        // therefore has to be read from the text, as target_type() does.
        EXPECT_EQ(gone.device_box()->currentIndex(), 0);
        EXPECT_EQ(gone.device_box()->currentText(), "stm32h743zi");
        EXPECT_EQ(gone.target_type(), "stm32h743zi");
    }
    {
        // The three switches are verify, reset and chip erase, in this order. The mixed values
        // would reveal two of them being swapped.
        FlashTargetDialog dialog(plan, TARGETS, "", true, false, true);
        EXPECT_TRUE(dialog.verify_box()->isChecked());
        EXPECT_FALSE(dialog.reset_box()->isChecked());
        EXPECT_TRUE(dialog.chip_erase_box()->isChecked());
        EXPECT_EQ(dialog.result_choices().second, (FlashTargetDialog::Options{true, false, "chip"}));
        dialog.chip_erase_box()->setChecked(false);
        dialog.verify_box()->setChecked(false);
        // Without the tick the erase mode is an empty string, so no other mode is passed on in
        // place of "chip".
        EXPECT_EQ(dialog.result_choices().second, (FlashTargetDialog::Options{false, false, ""}));
        // Programming starts only from an explicit press of Flash.
        EXPECT_TRUE(dialog.cancel_button()->isDefault());
        EXPECT_FALSE(dialog.flash_button()->autoDefault());
        dialog.show();
        // Qt makes a focused button the default one when it has autoDefault set. With it off,
        // Flash may hold the focus and still not be triggered by Return.
        dialog.flash_button()->setFocus();
        EXPECT_FALSE(dialog.flash_button()->isDefault());
        // Return sent to the dialog presses its default button, which is Cancel.
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // The dialog closed itself after Return and has to be shown again before Flash can be
        // tried.
        dialog.show();
        dialog.flash_button()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}

// ---- the looks --------------------------------------------------------------------------------

void save_if_asked(const QImage& image, const QString& name) {
    const char* dir = std::getenv("KELVARA_SCREENSHOT_DIR");
    // An unset and an empty variable are treated alike: nothing is written, and the checks of the
    // calling test are not affected.
    if (!dir || !*dir) return;
    // Creates the folder together with any missing parents, because saving an image does not
    // create one.
    QDir().mkpath(QString::fromLocal8Bit(dir));
    EXPECT_TRUE(image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png")));
}

// No label inside the window is cut off at the right: each fits its parent.
void expect_nothing_clipped(QDialog& dialog, const QString& name) {
    // The search covers all levels below the dialog, so labels inside the scroll area are
    // included.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        // Hidden and empty labels are skipped, since their geometry says nothing about text being
        // cut off.
        if (!label->isVisibleTo(&dialog) || label->text().isEmpty()) continue;
        const QWidget* parent = label->parentWidget();
        EXPECT_LE(label->geometry().right(), parent->rect().right())
            << name.toStdString() << ": " << label->text().toStdString();
        // A wrapping label may be narrower than its text. One that does not wrap needs at least
        // the width of its minimum size hint.
        if (!label->wordWrap()) {
            EXPECT_GE(label->width(), label->minimumSizeHint().width())
                << name.toStdString() << ": " << label->text().toStdString();
        }
    }
}

TEST_F(ReportWindows, EveryWindowInBothSchemes) {
    const std::string elf = dir_.write("firmware.elf", "image").string();
    for (const QString scheme : {"Light", "Dark"}) {
        // Comes before the windows are built, so each of them is created under the scheme it is
        // checked against.
        theme_manager().set_theme(scheme);
        const Theme theme = current_theme();
        // One matching, one differing and one skipped region, so the picture shows all three kinds
        // of row.
        std::vector<flash::RegionDiff> regions = {region(0x08000000, 0x4000, 0x4000),
                                                  region(0x08004000, 0x188, 0x188, 12)};
        regions.push_back(region(0x20000000, 0x40, 0));
        regions.back().skipped = "outside the device's flash";
        // The vector owns the windows until the end of this scheme's round. Their order counts,
        // because the comparison is fetched by index 0 further down.
        std::vector<std::pair<QString, std::unique_ptr<QDialog>>> windows;
        windows.emplace_back("compare_flash", std::make_unique<CompareFlashDialog>(comparison(elf, "cortex_m", regions)));
        target::TargetInfo info = target_info();
        // Below the 1.6 V limit and combined with an ELF for another core, so this window shows
        // its notes as well.
        info.probe.target_voltage = 1.2;
        info.notes = {"MVFR0 at 0xE000EF40: read failed"};
        windows.emplace_back("target_info", std::make_unique<TargetInfoDialog>(info, "cortex-m7"));
        elf::ElfInfo elf_record = elf_info();
        elf_record.build_flags->optimization = "-Os";
        windows.emplace_back("elf_info", std::make_unique<ElfInfoDialog>(elf_record, summary(), true));
        windows.emplace_back("flash_target", std::make_unique<FlashTargetDialog>(plan_of(elf, 8), TARGETS,
                                                                                   "stm32f405rg"));
        for (auto& [name, dialog] : windows) {
            const QString file = name + "_" + scheme.toLower();
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            QTest::qWait(30);
            const QImage image = kelvara::testing::grab_image(*dialog);
            save_if_asked(image, file);
            // The sample lies in the title bar's height, a third of the way across, and must have
            // the header colour of the scheme.
            EXPECT_TRUE(kelvara::testing::pixel_near(image, {image.width() / 3, DialogTitleBar::HEIGHT / 2 + 1},
                                                     QColor(theme.instrument_header)))
                << file.toStdString();
            // The leftmost column of pixels, halfway down, belongs to the frame.
            EXPECT_TRUE(kelvara::testing::pixel_near(image, {0, image.height() / 2}, dialog_frame_color(theme)))
                << file.toStdString();
            expect_nothing_clipped(*dialog, file);
            // The cast returns null for a dialog that is not a report window, and such a dialog
            // skips the checks on sections.
            if (auto* report = dynamic_cast<ReportWindow*>(dialog.get())) {
                // The values of every section start at one column.
                std::set<int> value_x;
                for (const Section& section : read_body(*report)) {
                    for (const auto& row : section.rows) value_x.insert(row.second->mapTo(report, QPoint(0, 0)).x());
                }
                // The ELF's digest is too wide for that on a small screen; lining
                // up gives way there, and nothing scrolls sideways.
                if (name != "elf_info" || QGuiApplication::primaryScreen()->availableGeometry().width() >= 1200) {
                    EXPECT_EQ(value_x.size(), 1u) << file.toStdString();
                }
                EXPECT_EQ(report->scroll_area()->horizontalScrollBar()->maximum(), 0) << file.toStdString();
                auto* scroll = report->scroll_area();
                // Moves to the end of the body, so the second picture shows what the first one
                // could not hold.
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                save_if_asked(kelvara::testing::grab_image(*dialog), file + "_end");
            }
        }
        // The verdict of a differing comparison is drawn in the error colour.
        auto* compare = static_cast<CompareFlashDialog*>(windows[0].second.get());
        const QImage image = kelvara::testing::grab_image(*compare);
        QLabel* verdict = compare->verdict_label();
        // The verdict's place in window coordinates, which are also those of the grabbed image.
        const QRect where(verdict->mapTo(compare, QPoint(0, 0)), verdict->size());
        EXPECT_TRUE(kelvara::testing::any_pixel_near(image, where, text_color_of(theme, "error"), 60))
            << scheme.toStdString();
    }
}

}  // namespace
}  // namespace kelvara::ui
