/*
 * Maps each analysis kind to its persisted value, label and tooltip, and maps a persisted value
 * back to its kind. Both directions search one constant table, so a kind's texts cannot drift
 * apart between them. The returned views point at string literals and stay valid for the whole
 * run.
 */
#include "processing/analysis/analysis_type.h"

namespace kelvara::analysis {

namespace {

struct TypeText {
    AnalysisType type;
    std::string_view value;
    std::string_view label;
    std::string_view tooltip;
};

constexpr TypeText kTypeTexts[] = {
    {AnalysisType::Statistics, "statistics", "Statistics",
     "Descriptive statistics and update timing, one row per signal on the selected plot"},
    {AnalysisType::Regression, "regression", "Regression",
     "Fit mathematical models to one variable against another, and draw the fitted curves on the XY "
     "plot"},
    {AnalysisType::Peaks, "peaks", "Peaks",
     "The peaks of each variable's spectrum on the selected FFT instrument \u2014 choose which "
     "variables are analysed and which peaks are marked on the graph"},
    {AnalysisType::Distribution, "distribution", "Distribution",
     "The statistics of every sample a histogram instrument counts (including those its bars leave "
     "out), and how the bars were built"},
};

const TypeText& text_of(AnalysisType type) {
    for (const auto& t : kTypeTexts) {
        if (t.type == type) return t;
    }
    // Reached when a kind has no row in the table: it then shows the Statistics texts, so a new
    // enumerator needs its own row.
    return kTypeTexts[0];
}

}  // namespace

std::string_view analysis_type_value(AnalysisType type) { return text_of(type).value; }
std::string_view analysis_type_label(AnalysisType type) { return text_of(type).label; }
std::string_view analysis_type_tooltip(AnalysisType type) { return text_of(type).tooltip; }

std::optional<AnalysisType> analysis_type_from_value(std::string_view value) {
    for (const auto& t : kTypeTexts) {
        // The match is exact and case-sensitive: "peaks" gives Peaks, while the label "Peaks"
        // gives nothing.
        if (t.value == value) return t.type;
    }
    return std::nullopt;
}

}  // namespace kelvara::analysis
