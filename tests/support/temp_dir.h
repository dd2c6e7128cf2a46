#pragma once
// A temporary folder removed with everything in it when the object dies.
#include <filesystem>
#include <string>

namespace kelvara::testing {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "kelvara-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder (not created).
    std::filesystem::path file(const std::string& name) const { return path_ / name; }
    // Writes text to a file inside the folder and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path path_;
};

}  // namespace kelvara::testing
