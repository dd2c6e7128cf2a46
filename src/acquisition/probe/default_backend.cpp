/*
 * Holds one process-wide backend behind a lock, created on first request and shared by later
 * callers.
 */
#include "acquisition/probe/default_backend.h"

#include "acquisition/probe/openocd_backend.h"
#include "shared/threading/synchronized.h"

namespace kelvara::acquisition::probe {
namespace {
Synchronized<std::shared_ptr<ProbeBackend>> g_backend;
}  // namespace

std::shared_ptr<ProbeBackend> default_probe_backend() {
    auto backend = g_backend.lock();
    if (!*backend) *backend = std::make_shared<OpenOcdBackend>();
    return *backend;
}

// Callers that already hold the previous backend keep it alive through their own shared_ptr.
void set_default_probe_backend(std::shared_ptr<ProbeBackend> backend) { *g_backend.lock() = std::move(backend); }

}  // namespace kelvara::acquisition::probe
