// Expression identifiers for the inputs of a calculated variable.
#include "core/expr/expression_ast.h"
#include "processing/pipeline/processors.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>

namespace kelvara::pipeline {

// Works on code points, not UTF-8 bytes, so an accented letter counts as one character: "flow
// rate" becomes "flow_rate".
std::string sanitize_identifier(const std::string& name, const std::vector<std::string>& taken, size_t index) {
    const auto chars = QString::fromStdString(name).toUcs4();
    std::vector<char32_t> cleaned;
    cleaned.reserve(static_cast<size_t>(chars.size()));
    for (char32_t c : chars) cleaned.push_back(c == U'_' || QChar::isLetterOrNumber(c) ? c : U'_');
    const QString candidate_q = QString::fromUcs4(cleaned.data(), static_cast<qsizetype>(cleaned.size()));
    std::string candidate = candidate_q.toStdString();

    const bool starts_ok = !cleaned.empty() && (cleaned.front() == U'_' || QChar::isLetter(cleaned.front()));
    // The candidate must already be in NFKC form: "x²" is made of letters and numbers but
    // normalizes to "x2", so it falls back to "in" plus the index. A leading digit or a reserved
    // word ends the same way.
    const bool stable = candidate_q.normalized(QString::NormalizationForm_KC) == candidate_q;
    if (!starts_ok || is_reserved_word(candidate) || !stable) candidate = "in" + std::to_string(index);

    auto used = [&](const std::string& s) {
        return std::find(taken.begin(), taken.end(), s) != taken.end() ||
               std::find(EXPR_NAMES.begin(), EXPR_NAMES.end(), s) != EXPR_NAMES.end();
    };
    if (!used(candidate)) return candidate;
    // Ends because both lists are finite; with "a" and "a_1" taken the result is "a_2".
    for (size_t k = 1;; ++k) {
        std::string next = candidate + "_" + std::to_string(k);
        if (!used(next)) return next;
    }
}

}  // namespace kelvara::pipeline
