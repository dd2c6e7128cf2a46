// The parser on firmware a real compiler built: the kinds and facts gdb does
// not report, and files that are not usable firmware images.
#include "core/elf/elf_error.h"
#include "core/elf/parser.h"
#include "firmware_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace kelvara::elf {
namespace {

// One row of the table below. The name is the full path the parser builds, with array indices and
// member names spelled out, so a row can reach a nested leaf as well as a whole global.
struct KindCase {
    const char* name;
    SymbolType type;
    // In bytes. For a bit field this counts the bytes its bits touch, not the size of its declared
    // type: g_signed.crossing is INT32 but lies in bits 28..36, which fall in bytes 3 and 4, so
    // its size is 2.
    std::int64_t size;
};

class FirmwareBuilds : public ::testing::TestWithParam<const char*> {};

TEST_P(FirmwareBuilds, KindsOfEveryGlobal) {
    const std::string elf = testing::firmware_path(GetParam());
    KELVARA_REQUIRE_FIRMWARE(elf);
    // Kept as a named object because elf_hash() is read after parse(), to compare it with the hash
    // stored in the symbols.
    ElfParser parser(elf);
    const SymbolMap symbols = parser.parse();
    const KindCase cases[] = {
        {"g_u8", SymbolType::UINT8, 1},
        {"g_u16", SymbolType::UINT16, 2},
        {"g_u32", SymbolType::UINT32, 4},
        {"g_u64", SymbolType::UINT64, 8},
        {"g_i8", SymbolType::INT8, 1},
        {"g_i16", SymbolType::INT16, 2},
        {"g_i32", SymbolType::INT32, 4},
        {"g_i64", SymbolType::INT64, 8},
        {"g_f32", SymbolType::FLOAT32, 4},
        {"g_f64", SymbolType::FLOAT64, 8},
        {"g_bool", SymbolType::BOOL, 1},
        {"g_mode", SymbolType::ENUM, 1},
        {"g_ptr", SymbolType::UINT32, 4},
        {"g_volatile_reg", SymbolType::UINT32, 4},
        {"g_const_volatile", SymbolType::UINT32, 4},
        {"g_name", SymbolType::ARRAY, 12},
        {"g_name[3]", SymbolType::UINT8, 1},
        {"g_status.level", SymbolType::INT32, 2},  // bits 4..8 span two bytes
        {"g_status.wide", SymbolType::UINT16, 2},
        {"g_packed.sign", SymbolType::INT8, 2},
        {"g_signed.trim", SymbolType::INT32, 1},
        {"g_signed.crossing", SymbolType::INT32, 2},   // bits 28..36: into the second word
        {"g_wide_signed.big", SymbolType::INT64, 6},   // 40 bits of 64-bit storage
        {"g_wide_signed.one", SymbolType::INT32, 1},
        {"g_wide_signed.flag", SymbolType::BOOL, 1},
        {"g_wide_signed.mode", SymbolType::ENUM, 1},
        {"g_packet", SymbolType::STRUCT, 12},
        {"g_packet.__union", SymbolType::UNION, 4},
        {"g_packet.__union.__struct.hi", SymbolType::UINT16, 2},
        {"g_packet.__struct_2.prio", SymbolType::UINT8, 1},
        {"g_variant", SymbolType::UNION, 8},
        {"g_variant.__struct_2.c1", SymbolType::UINT8, 1},
        {"g_controller.chan[3].axis.z", SymbolType::FLOAT32, 4},
        {"g_controller.callback", SymbolType::UINT32, 4},
        {"g_matrix[2]", SymbolType::ARRAY, 16},
        {"g_cube[1][2]", SymbolType::ARRAY, 4},
        {"g_blob.data", SymbolType::ARRAY, 0},
        {"g_flash_table", SymbolType::ARRAY, 32},
    };
    for (const auto& c : cases) {
        const ElfSymbol* symbol = symbols.find(c.name);
        // Has to be an ASSERT: it leaves the test on a missing name, before the lines below
        // dereference the pointer.
        ASSERT_NE(symbol, nullptr) << c.name;
        EXPECT_EQ(symbol->type, c.type) << c.name;
        EXPECT_EQ(symbol->size_bytes, c.size) << c.name;
        EXPECT_EQ(symbol->elf_path, elf);
        EXPECT_EQ(symbol->elf_hash, parser.elf_hash());
    }

    const ElfSymbol& mode = *symbols.find("g_mode");
    EXPECT_EQ(mode.enum_type_name, "mode_t");
    // Vector equality checks order too, so the enumerators must come out with MODE_FAULT first and
    // MODE_SERVICE last, and -1 must not turn into 255.
    EXPECT_EQ(mode.enum_values, (std::vector<EnumeratorInfo>{
                                    {"MODE_FAULT", -1}, {"MODE_IDLE", 0}, {"MODE_RUN", 1}, {"MODE_SERVICE", 7}}));
    EXPECT_TRUE(mode.enum_signed) << "a negative enumerator gives the enumeration a signed type";
    EXPECT_EQ(symbols.find("g_mode_alias")->enum_type_name, "mode_t");
    // An enum inside an array element carries the full list of enumerators, just as a plain global
    // does.
    EXPECT_EQ(symbols.find("g_channels[2].mode")->enum_values.size(), 4u);
    EXPECT_EQ(symbols.find("g_unbounded")->array_count, 5);
    // The count covers the outermost dimension alone. g_cube[1][2] is still an ARRAY in the table
    // above, so the inner dimensions are reached through the elements.
    EXPECT_EQ(symbols.find("g_cube")->array_count, 2);
    // An array declared without a bound has no count at all, which is not the same as a count of
    // 0. Its size in the table is 0 bytes.
    EXPECT_FALSE(symbols.find("g_blob.data")->array_count.has_value());
    // Together with the next line this is a half-open window of 0x80000 bytes, so the test does
    // not depend on where exactly the linker puts the table.
    EXPECT_GE(symbols.find("g_flash_table")->address, 0x08000000u);
    EXPECT_LT(symbols.find("g_flash_table")->address, 0x08080000u);
    EXPECT_FALSE(symbols.contains("g_unused_dropped"));  // garbage-collected: DW_OP_addr 0
    EXPECT_FALSE(symbols.contains("calls"));             // a function static
    EXPECT_EQ(parser.elf_hash().size(), 64u);
}

// All four builds run the same table, so a new row must hold for both DWARF versions and both
// optimisation levels.
INSTANTIATE_TEST_SUITE_P(Builds, FirmwareBuilds,
                         ::testing::Values("fw_dwarf4_O0.elf", "fw_dwarf4_O2.elf", "fw_dwarf5_O0.elf",
                                           "fw_dwarf5_O2.elf"));

// Turns the outcome of a parse into text that can be compared. Only ElfError is caught; another
// exception type passes through and fails the calling test.
std::string error_of(const std::string& path) {
    try {
        // Constructor and parse() share the try block, so it does not matter which of them reports
        // the bad file.
        ElfParser(path).parse();
    } catch (const ElfError& e) {
        return e.what();
    }
    // A parse that succeeds returns this marker, which equals none of the expected messages, so a
    // file accepted by mistake fails the comparison.
    return "(no error)";
}

TEST(ParserUnusableFiles, EachGivesAClearError) {
    testing::TempDir dir;
    const std::string text = dir.write("notes.txt", "not an ELF file at all\n").string();
    const std::string empty = dir.write("empty.elf", "").string();
    const std::string fifo = dir.file("pipe.elf").string();
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nothing
    // here does. A parser that opened it that way before checking the file type would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = dir.file("missing.elf").string();
    const std::string folder = dir.path().string();

    EXPECT_EQ(error_of(text), text + " is not an ELF file");
    EXPECT_EQ(error_of(empty), empty + " is not an ELF file");
    EXPECT_EQ(error_of(fifo), fifo + " is not a regular file");  // never blocks on the pipe
    EXPECT_EQ(error_of(folder), folder + " is not a regular file");
    // The end of this message is the system's own text for ENOENT.
    EXPECT_EQ(error_of(missing), "Could not open " + missing + ": No such file or directory");

    // This case comes last because it needs a built fixture, while those above need only the
    // temporary directory.
    const std::string stripped = testing::firmware_path("fw_nodebug.elf");
    KELVARA_REQUIRE_FIRMWARE(stripped);
    EXPECT_EQ(error_of(stripped), stripped + " has no DWARF debug info — rebuild with -g");
}

TEST(ParserUnusableFiles, TruncatedImagesFailOrParseWithoutCrashing) {
    const std::string elf = testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(elf);
    std::ifstream in(elf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    testing::TempDir dir;
    // The explicit std::size_t values give the braced list a single element type, which the
    // range-for needs. The cuts run from a few bytes to nearly the whole file, so the data ends at
    // quite different points.
    for (std::size_t keep : {std::size_t{16}, std::size_t{52}, std::size_t{600}, bytes.size() / 3, bytes.size() / 2,
                             bytes.size() - 200}) {
        const std::string path = dir.write("cut.elf", bytes.substr(0, keep)).string();
        // Both outcomes are accepted: a cut may leave enough to parse. What must not happen is a
        // crash or an exception that is not an ElfError.
        try {
            ElfParser(path).parse();
        } catch (const ElfError& e) {
            // When the parse does fail, the message has to name the file; the exact wording is
            // left open because it varies with the cut.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << keep << ": " << e.what();
        }
    }
}

TEST(ParserUnusableFiles, CorruptDebugInfoFailsOrParsesWithoutCrashing) {
    const std::string elf = testing::firmware_path("fw_dwarf4_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(elf);
    std::ifstream in(elf, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    testing::TempDir dir;
    // Overwrite stretches of the file (debug sections follow the code) with
    // bytes that make offsets, sizes and forms nonsense.
    for (std::size_t start = original.size() / 4; start + 64 < original.size(); start += original.size() / 9) {
        for (char fill : {'\xff', '\x01'}) {
            // Each round damages a fresh copy, so the effects do not add up and a failure belongs
            // to one stretch and one fill byte.
            std::string bytes = original;
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                      bytes.begin() + static_cast<std::ptrdiff_t>(start + 64), fill);
            const std::string path = dir.write("corrupt.elf", bytes).string();
            // Unlike the truncation test, this one does not look at the message. Parsing normally
            // and throwing an ElfError both pass.
            try {
                ElfParser(path).parse();
            } catch (const ElfError&) {
            }
        }
    }
}

}  // namespace
}  // namespace kelvara::elf
