#include "target_sim/jtag_port.h"

#include "target_sim/socket_io.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

namespace kelvara::target_sim {
namespace {

constexpr std::uint32_t AP_IDR = 0x24770011;
constexpr std::uint32_t AP_BASE = 0xE00FF000 | 0x3;  // the ROM table; format 32-bit, entry present

constexpr std::uint32_t IR_ABORT = 0x8, IR_DPACC = 0xA, IR_APACC = 0xB, IR_IDCODE = 0xE;
constexpr std::uint64_t ACK_OK = 0b010;

// The TAP controller's states and, for each, the next state with TMS low and high.
enum State : std::uint8_t {
    TLR, RTI, SEL_DR, CAP_DR, SH_DR, EX1_DR, PA_DR, EX2_DR, UPD_DR,
    SEL_IR, CAP_IR, SH_IR, EX1_IR, PA_IR, EX2_IR, UPD_IR
};
constexpr State NEXT[16][2] = {
    /* TLR */ {RTI, TLR},       /* RTI */ {RTI, SEL_DR},     /* SEL_DR */ {CAP_DR, SEL_IR},
    /* CAP_DR */ {SH_DR, EX1_DR}, /* SH_DR */ {SH_DR, EX1_DR}, /* EX1_DR */ {PA_DR, UPD_DR},
    /* PA_DR */ {PA_DR, EX2_DR}, /* EX2_DR */ {SH_DR, UPD_DR}, /* UPD_DR */ {RTI, SEL_DR},
    /* SEL_IR */ {CAP_IR, TLR},  /* CAP_IR */ {SH_IR, EX1_IR}, /* SH_IR */ {SH_IR, EX1_IR},
    /* EX1_IR */ {PA_IR, UPD_IR}, /* PA_IR */ {PA_IR, EX2_IR}, /* EX2_IR */ {SH_IR, UPD_IR},
    /* UPD_IR */ {RTI, SEL_DR},
};

class DebugPort {
public:
    explicit DebugPort(Target& target) : t_(target) {}

    // The value a DPACC/APACC scan captures: the posted result of the last
    // read and an OK acknowledge.
    std::uint64_t captured() const { return (std::uint64_t{result_} << 3) | ACK_OK; }

    // Applies one 35-bit DPACC/APACC scan; a read's result is posted and
    // shifted out by the next scan.
    void scan(std::uint32_t ir, std::uint64_t value) {
        const bool rnw = (value & 1) != 0;
        const std::uint32_t reg = static_cast<std::uint32_t>((value >> 1) & 3) << 2;
        const auto data = static_cast<std::uint32_t>(value >> 3);
        if (ir == IR_APACC) {
            const std::uint32_t v = ap_access(reg, rnw, data);
            if (rnw) {
                result_ = v;
                last_ap_ = v;
            }
        } else {
            const std::uint32_t v = dp_access(reg, rnw, data);
            if (rnw) result_ = v;
        }
    }

private:
    std::uint32_t ap_access(std::uint32_t reg, bool rnw, std::uint32_t data) {
        if ((select_ >> 24) != 0) return 0;  // only access port 0 exists
        reg |= select_ & 0xF0;
        const std::uint32_t size = (csw_ & 7) == 0 ? 1 : (csw_ & 7) == 1 ? 2 : 4;
        switch (reg) {
            case 0x00:  // CSW
                if (!rnw) {
                    std::uint32_t csw = data;
                    if (((csw >> 4) & 3) == 2) csw &= ~0x30u;  // no packed transfers
                    csw_ = (csw & ~0x80u) | 0x40u;
                }
                return csw_;
            case 0x04:  // TAR
                if (!rnw) tar_ = data;
                return tar_;
            case 0x0C: {  // DRW
                const std::uint32_t address = tar_;
                const std::uint32_t lane = size < 4 ? (address & 3) * 8 : 0;
                std::uint32_t v = 0;
                if (rnw) {
                    v = t_.read(address, size) << lane;
                } else {
                    const std::uint32_t mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
                    t_.write(address, (data >> lane) & mask, size);
                }
                if (((csw_ >> 4) & 3) == 1) tar_ += size;
                return v;
            }
            case 0x10: case 0x14: case 0x18: case 0x1C: {  // BD0-BD3
                const std::uint32_t address = (tar_ & ~0xFu) + (reg - 0x10);
                if (rnw) return t_.read32(address);
                t_.write(address, data, 4);
                return 0;
            }
            case 0xFC: return AP_IDR;
            case 0xF8: return AP_BASE;
            default: return 0;  // CFG and the rest
        }
    }

