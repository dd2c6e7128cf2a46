#pragma once
// Makes the shipped examples from the example firmware: a workspace that
// watches its live variables on a simulated target, and a capture of a run
// of that firmware computed on the build machine (its own model, one sample
// per millisecond, the set-point changed now and then), written by the
// program's capture writer, so that Kelvara can be tried without hardware.
// Nothing depends on the machine's clock or load: every build makes the
// same samples.
#include "core/workspace/workspace.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelvara::examples {

// The probe the example workspace selects: the simulated target scripts/run
// starts, handed to Kelvara as a session-only debug adapter.
inline constexpr const char* EXAMPLE_SOURCE = "swd:simulated-target";
// One sample per firmware tick.
inline constexpr int EXAMPLE_SAMPLE_RATE = 1000;
// The wall-clock instant the example capture starts at (2025-01-01 00:00:00
// UTC): a fixed instant keeps the capture the same on every build.
inline constexpr double EXAMPLE_START_WALL = 1735689600.0;
inline constexpr const char* EXAMPLE_WORKSPACE_NAME = "kelvara_example.kvws";
inline constexpr const char* EXAMPLE_CAPTURE_NAME = "kelvara_example.hdf5";
// Subfolders of the examples folder, where the application looks for them.
inline constexpr const char* EXAMPLE_WORKSPACES_DIR = "workspaces";
inline constexpr const char* EXAMPLE_CAPTURES_DIR = "captures";
// The longest run the tool records.
inline constexpr double EXAMPLE_MAX_SECONDS = 900.0;

struct ExampleOutputs {
    std::filesystem::path workspace;
    std::filesystem::path capture;
};

// Records `seconds` of the firmware's run and writes the workspace and the
// capture into the "workspaces" and "captures" subfolders of out_dir under
// the names above. The workspace names the ELF by its absolute path and
// carries each variable's address, so it also opens where the ELF is
// missing. Both files appear only when the whole recording succeeded; an
// earlier pair is replaced. Throws std::exception with a text fit for a
// build log.
ExampleOutputs make_examples(const std::filesystem::path& elf, const std::filesystem::path& out_dir,
                             double seconds);

// Reads both files back with the program's own readers and throws when the
// workspace does not parse or the capture lacks samples of a watched variable.
void check_examples(const ExampleOutputs& outputs);

}  // namespace kelvara::examples
