#pragma once
// What a firmware image says about itself, for the ELF Information window and
// its Copy to Clipboard: identity (digest, build id), target, toolchain and
// build flags, memory layout, and a census of the debug information; plus a
// count of what the symbol map and the workspace made of it.
#include "core/elf/parser.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::elf {

inline constexpr int DW_OP_ADDR = 3;              // opcode of a static address
inline constexpr std::uint64_t SHF_ALLOC_FLAG = 2;  // section occupies target memory

struct MemorySection {
    std::string name;
    std::uint64_t address = 0;
    std::uint64_t size_bytes = 0;
    bool in_ram = false;
};

struct DebugSection {
    std::string name;
    std::uint64_t size_bytes = 0;
};

// What the compile units' producers say about the build.
struct BuildFlags {
    std::optional<std::string> compiler;
    std::optional<std::string> cpu;
    std::optional<std::string> fpu;
    std::optional<std::string> float_abi;
    std::optional<std::string> optimization;
    std::optional<std::string> debug;
    std::optional<std::string> std;
    std::string raw;

    friend bool operator==(const BuildFlags&, const BuildFlags&) = default;
};

struct SymbolSummary {
    std::int64_t total = 0;
    std::int64_t roots = 0;
    std::int64_t in_ram = 0;
    std::int64_t in_flash = 0;
    std::vector<std::pair<std::string, std::int64_t>> by_type;  // most frequent first
    std::int64_t channels = 0;
    std::int64_t channels_ok = 0;
    std::int64_t channels_missing = 0;
    std::int64_t channels_changed = 0;
    std::int64_t channels_user_defined = 0;
};

struct ElfInfo {
    std::string path;
    std::uint64_t size_bytes = 0;
    std::optional<double> mtime;  // seconds since the epoch
    std::string sha256;
    std::optional<std::string> build_id;
    std::string machine;  // without "EM_"
    int bits = 0;
    bool little_endian = true;
    std::string file_type;  // without "ET_"
    std::uint64_t entry_point = 0;
    std::uint64_t flags = 0;
    std::string toolchain;
    std::optional<BuildFlags> build_flags;
    std::vector<std::string> mixed_optimization;
    bool has_dwarf = false;
    std::optional<int> dwarf_version;
    std::int64_t compile_units = 0;
    std::int64_t symtab_entries = 0;
    std::vector<DebugSection> debug_sections;  // largest first
    std::vector<MemorySection> sections;       // by address
    std::uint64_t flash_bytes = 0;
    std::uint64_t ram_bytes = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ram_ranges;  // [start, end)
    std::int64_t located_variables = 0;
    std::int64_t folded_out = 0;
    std::int64_t declared_only = 0;

    std::uint64_t debug_bytes() const;
    bool in_ram(std::uint64_t address) const;
    // The plain-text readout; `summary` adds the Variables and workspace blocks.
    std::string as_text(const std::optional<SymbolSummary>& summary = std::nullopt, bool stale = false) const;
};

// Reads one file. Throws ElfError when it cannot be opened or parsed; a
// missing modification time, comment, build id or symbol table degrades.
ElfInfo read_elf_info(const std::string& path);

// Build flags and mixed optimisation levels from the units' producers.
std::pair<std::optional<BuildFlags>, std::vector<std::string>> reduce_producers(
    const std::vector<std::string>& producers);
// "cortex-m4, fpv4-sp-d16, hard-float".
std::string describe_core(const BuildFlags& flags);

// One channel as the summary counts it (the registry fills these in).
struct ChannelCensus {
    bool derived = false;
    bool user_defined = false;
    std::string health;  // the registry's health name: "OK", "MISSING", "ADDRESS_CHANGED", ...
};
SymbolSummary summarize_symbols(const SymbolMap& symbols, const ElfInfo* info,
                                const std::vector<ChannelCensus>* channels);

// "472 B", "49.8 KB", "1.04 MB".
std::string format_bytes(std::uint64_t count);
// Local time "2025-03-01 14:05:09".
std::string format_timestamp(double seconds);

}  // namespace kelvara::elf
