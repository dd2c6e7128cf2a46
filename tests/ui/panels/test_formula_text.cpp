// A calculated variable's formula rebuilt with its inputs' current names.
#include "ui/panels/variables/formula_text.h"

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

TEST(FormulaText, NamesTakeTheLightestReferenceForm) {
    struct Case {
        const char* name;
        const char* form;
    };
    // A plain identifier stays bare, a dotted or indexed path takes @, and a space or leading
    // digit needs quotes. An apostrophe inside the name switches to double quotes.
    const Case cases[] = {
        {"speed", "speed"},
        {"motor.speed", "@motor.speed"},
        {"buf[3].gain", "@buf[3].gain"},
        {"RPM [motor]", "'RPM [motor]'"},
        {"it's", "\"it's\""},
        {"3phase", "'3phase'"},
    };
    for (const Case& c : cases) EXPECT_EQ(reference_form(c.name), c.form) << c.name;
    // With the flag set, even a name that looks like a plain identifier gets the @ prefix.
    EXPECT_EQ(reference_form("sin", true), "@sin");
}

TEST(FormulaText, OnlyMappedIdentifiersAreReplaced) {
    // x10 and e5 occur inside the literals 0x10 and 1e5, which must stay intact.
    const QHash<QString, QString> names{{"a", "motor.rpm"}, {"b", "Gain"}, {"x10", "never"}, {"e5", "never"}};
    EXPECT_EQ(reconstruct_expression("a*b + 0x10 - 1e5 + sqrt(a)", names), "@motor.rpm*Gain + 0x10 - 1e5 + sqrt(@motor.rpm)");
    EXPECT_EQ(reconstruct_expression("c + 1", names), "c + 1");
}

}  // namespace
}  // namespace kelvara::ui
