#include "acquisition/probe/default_backend.h"

#include "acquisition/probe/openocd_backend.h"

#include <mutex>

namespace kelvara::acquisition::probe {
namespace {
std::mutex g_mutex;
std::shared_ptr<ProbeBackend> g_backend;
}  // namespace

std::shared_ptr<ProbeBackend> default_probe_backend() {
    std::lock_guard lock(g_mutex);
    if (!g_backend) g_backend = std::make_shared<OpenOcdBackend>();
    return g_backend;
}

void set_default_probe_backend(std::shared_ptr<ProbeBackend> backend) {
    std::lock_guard lock(g_mutex);
    g_backend = std::move(backend);
}

}  // namespace kelvara::acquisition::probe
