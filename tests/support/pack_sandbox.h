#pragma once
// The device-pack configuration over a mirror folder and a cache of its own,
// restored to the build's default when the sandbox ends, and the failure an
// action raises. Header-only.
#include "core/packs/cmsis_packs.h"
#include "support/pack_mirror.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace kelvara::testing {

class PackSandbox {
public:
    explicit PackSandbox(const std::vector<MirrorPack>& packs = {}, packs::PackFetcher fetcher = {}) {
        write_pack_mirror(mirror(), packs);
        PackManagerConfig config;
        config.mirror_folder = mirror();
        config.data_dir = data();
        config.fetcher = std::move(fetcher);
        configure_packs(config);
    }
    ~PackSandbox() { configure_packs(PackManagerConfig{default_pack_index_url(), std::nullopt, {}, {}}); }
    PackSandbox(const PackSandbox&) = delete;
    PackSandbox& operator=(const PackSandbox&) = delete;

    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path mirror() const { return dir_.path() / "mirror"; }
    std::filesystem::path data() const { return dir_.path() / "cache"; }
    std::filesystem::path index_path() const { return data() / "index.json"; }

private:
    TempDir dir_{"kelvara-packs"};
};

// The PackError the action raised; a test failure when it raised none.
inline PackError pack_error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const PackError& e) {
        return e;
    }
    ADD_FAILURE() << "no PackError";
    return PackError("none");
}

}  // namespace kelvara::testing
