/*
 * Runs gdb in batch mode through a shell pipe, collects its whole output and sorts the lines into
 * an Oracle by their leading letter. R lines are root names, L lines leaves, C lines entries that
 * are not leaves, and V lines values. A pipe that cannot be opened gives an empty Oracle, and
 * gdb's own errors are discarded, so callers can use gdb_available first to tell a missing gdb
 * from an empty result.
 */
#pragma once
// gdb-multiarch as an independent reader of a firmware's debug information:
// runs gdb_symbol_oracle.py over an ELF and reads back what it printed.
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace kelvara::testing {

// The bit fields stay at -1 for C lines, which carry only an address and a size.
struct OracleEntry {
    std::uint64_t address = 0;
    std::int64_t size = 0;
    int bit_offset = -1;
    int bit_width = -1;
    bool leaf = true;
};

// A whole-number leaf's value as gdb decodes it from the image.
struct OracleValue {
    std::uint64_t address = 0;
    std::string digits;  // in decimal, signed or not, of any size
};

// Multimaps keep every entry when several share one name.
struct Oracle {
    std::set<std::string> roots;
    std::multimap<std::string, OracleEntry> entries;
    std::multimap<std::string, OracleValue> values;
};

inline bool gdb_available() { return std::system("command -v gdb-multiarch > /dev/null 2>&1") == 0; }

inline Oracle run_gdb_oracle(const std::string& elf) {
    const std::string script = (kelvara::testing::source_dir() / "tests/core/elf/gdb_symbol_oracle.py").string();
    const std::string command = "gdb-multiarch -batch -nx -x '" + script + "' '" + elf + "' 2>/dev/null";
    Oracle oracle;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return oracle;
    }
    std::string text;
    char buffer[65536];
    // The output is gathered whole before parsing, since a line may straddle two reads.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, n);
    }
    ::pclose(pipe);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Fields are split at whitespace and numbers read as decimal, so a name must hold no
        // spaces and an address no 0x prefix.
        std::istringstream fields(line);
        std::string kind, name;
        fields >> kind >> name;
        OracleEntry entry;
        if (kind == "R") {
            oracle.roots.insert(name);
        } else if (kind == "L") {
            fields >> entry.address >> entry.size >> entry.bit_offset >> entry.bit_width;
            oracle.entries.emplace(name, entry);
        } else if (kind == "C") {
            fields >> entry.address >> entry.size;
            entry.leaf = false;
            oracle.entries.emplace(name, entry);
        } else if (kind == "V") {
            OracleValue value;
            fields >> value.address >> value.digits;
            // A V line lacking its address or digits is dropped.
            if (fields) oracle.values.emplace(name, std::move(value));
        }
    }
    return oracle;
}

}  // namespace kelvara::testing
