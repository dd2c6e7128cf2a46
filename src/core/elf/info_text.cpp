/*
 * Renders an ElfInfo as a plain-text report and counts the symbols and channels that its last
 * blocks show. as_text passes one Report through the blocks in display order, and each appends its
 * lines; values that are absent mostly drop their row instead of showing a blank.
 * summarize_symbols runs separately beforehand, and its result is handed to as_text when the
 * variable and workspace blocks are wanted. Both sides share the formatting helpers for counts,
 * sizes and times.
 */
#include "core/elf/info.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <map>

namespace kelvara::elf {
namespace {

// A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets one
// before the 2 (six left) and one before the 5 (three left), giving "1,234,567".
std::string grouped(std::int64_t value) {
    // The sign is left off here so that it does not upset the grouping. Negating as unsigned also
    // handles the smallest 64-bit value, whose magnitude does not fit in the signed type.
    std::string digits = std::to_string(value < 0 ? -static_cast<std::uint64_t>(value) : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

// Collects the report line by line. take moves the text out, so it comes last.
class Report {
public:
    void line(const std::string& text = "") { text_ += text + "\n"; }
    // The label with its colon is padded to 22 characters after a two-space indent, which lines
    // the values up: "Size:" is followed by 17 spaces.
    void row(const std::string& label, const std::string& value) { line(fmt::format("  {:<22}{}", label + ":", value)); }
    void heading(const std::string& title) {
        line();
        line(title);
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

void file_block(Report& r, const ElfInfo& info, bool stale) {
    r.line("File");
    r.row("Path", info.path);
    r.row("Size", format_bytes(info.size_bytes));
    if (info.mtime) {
        r.row("Modified", format_timestamp(*info.mtime));
    }
    r.row("SHA-256", info.sha256);
    if (info.build_id) {
        r.row("Build ID", *info.build_id);
    }
    if (stale) {
        r.row("Changed on disk", "yes — reload to pick it up");
    }
}

void toolchain_block(Report& r, const ElfInfo& info) {
    r.heading("Toolchain");
    if (!info.toolchain.empty()) {
        r.row("Compiler", info.toolchain);
    }
    // The flags as a whole and each field in them may be absent, and a row appears just for what
    // was found. The core row hangs on the cpu, even if other parts of the core's description are
    // known.
    if (const auto& flags = info.build_flags) {
        if (flags->cpu) {
            r.row("Core", describe_core(*flags));
        }
        if (flags->optimization) {
            r.row("Optimization", *flags->optimization);
        }
        if (flags->debug) {
            r.row("Debug", *flags->debug);
        }
        if (flags->std) {
            r.row("Language", *flags->std);
        }
        if (!flags->raw.empty()) {
            r.row("Producer", flags->raw);
        }
    }
    if (!info.mixed_optimization.empty()) {
        r.row("Mixed optimization", fmt::format("{}", fmt::join(info.mixed_optimization, ", ")));
    }
}

void memory_block(Report& r, const ElfInfo& info) {
    r.heading("Memory");
    r.row("Flash (programmed)", format_bytes(info.flash_bytes));
    r.row("RAM (static)", format_bytes(info.ram_bytes));
    for (const auto& s : info.sections) {
        // Addresses have at least eight hexadecimal digits; a larger 64-bit address widens its
        // column instead of being cut.
        r.line(fmt::format("    {:<20}0x{:08x}  {:>10}  {}", s.name, s.address, format_bytes(s.size_bytes),
                           s.in_ram ? "RAM" : "Flash"));
    }
}

void debug_block(Report& r, const ElfInfo& info) {
    r.heading("Debug info");
    if (!info.has_dwarf) {
        r.line("  No DWARF debug info — rebuild with -g");
        // Ends the block early, so the symbol table row is left out as well when there is no debug
        // information.
        return;
    }
    r.row("DWARF version", info.dwarf_version ? std::to_string(*info.dwarf_version) : "unknown");
    r.row("Compile units", grouped(info.compile_units));
    r.row("Symbol table", grouped(info.symtab_entries) + " entries");
    r.row("Debug sections", format_bytes(info.debug_bytes()));
    r.row("Top-level variables", grouped(info.located_variables));
    if (info.folded_out > 0) {
        r.row("Constant-folded", grouped(info.folded_out) + " (not traceable)");
    }
    if (info.declared_only > 0) {
        r.row("Declarations only", grouped(info.declared_only));
    }
}

void summary_blocks(Report& r, const SymbolSummary& s) {
    r.heading("Variables");
    r.row("Traceable", grouped(s.total) + " from " + grouped(s.roots) + " top-level");
    // Both counts are zero when the summary was made without an ElfInfo, and rows of zeros would
    // then mislead.
    if (s.in_ram > 0 || s.in_flash > 0) {
        r.row("In RAM", grouped(s.in_ram));
        r.row("In flash (const)", grouped(s.in_flash));
    }
    for (const auto& [kind, count] : s.by_type) {
        r.line(fmt::format("    {:<20}{:>8}", kind, grouped(count)));
    }
    // Without counted channels the workspace block is left out, heading included.
    if (s.channels <= 0) {
        return;
    }
    r.heading("This workspace");
    r.row("Channels", grouped(s.channels));
    r.row("Resolved", grouped(s.channels_ok));
    if (s.channels_changed > 0) {
        r.row("Address changed", grouped(s.channels_changed));
    }
    if (s.channels_missing > 0) {
        r.row("Missing from ELF", grouped(s.channels_missing));
    }
    if (s.channels_user_defined > 0) {
        r.row("Defined by address", grouped(s.channels_user_defined));
    }
}

}  // namespace

std::string ElfInfo::as_text(const std::optional<SymbolSummary>& summary, bool stale) const {
    Report r;
    r.line("ELF Information");
    r.line();
    file_block(r, *this, stale);
    r.heading("Target");
    r.row("Machine", fmt::format("{}, {}-bit, {}-endian", machine, bits, little_endian ? "little" : "big"));
    r.row("Type", file_type);
    r.row("Entry point", fmt::format("0x{:08x}", entry_point));
    r.row("ABI flags", fmt::format("0x{:08x}", flags));
    toolchain_block(r, *this);
    memory_block(r, *this);
    debug_block(r, *this);
    if (summary) {
        summary_blocks(r, *summary);
    }
    return r.take();
}

// Both pointers may be null: without info the RAM and flash counts stay zero, and without channels
// so do the channel counts.
SymbolSummary summarize_symbols(const SymbolMap& symbols, const ElfInfo* info,
                                const std::vector<ChannelCensus>* channels) {
    SymbolSummary s;
    std::vector<std::pair<std::string, std::int64_t>> counts;
    std::map<std::string, std::size_t> index;
    for (const auto& [name, symbol] : symbols) {
        ++s.total;
        // A name with neither a dot nor a bracket is a top-level variable: "motor" counts as a
        // root, "motor.speed" and "table[3]" do not.
        if (name.find_first_of(".[") == std::string::npos) {
            ++s.roots;
        }
        const std::string kind(symbol_type_name(symbol.type));
        // index maps a type name to its place in counts. A new name gets the current size as its
        // place, which is where the entry is then appended; for a known name emplace changes
        // nothing and returns the old place.
        auto [it, fresh] = index.emplace(kind, counts.size());
        if (fresh) {
            counts.emplace_back(kind, 0);
        }
        ++counts[it->second].second;
        if (info != nullptr) {
            // Whatever lies outside the RAM ranges counts as flash.
            ++(info->in_ram(symbol.address) ? s.in_ram : s.in_flash);
        }
    }
    // Sorting breaks the places stored in index, so it has to follow the loop. Types with equal
    // counts stay in the order in which they were first met.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    s.by_type = std::move(counts);
    if (channels != nullptr) {
        for (const ChannelCensus& c : *channels) {
            // Derived channels are left out of the total too. Each remaining channel lands in
            // exactly one of the four counts, which therefore add up to channels; a user-defined
            // one is counted as such whatever its health says.
            if (c.derived) {
                continue;
            }
            ++s.channels;
            if (c.user_defined) {
                ++s.channels_user_defined;
            } else if (c.health == "MISSING") {
                ++s.channels_missing;
            } else if (c.health == "ADDRESS_CHANGED") {
                ++s.channels_changed;
            } else {
                ++s.channels_ok;
            }
        }
    }
    return s;
}

// Units step by 1024, and the unit is chosen before rounding: 1536 gives "1.5 KB", while 1048575,
// one byte short of the next unit, gives "1024.0 KB".
std::string format_bytes(std::uint64_t count) {
    if (count < 1024) {
        return fmt::format("{} B", count);
    }
    if (count < 1048576) {
        return fmt::format("{:.1f} KB", static_cast<double>(count) / 1024.0);
    }
    return fmt::format("{:.2f} MB", static_cast<double>(count) / 1048576.0);
}

std::string format_timestamp(double seconds) {
    // The cast drops the fraction of a second, which the text does not show.
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Fills the caller's own structure, where plain localtime would use one shared by the whole
    // process.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace kelvara::elf