    std::uint32_t dp_access(std::uint32_t reg, bool rnw, std::uint32_t data) {
        switch (reg) {
            case 0x4: {  // CTRL/STAT: power-up requests acknowledged at once
                if (!rnw) ctrl_ = data & 0x50000F00u;
                std::uint32_t v = ctrl_;
                v |= (ctrl_ & (1u << 28)) << 1;  // CDBGPWRUPACK
                v |= (ctrl_ & (1u << 30)) << 1;  // CSYSPWRUPACK
                return v;
            }
            case 0x8:  // SELECT
                if (!rnw) select_ = data;
                return select_;
            case 0xC: return last_ap_;  // RDBUFF
            default: return 0;
        }
    }

    Target& t_;
    std::uint32_t ctrl_ = 0;
    std::uint32_t select_ = 0;
    std::uint32_t csw_ = 0x23000052;
    std::uint32_t tar_ = 0;
    std::uint32_t result_ = 0;   // posted result, shifted out by the next scan
    std::uint32_t last_ap_ = 0;  // what RDBUFF returns
};

class Tap {
public:
    explicit Tap(DebugPort& dp) : dp_(dp) {}

    bool tdo() const { return (shift_ & 1) != 0; }

    // A pin write: the TAP moves on a rising clock edge.
    void write(unsigned pins) {
        const bool tck = (pins & 4) != 0;
        if (tck && !tck_) clock((pins >> 1) & 1, pins & 1);
        tck_ = tck;
    }

    void reset() {
        state_ = TLR;
        ir_ = IR_IDCODE;
    }

private:
    void clock(unsigned tms, unsigned tdi) {
        if (state_ == SH_DR || state_ == SH_IR) shift_ = (shift_ >> 1) | (std::uint64_t{tdi} << (length_ - 1));
        const State next = NEXT[state_][tms];
        switch (next) {
            case CAP_DR: capture_dr(); break;
            case CAP_IR:
                shift_ = 0b0001;
                length_ = 4;
                break;
            case UPD_DR:
                if (ir_ == IR_DPACC || ir_ == IR_APACC) dp_.scan(ir_, shift_);
                break;
            case UPD_IR: ir_ = static_cast<std::uint32_t>(shift_ & 0xF); break;
            case TLR: ir_ = IR_IDCODE; break;
            default: break;
        }
        state_ = next;
    }

    void capture_dr() {
        if (ir_ == IR_IDCODE) {
            shift_ = IDCODE;
            length_ = 32;
        } else if (ir_ == IR_DPACC || ir_ == IR_APACC) {
            shift_ = dp_.captured();
            length_ = 35;
        } else if (ir_ == IR_ABORT) {
            shift_ = 0;
            length_ = 35;
        } else {  // BYPASS and the rest
            shift_ = 0;
            length_ = 1;
        }
    }

    DebugPort& dp_;
    State state_ = TLR;
    std::uint32_t ir_ = IR_IDCODE;
    std::uint64_t shift_ = 0;
    unsigned length_ = 1;
    bool tck_ = false;
};

}  // namespace

void serve_connection(int fd, Target& target) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    DebugPort dp(target);
    Tap tap(dp);
    static char in[65536];
    static char out[65536];
    for (;;) {
        if (!wait_readable(fd)) return;
        const auto n = ::recv(fd, in, sizeof in, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::size_t produced = 0;
        bool quit = false;
        for (ssize_t i = 0; i < n && !quit; ++i) {
            const char c = in[i];
            switch (c) {
                case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
                    tap.write(static_cast<unsigned>(c - '0'));
                    break;
                case 'R': out[produced++] = tap.tdo() ? '1' : '0'; break;
                // Reset lines: 'r' + (TRST << 1 | SRST); an asserted TRST resets the TAP.
                case 't': case 'u': tap.reset(); break;
                case 'Q': quit = true; break;
                default: break;  // LED blinks, reset releases and whatever else
            }
        }
        if (produced > 0 && !send_all(fd, {out, produced})) return;
        if (quit) return;
    }
}

}  // namespace kelvara::target_sim
