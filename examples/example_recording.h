#pragma once
// Makes the shipped examples from the example firmware: a workspace that
// plots several of its variables and a capture of them holding the sine
// emulator's values on a computed schedule, written by the program's capture
// writer, so that Kelvara can be tried without hardware. Nothing depends on
// the machine's clock or load: every build makes the same samples.
#include "core/workspace.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelvara::examples {

// The firmware's variables the example plots, in plot order.
const std::vector<std::string>& example_variables();

inline constexpr const char* EXAMPLE_SOURCE = "emulator:sine";
inline constexpr int EXAMPLE_SAMPLE_RATE = 500;
// The wall-clock instant the example capture starts at (2025-01-01 00:00:00
// UTC): a fixed instant keeps the capture the same on every build.
inline constexpr double EXAMPLE_START_WALL = 1735689600.0;
inline constexpr const char* EXAMPLE_WORKSPACE_NAME = "kelvara_example.kvws";
inline constexpr const char* EXAMPLE_CAPTURE_NAME = "kelvara_example.hdf5";
// Subfolders of the examples folder, where the application looks for them.
inline constexpr const char* EXAMPLE_WORKSPACES_DIR = "workspaces";
inline constexpr const char* EXAMPLE_CAPTURES_DIR = "captures";

struct ExampleOutputs {
    std::filesystem::path workspace;
    std::filesystem::path capture;
};

// The times of the example's samples in seconds from its start: one every
// 1 / EXAMPLE_SAMPLE_RATE from 0 up to and including `seconds`.
std::vector<double> example_schedule(double seconds);

// Records `seconds` of the example variables of the ELF from the emulator
// (its values at the times of example_schedule) and writes the workspace and the capture into the "workspaces" and
// "captures" subfolders of out_dir under the names above. The workspace names the ELF by its absolute path and carries each
// variable's address, so it also opens where the ELF is missing. Both files
// appear only when the whole recording succeeded; an earlier pair is
// replaced. Throws std::exception with a text fit for a build log.
ExampleOutputs make_examples(const std::filesystem::path& elf, const std::filesystem::path& out_dir,
                             double seconds);

// Reads both files back with the program's own readers and throws when the
// workspace does not parse or the capture lacks samples of a plotted variable.
void check_examples(const ExampleOutputs& outputs);

}  // namespace kelvara::examples
