#pragma once
// The analysis kinds the analysis panel offers, in the order its selector
// lists them.

#include <optional>
#include <string_view>

namespace kelvara::analysis {

enum class AnalysisType { Statistics, Regression, Peaks, Distribution };

inline constexpr AnalysisType ANALYSIS_TYPES[] = {AnalysisType::Statistics, AnalysisType::Regression,
                                                  AnalysisType::Peaks, AnalysisType::Distribution};

// The persisted value ("statistics", "regression", "peaks", "distribution").
std::string_view analysis_type_value(AnalysisType type);
std::string_view analysis_type_label(AnalysisType type);
std::string_view analysis_type_tooltip(AnalysisType type);
std::optional<AnalysisType> analysis_type_from_value(std::string_view value);

}  // namespace kelvara::analysis
