// Random expressions checked against numpy's evaluation of the same text
// (tests/fixtures/expressions, made by its committed generator).
#include "processing/pipeline/processors.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace kelvara::pipeline;

namespace {

std::vector<double> doubles(const rapidjson::Value& array) {
    std::vector<double> out;
    for (const auto& v : array.GetArray()) out.push_back(v.GetDouble());
    return out;
}

// Distance in units in the last place between two finite doubles of one sign.
std::uint64_t ulps(double a, double b) {
    // For two doubles of the same sign, neighbouring values have neighbouring bit patterns, so the
    // difference of the patterns read as integers counts the steps between them.
    std::int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    // The sign bit makes the integer negative. Across signs only 0.0 and -0.0 count as equal; any
    // other pair gets the largest distance.
    if ((ia < 0) != (ib < 0)) return a == b ? 0 : UINT64_MAX;
    return static_cast<std::uint64_t>(ia > ib ? ia - ib : ib - ia);
}

}  // namespace

TEST(ExpressionAgainstNumpy, RandomExpressionsAgreeWithinOneUlp) {
    std::ifstream in((kelvara::testing::fixtures_dir() / "expressions/expression_table.json").string());
    ASSERT_TRUE(in) << "fixture missing";
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    // The fixture holds NaN and infinities, which plain JSON does not allow. Full precision
    // matters because the default number parsing may be off in the last place, which would use up
    // the tolerance of one unit.
    doc.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag>(text.str().c_str());
    ASSERT_FALSE(doc.HasParseError());

    const auto x = doubles(doc["x"]);
    const auto y = doubles(doc["y"]);
    std::vector<double> t(x.size());
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i);

    size_t checked = 0;
    for (const auto& c : doc["cases"].GetArray()) {
        const std::string expr = c["expr"].GetString();
        const auto expected = doubles(c["expected"]);
        ExpressionProcessor p(expr);
        const auto got = p.apply(t, x, {{"x", x}, {"y", y}});
        ASSERT_EQ(got.size(), expected.size()) << expr;
        for (size_t i = 0; i < got.size(); ++i) {
            const double a = got[i], b = expected[i];
            // NaN, infinities and zero have no useful distance in last places, so they are
            // compared directly. The zero comparison ignores the sign.
            if (std::isnan(b)) {
                EXPECT_TRUE(std::isnan(a)) << expr << " [" << i << "]: " << a << " vs NaN";
            } else if (std::isinf(b) || b == 0.0) {
                EXPECT_EQ(a, b) << expr << " [" << i << "]";
            } else {
                EXPECT_LE(ulps(a, b), 1u) << expr << " [" << i << "]: " << a << " vs " << b;
            }
        }
        ++checked;
    }
    EXPECT_EQ(checked, doc["cases"].Size());
}
