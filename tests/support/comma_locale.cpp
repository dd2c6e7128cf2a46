#include "support/comma_locale.h"

#include "support/test_paths.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvara::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* LOCALE = "de_DE.UTF-8";

bool decimal_comma() {
    const std::lconv* conv = std::localeconv();
    return conv && conv->decimal_point && std::string(conv->decimal_point) == ",";
}

// Compiles the locale into <build>/test_locales once; parallel test
// processes each compile into a folder of their own and the first rename
// wins. Returns the folder for LOCPATH, or empty with the reason.
std::string compiled_locale_dir(std::string& problem) {
    const fs::path root = binary_dir() / "test_locales";
    const fs::path target = root / LOCALE;
    if (fs::exists(target / "LC_NUMERIC")) return root.string();
    std::error_code ec;
    fs::create_directories(root, ec);
    const fs::path scratch = root / ("build-" + std::to_string(::getpid()));
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch, ec);
    std::string out = (scratch / LOCALE).string();
    std::string args[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", out};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), args[5].data(),
                    nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "localedef", nullptr, nullptr, argv, environ) != 0) {
        problem = "localedef could not be started (is libc-bin installed?)";
        fs::remove_all(scratch, ec);
        return {};
    }
    int status = 0;
    ::waitpid(pid, &status, 0);  // it may warn and exit 1 and still write the locale
    if (!fs::exists(scratch / LOCALE / "LC_NUMERIC")) {
        problem = "localedef made no locale (is the \"locales\" package installed?)";
        fs::remove_all(scratch, ec);
        return {};
    }
    fs::rename(scratch / LOCALE, target, ec);  // fails harmlessly when another process was first
    fs::remove_all(scratch, ec);
    return root.string();
}

}  // namespace

CommaLocale::CommaLocale() {
    if (const char* current = std::setlocale(LC_ALL, nullptr)) previous_ = current;
    if (!std::setlocale(LC_ALL, LOCALE)) {
        const std::string dir = compiled_locale_dir(problem_);
        if (dir.empty()) return;
        if (const char* path = std::getenv("LOCPATH")) previous_locpath_ = path;
        locpath_set_ = true;
        ::setenv("LOCPATH", dir.c_str(), 1);
        if (!std::setlocale(LC_ALL, LOCALE)) {
            problem_ = "the locale compiled into " + dir + " does not load";
            return;
        }
    }
    active_ = decimal_comma();
    if (!active_) problem_ = std::string(LOCALE) + " has no decimal comma";
}

CommaLocale::~CommaLocale() {
    if (!previous_.empty()) std::setlocale(LC_ALL, previous_.c_str());
    // Child processes the next tests start inherit the environment.
    if (locpath_set_) {
        if (previous_locpath_) {
            ::setenv("LOCPATH", previous_locpath_->c_str(), 1);
        } else {
            ::unsetenv("LOCPATH");
        }
    }
}

}  // namespace kelvara::testing
