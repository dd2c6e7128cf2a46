#pragma once
// Workspace documents shared by the workspace tests; full_workspace() is the
// document the golden file full.kvws describes.
#include "core/workspace/workspace.h"

#include <filesystem>
#include <string>

namespace kelvara::testing {

Workspace full_workspace();

std::string read_text(const std::filesystem::path& path);
// The text with every \uXXXX escape in lower case.
std::string fold_escapes(std::string text);

}  // namespace kelvara::testing
