#pragma once
// Runs a test under a locale that writes numbers with a decimal comma, as a
// user's desktop may: the C library's locale (printf, strtod) is switched
// for the guard's lifetime and restored after, with the environment it set
// (the tests of a suite share one process, and start child processes).
//
// When the system has no such locale installed, one is compiled with
// localedef into the build tree once (the "locales" package provides its
// sources) and loaded from there.
#include <optional>
#include <string>

namespace kelvara::testing {

class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Whether the decimal comma is in force; `problem` says why not.
    bool active() const { return active_; }
    const std::string& problem() const { return problem_; }

private:
    std::string previous_;
    std::optional<std::string> previous_locpath_;
    bool locpath_set_ = false;
    bool active_ = false;
    std::string problem_;
};

}  // namespace kelvara::testing
