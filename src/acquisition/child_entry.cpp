#include "acquisition/child_entry.h"

#include "acquisition/process.h"
#include "shared/ipc/child_process.h"
#include "shared/program/error_chain.h"
#include "shared/threading/heap_policy.h"

#include <sys/prctl.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvara::acquisition {

bool is_child_invocation(int argc, char** argv) {
    return argc > 1 && argv[1] != nullptr && std::string_view(argv[1]) == CHILD_ARGUMENT;
}

int child_main(int argc, char** argv) {
    // Freed buffers stay with the process, as in the application: a chunk's
    // buffers reuse warm memory instead of fresh pages.
    keep_freed_memory();
    std::vector<std::string> args(argv + 2, argv + argc);
    AcquisitionArgs decoded;
    try {
        decoded = decode_process_arguments(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvara: %s\n", describe_error_chain(e).c_str());
        return 2;
    }
    arm_parent_death_signal(decoded.parent_pid);
    // The process is known by the name its parent gave it ("acq-probe0").
    const auto name = std::filesystem::path(argv[0]).filename().string();
    ::prctl(PR_SET_NAME, name.substr(0, 15).c_str());
    acquisition_process_main(decoded);
}

}  // namespace kelvara::acquisition
