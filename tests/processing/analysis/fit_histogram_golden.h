/*
 * Parses the golden JSON on first use and hands later callers the same document by reference, with
 * a helper that copies its numeric arrays into vectors.
 */
#pragma once
// The numpy golden values of the analysis tests (made by
// tests/fixtures/analysis/make_fit_histogram_golden.py, committed beside it).

#include "support/test_paths.h"

#include <rapidjson/document.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvara::testing {

inline const rapidjson::Document& fit_histogram_golden() {
    // If the initialiser throws, the static stays uninitialised and the next call tries again.
    static const rapidjson::Document doc = [] {
        const std::string path = (kelvara::testing::fixtures_dir() / "analysis/fit_histogram_golden.json").string();
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot open " + path);
        std::stringstream text;
        text << in.rdbuf();
        rapidjson::Document d;
        // Standard JSON has no NaN or infinity, so they need a flag; full precision avoids small
        // errors in the parsed doubles.
        d.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag>(text.str().c_str());
        if (d.HasParseError()) throw std::runtime_error("cannot parse " + path);
        return d;
    }();
    return doc;
}

inline std::vector<double> golden_doubles(const rapidjson::Value& array) {
    std::vector<double> out;
    for (const auto& v : array.GetArray()) out.push_back(v.GetDouble());
    return out;
}

}  // namespace kelvara::testing
