// Build-time tool for the shipped examples.
//
//   kelvara_make_example record <elf> <out dir> <seconds>
//       records the example capture (a run of the example firmware) and
//       writes the example workspace
//   kelvara_make_example first-start <workspace>
//       on a machine where Kelvara never ran (no settings of its own nor of
//       the earlier application), makes the workspace the one the first
//       start opens; otherwise does nothing
#include "example_recording.h"

#include "shared/program/config.h"
#include "shared/program/log.h"

#include <QCoreApplication>
#include <QSettings>

#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: kelvara_make_example record <elf> <out dir> <seconds>\n"
                 "       kelvara_make_example first-start <workspace>\n");
    return 2;
}

int record(int argc, char** argv) {
    if (argc != 5) return usage();
    double seconds = 0.0;
    try {
        seconds = std::stod(argv[4]);
    } catch (const std::exception&) {
        return usage();
    }
    if (!(seconds > 0.0 && seconds <= kelvara::examples::EXAMPLE_MAX_SECONDS)) return usage();

    QCoreApplication app(argc, argv);
    // Only problems reach the build log.
    auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console->set_level(spdlog::level::warn);
    kelvara::log::add_root_sink(console);
    const auto out = kelvara::examples::make_examples(argv[2], argv[3], seconds);
    std::printf("Example workspace: %s\nExample capture:   %s\n", out.workspace.c_str(), out.capture.c_str());
    return 0;
}

int first_start(int argc, char** argv) {
    if (argc != 3) return usage();
    const auto store = kelvara::settings();
    const QSettings earlier(QSettings::NativeFormat, QSettings::UserScope,
                            QString::fromUtf8(kelvara::LEGACY_SETTINGS_ORG.data(),
                                              static_cast<qsizetype>(kelvara::LEGACY_SETTINGS_ORG.size())),
                            QString::fromUtf8(kelvara::LEGACY_SETTINGS_APP.data(),
                                              static_cast<qsizetype>(kelvara::LEGACY_SETTINGS_APP.size())));
    // Settings of the earlier application are ported into an empty store at
    // start-up: a store seeded here would stop that.
    if (!store->allKeys().isEmpty() || !earlier.allKeys().isEmpty()) return 0;
    kelvara::AppConfig(std::shared_ptr<QSettings>(kelvara::settings())).set_last_workspace(argv[2]);
    std::printf("First start: Kelvara opens the example workspace %s\n", argv[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view command = argv[1];
    try {
        if (command == "record") return record(argc, argv);
        if (command == "first-start") return first_start(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvara_make_example: %s\n", e.what());
        return 1;
    }
    return usage();
}
