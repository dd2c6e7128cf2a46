/*
 * Reads a line-based text file into case records and compares computed optionals with the expected
 * ones. A case is a header line, a counted block of sample rows, then key and text pairs up to a
 * line reading "end". Expected entries stay text until a test asks for a number, so words and
 * numbers can share one map.
 */
#pragma once
// Reader of the numpy-made analysis golden file (see
// tests/fixtures/analysis/make_analysis_golden.py for its format).

#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::analysis::testing {

struct GoldenCase {
    std::string kind;  // "stats" or "timing"
    std::string name;
    std::vector<double> times;
    std::vector<double> values;
    std::vector<double> running;  // stats cases with times only
    std::map<std::string, std::string> expected;

    std::optional<double> number(const std::string& key) const {
        // A key that the case lacks throws here, whereas the text "none" is a valid answer meaning
        // no value.
        const std::string& text = expected.at(key);
        if (text == "none") return std::nullopt;
        return std::strtod(text.c_str(), nullptr);
    }
};

inline double parse_double(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

inline std::vector<GoldenCase> load_golden_cases() {
    std::ifstream in(kelvara::testing::fixtures_dir() / "analysis" / "analysis_golden.txt");
    // An ASSERT macro cannot be used in a function that returns a value, so a missing file records
    // a failure and yields an empty list.
    EXPECT_TRUE(in.good()) << "golden file missing";
    std::vector<GoldenCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        GoldenCase c;
        std::size_t n = 0;
        int with_times = 1;
        head >> c.kind >> c.name >> n;
        if (c.kind == "stats") head >> with_times;
        // The count is tested before getline; the other way round, the loop would swallow the
        // first expected entry after the last row.
        for (std::size_t i = 0; i < n && std::getline(in, line); ++i) {
            std::istringstream row(line);
            std::string a, b, r;
            row >> a >> b >> r;
            if (c.kind == "timing") {
                c.times.push_back(parse_double(a));
                c.values.push_back(parse_double(b));
            } else {
                // The columns differ by kind: timing rows hold time then value, stats rows hold
                // value, time and running result.
                c.values.push_back(parse_double(a));
                if (with_times != 0) {
                    c.times.push_back(parse_double(b));
                    c.running.push_back(parse_double(r));
                }
            }
        }
        while (std::getline(in, line) && line != "end") {
            // Splits at the first space only, so the text may itself contain spaces.
            const auto space = line.find(' ');
            c.expected[line.substr(0, space)] = line.substr(space + 1);
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

// Both absent, or both present and within `rel` of the expected magnitude.
inline ::testing::AssertionResult near_relative(std::optional<double> actual, std::optional<double> expected,
                                                double rel = 1e-12) {
    if (!actual && !expected) return ::testing::AssertionSuccess();
    if (!actual || !expected) {
        return ::testing::AssertionFailure() << (actual ? "unexpected value" : "missing value");
    }
    // The tolerance scales with the expected value: 200 allows 2e-10 by default, and an expected 0
    // allows only an exact 0.
    const double tol = rel * std::abs(*expected);
    if (std::abs(*actual - *expected) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << *actual << " vs " << *expected << " (rel "
                                         << std::abs(*actual - *expected) / std::abs(*expected) << ")";
}

}  // namespace kelvara::analysis::testing
