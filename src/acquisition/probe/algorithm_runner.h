#pragma once
// Erasing and programming flash by running the device's own flash algorithm
// in target RAM, for a device the debug server has no flash driver for: the
// algorithm is loaded once, and each call sets the argument registers, the
// stack, the static base and a return address at the breakpoint instruction,
// resumes the core at the function and waits for it to halt there; r0 is the
// result (0: success). A function that does not come back in time is halted
// and reported as a time-out.
#include "acquisition/probe/core_control.h"
#include "acquisition/probe/sector_programmer.h"
#include "shared/target/flash_algorithm.h"

#include <array>
#include <chrono>
#include <string_view>

namespace kelvara::acquisition::probe {

class AlgorithmRunner final : public SectorWriter {
public:
    // The session must offer CoreControl (else ProbeError Unsupported).
    AlgorithmRunner(ProbeSession& session, FlashAlgorithm algorithm, int core = 0);
    // Ends an open operation with UnInit; failures are only logged.
    ~AlgorithmRunner() override;

    std::vector<FlashSector> sectors() override;
    void erase(const FlashSector& sector) override;
    void erase_chip() override;
    void write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) override;
    // Ends the open operation (UnInit); the next call starts a new one.
    void finish();

    // Runs one function of the loaded algorithm and gives r0.
    std::uint32_t call(std::string_view name, std::uint32_t entry, std::array<std::uint32_t, 4> args,
                       std::chrono::milliseconds timeout);

private:
    // Init's function codes.
    enum Operation : std::uint32_t { None = 0, Erase = 1, Program = 2 };
    void load();
    void begin(Operation operation);

    ProbeSession& session_;
    CoreControl& control_;
    FlashAlgorithm algorithm_;
    int core_;
    bool loaded_ = false;
    Operation open_ = None;
};

}  // namespace kelvara::acquisition::probe
