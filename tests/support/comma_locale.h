#pragma once
// Runs a test under a locale that writes numbers with a decimal comma, as a
// user's desktop may: the C library's locale (printf, strtod) is switched
// for the guard's lifetime and restored after. The locale is process-wide:
// each test case runs in a process of its own, so a guard on the test's
// stack disturbs no other test.
//
// When the system has no such locale installed, one is compiled with
// localedef into the build tree once (the "locales" package provides its
// sources) and loaded from there.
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
    bool active_ = false;
    std::string problem_;
};

}  // namespace kelvara::testing
