// The type interpreter against gdb: every whole number (integers,
// enumerations, booleans, bit fields signed and unsigned) that a fixture
// build holds in its image decodes to the value gdb reads from the same ELF.
#include "core/elf/elf_image.h"
#include "core/elf/firmware_fixtures.h"
#include "core/elf/gdb_oracle.h"
#include "core/elf/parser.h"
#include "processing/type_interpreter.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <map>
#include <string>

namespace kelvara::processing {
namespace {

// The words a read of the symbol fetches, as the image holds them: bytes of
// sections without contents (.bss) and bytes outside every section are 0.
std::uint64_t raw_from_image(const elf::ElfImage& image, const ChannelSource& source) {
    const auto words = read_words(source.read_address, source.read_size);
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < words.size() * READ_WORD_BYTES; ++i) {
        const std::uint64_t address = source.read_address + i;
        for (const elf::ElfSection& section : image.sections()) {
            if ((section.flags & SHF_ALLOC) == 0 || section.type == SHT_NOBITS) continue;
            if (address < section.address || address >= section.address + section.size) continue;
            const auto data = image.section_data(section);
            const std::uint64_t at = address - section.address;
            if (at < data.size()) raw |= static_cast<std::uint64_t>(data[at]) << (8 * i);
            break;
        }
    }
    return raw;
}

double number_of(const std::string& digits) {
    return digits.starts_with('-') ? static_cast<double>(std::stoll(digits)) : static_cast<double>(std::stoull(digits));
}

class TypeInterpreterOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(TypeInterpreterOracle, EveryWholeNumberInTheImageDecodesAsGdbReadsIt) {
    const std::string path = testing::firmware_path(GetParam());
    KELVARA_REQUIRE_FIRMWARE(path);
    if (!testing::gdb_available()) GTEST_SKIP() << "gdb-multiarch is not installed (scripts/setup installs it)";
    const testing::Oracle oracle = testing::run_gdb_oracle(path);
    ASSERT_FALSE(oracle.values.empty()) << "gdb read no values from " << path;
    const elf::ElfImage image(path);
    const elf::SymbolMap symbols = elf::ElfParser(path).parse();

    std::map<std::string, double> decoded;
    std::size_t bit_fields = 0;
    for (const auto& [name, value] : oracle.values) {
        const ElfSymbol* symbol = symbols.find(name);
        if (symbol == nullptr || symbol->address != value.address) continue;  // a static of another unit
        SCOPED_TRACE(name);
        const ChannelSource source(*symbol);
        const double ours = TypeInterpreter::interpret(raw_from_image(image, source), source);
        EXPECT_EQ(ours, number_of(value.digits)) << symbol_type_name(symbol->type);
        decoded[name] = ours;
        if (symbol->bitfield) ++bit_fields;
    }
    if (std::string(GetParam()).starts_with("fw_")) {
        EXPECT_GT(bit_fields, 0u);
        // The signed fields the fixture initialises, whatever gdb says.
        const std::map<std::string, double> fixture{
            {"g_signed.trim", -7},          {"g_signed.crossing", -100}, {"g_signed.gap", 0x5A5A5},
            {"g_wide_signed.low", -5},      {"g_wide_signed.big", -123456789012.0},
            {"g_wide_signed.top", 9},       {"g_wide_signed.one", -1},   {"g_wide_signed.flag", 1},
            {"g_wide_signed.mode", -1},     {"g_i8", -8},                {"g_mode", -1},
        };
        for (const auto& [name, expected] : fixture) {
            ASSERT_TRUE(decoded.contains(name)) << name;
            EXPECT_EQ(decoded[name], expected) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, TypeInterpreterOracle,
                         ::testing::Values("fw_dwarf4_O0.elf", "fw_dwarf4_O2.elf", "fw_dwarf5_O0.elf",
                                           "fw_dwarf5_O2.elf", "newlib_app.elf"));

}  // namespace
}  // namespace kelvara::processing
