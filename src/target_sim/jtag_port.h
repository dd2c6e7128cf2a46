#pragma once
// The simulated debug port as OpenOCD's remote_bitbang adapter sees it: an
// ARM JTAG-DP (IR length 4, IDCODE 0x4BA00477) with one AHB memory access
// port in front of the target's memory.
#include "target_sim/target.h"

#include <cstdint>

namespace kelvara::target_sim {

inline constexpr std::uint32_t IDCODE = 0x4BA00477;

// Serves one remote_bitbang connection until the peer quits or closes, or a
// termination request arrives. Every read is decoded whole and the TDO bits
// it asked for go back in one send.
void serve_connection(int fd, Target& target);

}  // namespace kelvara::target_sim
