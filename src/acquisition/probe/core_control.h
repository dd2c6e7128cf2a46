#pragma once
// An optional capability of a debug session: halting a core and reading and
// writing its registers by name ("r0".."r12", "sp", "lr", "pc", "xpsr"),
// which running code in target RAM needs. Found with dynamic_cast.
#include <cstdint>
#include <string>

namespace kelvara::acquisition::probe {

class CoreControl {
public:
    virtual ~CoreControl() = default;
    // Throws ProbeError (Timeout, Transfer).
    virtual void halt(int core) = 0;
    virtual std::uint32_t read_core_register(int core, const std::string& name) = 0;
    virtual void write_core_register(int core, const std::string& name, std::uint32_t value) = 0;
};

}  // namespace kelvara::acquisition::probe
