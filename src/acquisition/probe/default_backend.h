#pragma once
// The backend the program's probe operations use unless handed another:
// OpenOCD driving the probe. Tests install their own.

#include "acquisition/probe/probe_backend.h"

#include <memory>

namespace kelvara::acquisition::probe {

std::shared_ptr<ProbeBackend> default_probe_backend();
// Replaces the default (null restores the OpenOCD backend).
void set_default_probe_backend(std::shared_ptr<ProbeBackend> backend);

}  // namespace kelvara::acquisition::probe
