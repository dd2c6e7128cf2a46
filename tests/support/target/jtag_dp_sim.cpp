// A small JTAG debug port for tests, served over OpenOCD's remote_bitbang
// protocol on loopback. It models an ARM JTAG-DP (IR length 4) with one AHB
// memory access port whose memory is a file shared with the emulator (the
// board's RAM at 0x21000000) plus the few System Control Space registers a
// debugger touches. Halt, resume and reset are forwarded to the emulator over
// QMP when a QMP port is given, and any other address below the private
// peripheral bus (the board's code memory) is read with QMP's xp.
//
// With a gdbstub port the core's registers are modelled too: on the first
// register transfer while the core is halted the simulator attaches to the
// emulator's gdbstub and from then on reads and writes registers with it and
// halts and resumes through it. A resume after register writes whose return
// address holds a BKPT instruction stops there, as a core with halting debug
// enabled does. The gdbstub loses bytes sent while the guest runs, so nothing
// but the interrupt byte goes to it then. When OpenOCD disconnects the
// simulator detaches (the guest runs on), so another debugger can attach.
//
// The part identifies itself as an STM32F405 would: a device id word at
// 0xE0042000, its flash size in KB at 0x1FFF7A22 and a 96-bit unique id at
// 0x1FFF7A10, so target identification runs end to end.
//
// Usage: jtag_dp_sim --ram FILE --port-file PATH [--qmp PORT] [--gdb PORT]
// Listens on a free port and writes its number to PATH once it is listening.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint32_t RAM_BASE = 0x21000000;
constexpr std::uint32_t IDCODE = 0x4BA00477;
constexpr std::uint32_t AP_IDR = 0x24770011;
constexpr std::uint32_t CPUID = 0x412FC231;  // Cortex-M3 r2p1

// The core's ROM table in the private peripheral bus and the components it
// lists (ITM, DWT, FPB, SCS of a Cortex-M3), with their identification blocks.
constexpr std::uint32_t ROM_TABLE = 0xE00FF000;
constexpr std::uint32_t AP_BASE = ROM_TABLE | 0x3;  // format 32-bit, entry present

struct Component {
    std::uint32_t block;
    std::uint32_t component_class;
    std::uint32_t part;
};
constexpr std::array<Component, 5> COMPONENTS{{
    {ROM_TABLE, 0x1, 0x4C3},
    {0xE000E000, 0xE, 0x000},
    {0xE0001000, 0xE, 0x002},
    {0xE0002000, 0xE, 0x003},
    {0xE0000000, 0xE, 0x001},
}};
constexpr std::uint32_t rom_entry(std::uint32_t address) { return ((address - ROM_TABLE) & 0xFFFFF000u) | 0x3u; }
constexpr std::array<std::uint32_t, 5> ROM_ENTRIES{rom_entry(0xE000E000), rom_entry(0xE0001000),
                                                    rom_entry(0xE0002000), rom_entry(0xE0000000), 0};

// Identification words (device id 0x413, revision 0x1003; 1024 KB; unique id).
struct DeviceWord {
    std::uint32_t address;
    std::uint32_t value;
};
constexpr std::array<DeviceWord, 5> DEVICE_WORDS{{
    {0xE0042000, 0x10036413},
    {0x1FFF7A20, 0x0400u << 16},
    {0x1FFF7A10, 0x00330042},
    {0x1FFF7A14, 0x3232510A},
    {0x1FFF7A18, 0x33383838},
}};

// Bytes read per xp, kept until the target is written, halted or reset.
constexpr std::uint32_t XP_BLOCK = 64;
constexpr std::uint32_t XP_WORDS = XP_BLOCK / 4;
using XpBlock = std::optional<std::array<std::uint32_t, XP_WORDS>>;

// A word of a component's identification block (0xFD0-0xFFC), or none.
std::optional<std::uint32_t> id_register(std::uint32_t address) {
    const std::uint32_t block = address & 0xFFFFF000u;
    const std::uint32_t offset = address & 0xFFFu;
    if (offset < 0xFD0) return std::nullopt;
    for (const auto& c : COMPONENTS) {
        if (c.block != block) continue;
        switch (offset) {
            case 0xFD0: return 0x04;
            case 0xFE0: return c.part & 0xFF;
            case 0xFE4: return 0xB0 | (c.part >> 8);
            case 0xFE8: return 0x0B;
            case 0xFF0: return 0x0D;
            case 0xFF4: return c.component_class << 4;
            case 0xFF8: return 0x05;
            case 0xFFC: return 0xB1;
            default: return 0;
        }
    }
    return std::nullopt;
}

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

// The emulator's QMP monitor: one client, commands answered in order, the
// asynchronous events in between skipped. Without a port every command is a
// no-op and memory reads come back empty.
class Qmp {
public:
    explicit Qmp(int port) {
        if (port == 0) return;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("cannot connect to QMP on port " + std::to_string(port));
        }
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reply();  // the greeting
        command("qmp_capabilities");
    }
    ~Qmp() {
        if (fd_ >= 0) ::close(fd_);
    }
    Qmp(const Qmp&) = delete;
    Qmp& operator=(const Qmp&) = delete;

    // Runs a command; its reply's "return" member as text (empty when it
    // has none or is not text).
    std::string command(std::string_view name, std::string_view command_line = {}) {
        if (fd_ < 0) return {};
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> w(text);
        w.StartObject();
        w.Key("execute");
        w.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
        if (!command_line.empty()) {
            w.Key("arguments");
            w.StartObject();
            w.Key("command-line");
            w.String(command_line.data(), static_cast<rapidjson::SizeType>(command_line.size()));
            w.EndObject();
        }
        w.EndObject();
        std::string request(text.GetString(), text.GetSize());
        request.push_back('\n');
        send_all(request);
        return reply();
    }

    // count words of physical memory at address, or none without QMP or
    // when the reply does not hold them all.
    XpBlock xp_block(std::uint32_t address) {
        if (fd_ < 0) return std::nullopt;
        char line[48];
        std::snprintf(line, sizeof line, "xp /%uwx 0x%x", XP_WORDS, address);
        const std::string dump = command("human-monitor-command", line);
        std::array<std::uint32_t, XP_WORDS> words{};
        std::uint32_t count = 0;
        // "0000000000000040: 0x20000800 0x00000101 ...", one line per four words.
        std::size_t pos = 0;
        while (pos < dump.size()) {
            std::size_t eol = dump.find('\n', pos);
            if (eol == std::string::npos) eol = dump.size();
            const std::size_t colon = dump.find(':', pos);
            if (colon != std::string::npos && colon < eol) {
                const char* p = dump.c_str() + colon + 1;
                const char* end = dump.c_str() + eol;
                while (p < end) {
                    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
                    if (p >= end) break;
                    char* after = nullptr;
                    errno = 0;
                    const unsigned long v = std::strtoul(p, &after, 16);
                    if (after == p || errno != 0 || v > 0xFFFFFFFFul || count == XP_WORDS) return std::nullopt;
                    words[count++] = static_cast<std::uint32_t>(v);
                    p = after;
                }
            }
            pos = eol + 1;
        }
        if (count != XP_WORDS) return std::nullopt;
        return words;
    }

private:
    void send_all(std::string_view data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const auto n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("QMP closed");
            sent += static_cast<std::size_t>(n);
        }
    }

    // The next reply that is not an event; its "return" as text.
    std::string reply() {
        for (;;) {
            std::size_t eol;
            while ((eol = buffer_.find('\n')) == std::string::npos) {
                char chunk[65536];
                const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) throw std::runtime_error("QMP closed");
                buffer_.append(chunk, static_cast<std::size_t>(n));
            }
            rapidjson::Document message;
            message.Parse(buffer_.data(), eol);
            buffer_.erase(0, eol + 1);
            if (message.HasParseError() || !message.IsObject()) throw std::runtime_error("unreadable QMP message");
            if (message.HasMember("event")) continue;
            const auto found = message.FindMember("return");
            if (found != message.MemberEnd() && found->value.IsString()) {
                return std::string(found->value.GetString(), found->value.GetStringLength());
            }
            return {};
        }
    }

    int fd_ = -1;
    std::string buffer_;
};

// The emulator's gdbstub, one remote-protocol client. Every packet from the
// stub is acknowledged; while the guest runs only the interrupt byte is sent.
class GdbStub {
public:
    explicit GdbStub(int port) : port_(port) {}
    ~GdbStub() { close(); }
    GdbStub(const GdbStub&) = delete;
    GdbStub& operator=(const GdbStub&) = delete;

    bool enabled() const { return port_ != 0; }
    bool attached() const { return fd_ >= 0; }

    // Connects (the stub pauses the guest) and asks for the stop state.
    void attach() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            close();
            throw std::runtime_error("cannot connect to the gdbstub on port " + std::to_string(port_));
        }
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        buffer_.clear();
        transact("?");
        // The stub answers single-register packets only to a client that
        // has read the target description (xPSR is then register 25).
        transact("qXfer:features:read:target.xml:0,ffb");
    }

    // Sends a packet and gives the stub's reply packet.
    std::string transact(std::string_view body) {
        send_packet(body);
        auto reply = next_packet(5000);
        if (!reply) throw std::runtime_error("the gdbstub did not answer " + std::string(body));
        return *reply;
    }

    // Sends a packet that has no reply while the guest runs ("c").
    void send_packet(std::string_view body) {
        unsigned sum = 0;
        for (const char c : body) sum += static_cast<unsigned char>(c);
        char tail[4];
        std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFFu);
        send_raw("$" + std::string(body) + tail);
    }

    void interrupt() { send_raw(std::string(1, '\x03')); }

    // The next packet within timeout_ms (0: only what has arrived), acknowledged.
    std::optional<std::string> next_packet(int timeout_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (auto packet = take_packet()) return packet;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            char chunk[4096];
            const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("the gdbstub closed");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        buffer_.clear();
    }

private:
    void send_raw(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("the gdbstub closed");
            sent += static_cast<std::size_t>(n);
        }
    }

    // A whole packet from the buffer (acknowledgements skipped), or none yet.
    std::optional<std::string> take_packet() {
        const auto start = buffer_.find('$');
        if (start == std::string::npos) {
            buffer_.clear();  // only acknowledgements
            return std::nullopt;
        }
        const auto hash = buffer_.find('#', start);
        if (hash == std::string::npos || hash + 2 >= buffer_.size()) return std::nullopt;
        std::string body = buffer_.substr(start + 1, hash - start - 1);
        buffer_.erase(0, hash + 3);
        send_raw("+");
        return body;
    }

    int port_ = 0;
    int fd_ = -1;
    std::string buffer_;
};

std::string hex_le(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                  value >> 24);
    return text;
}

// A little-endian value from the hex bytes of a register or memory reply.
std::optional<std::uint32_t> from_hex_le(const std::string& text, std::size_t bytes) {
    if (text.size() < 2 * bytes) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        char* end = nullptr;
        const std::string pair = text.substr(2 * i, 2);
        const unsigned long b = std::strtoul(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2) return std::nullopt;
        value |= static_cast<std::uint32_t>(b) << (8 * i);
    }
    return value;
}

// The memory access port's view: shared RAM plus the System Control Space.
class Target {
public:
    Target(const char* ram_path, Qmp& qmp, GdbStub& gdb) : qmp_(qmp), gdb_(gdb) {
        const int fd = ::open(ram_path, O_RDWR | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
            if (fd >= 0) ::close(fd);
            throw std::runtime_error(std::string("cannot open the RAM file ") + ram_path);
        }
        size_ = static_cast<std::size_t>(st.st_size);
        void* map = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) throw std::runtime_error(std::string("cannot map the RAM file ") + ram_path);
        ram_ = static_cast<volatile std::uint8_t*>(map);
        ram_end_ = std::uint64_t{RAM_BASE} + size_;
    }
    ~Target() { ::munmap(const_cast<std::uint8_t*>(ram_), size_); }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    std::uint32_t read32(std::uint32_t address) {
        address &= 0xFFFFFFFCu;
        if (address >= RAM_BASE && std::uint64_t{address} + 4 <= ram_end_) {
            const volatile std::uint8_t* p = ram_ + (address - RAM_BASE);
            return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        }
        if (address == 0xE000ED00) return CPUID;
        for (const auto& d : DEVICE_WORDS) {
            if (d.address == address) return d.value;
        }
        if (address < 0xE0000000u) {
            if (const auto word = code_word(address)) return *word;
        }
        if (address >= ROM_TABLE && address < ROM_TABLE + 4 * ROM_ENTRIES.size()) {
            return ROM_ENTRIES[(address - ROM_TABLE) / 4];
        }
        if (const auto ident = id_register(address)) return *ident;
        switch (address) {
            case 0xE000EDF0: {  // DHCSR
                if (gdb_.attached() && !halted_) poll_stop();
                std::uint32_t v = dhcsr_ctrl_ | (1u << 16);  // S_REGRDY
                v |= halted_ ? (1u << 17) : (1u << 24);     // S_HALT or S_RETIRE_ST
                if (reset_seen_) {
                    v |= 1u << 25;  // S_RESET_ST, cleared by the read
                    reset_seen_ = false;
                }
                return v;
            }
            case 0xE000EDFC: return demcr_;
            case 0xE000ED0C: return 0xFA050000;
            case 0xE0002000: return 0x260 | (reg(address) & 1);  // FP_CTRL: 6 code, 2 literal comparators
            case 0xE0001000: return 0x40000000;                  // DWT_CTRL: 4 comparators
            case 0xE000EDF8:  // DCRDR
                if (gdb_.enabled()) return dcrdr_;
                return (reg(0xE000EDF4) & 0x7F) == 16 ? 0x01000000 : 0;  // xPSR: Thumb
            default: return reg(address);
        }
    }

    std::uint32_t read(std::uint32_t address, std::uint32_t size) {
        const std::uint32_t word = read32(address);
        if (size == 4) return word;
        const std::uint32_t lane = (address & 3) * 8;
        return (word >> lane) & ((1u << (8 * size)) - 1);
    }

    void write(std::uint32_t address, std::uint32_t value, std::uint32_t size) {
        xp_cache_.clear();
        if (address >= RAM_BASE && std::uint64_t{address} + size <= ram_end_) {
            volatile std::uint8_t* p = ram_ + (address - RAM_BASE);
            for (std::uint32_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
            return;
        }
        address &= 0xFFFFFFFCu;
        if (address == 0xE000EDF0) {  // DHCSR
            if ((value >> 16) != 0xA05F) return;
            const bool halt = (value & 2) != 0;
            dhcsr_ctrl_ = value & 0xF;
            if (halt && !halted_) {
                halt_core();
            } else if (!halt && halted_) {
                resume_core();
            }
            return;
        }
        if (gdb_.enabled() && address == 0xE000EDF8) {  // DCRDR
            dcrdr_ = value;
            return;
        }
        if (gdb_.enabled() && address == 0xE000EDF4) {  // DCRSR: a core register transfer
            regs_[address] = value;
            transfer_register(value & 0x7F, (value & (1u << 16)) != 0);
            return;
        }
        if (address == 0xE000EDFC) {
            demcr_ = value;
            return;
        }
        if (address == 0xE000ED0C) {  // AIRCR: SYSRESETREQ or VECTRESET
            if ((value >> 16) == 0x05FA && (value & 0x5) != 0) {
                qmp_.command("system_reset");
                reset_seen_ = true;
                registers_written_ = false;
                if (demcr_ & 1) {  // VC_CORERESET: stop at the reset vector
                    if (gdb_.attached()) {
                        if (!halted_) halt_core();
                    } else {
                        halted_ = true;
                        qmp_.command("stop");
                    }
                } else if (gdb_.attached()) {
                    if (halted_) resume_core();
                } else {
                    halted_ = false;
                    qmp_.command("cont");
                }
            }
            return;
        }
        regs_[address] = value;
    }

    // OpenOCD has gone: leave the gdbstub (the guest runs on) so that
    // another debugger can attach.
    void detach() {
        if (!gdb_.attached()) return;
        try {
            if (!halted_) halt_core();
            clear_breakpoint();
            gdb_.transact("D");
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "jtag_dp_sim: detaching from the gdbstub: %s\n", e.what());
        }
        gdb_.close();
        halted_ = false;
    }

private:
    void halt_core() {
        if (gdb_.attached()) {
            // A stop that has already arrived answers the interrupt too.
            if (!poll_stop()) {
                gdb_.interrupt();
                if (!wait_stop(5000)) throw std::runtime_error("the gdbstub did not stop the guest");
            }
        } else {
            qmp_.command("stop");
        }
        halted_ = true;
    }

    void resume_core() {
        if (gdb_.attached()) {
            clear_breakpoint();
            if (registers_written_) {
                // A return address at a BKPT instruction: stop before it runs.
                const auto lr = read_core(14);
                const std::uint32_t at = lr & ~1u;
                char query[32];
                std::snprintf(query, sizeof query, "m%x,2", at);
                const auto half = from_hex_le(gdb_.transact(query), 2);
                if (half && (*half & 0xFF00u) == 0xBE00u) {
                    char set[32];
                    std::snprintf(set, sizeof set, "Z0,%x,2", at);
                    if (gdb_.transact(set) == "OK") breakpoint_ = at;
                }
            }
            registers_written_ = false;
            gdb_.send_packet("c");
        } else {
            qmp_.command("cont");
        }
        halted_ = false;
    }

    void clear_breakpoint() {
        if (!breakpoint_) return;
        char clear[32];
        std::snprintf(clear, sizeof clear, "z0,%x,2", *breakpoint_);
        gdb_.transact(clear);
        breakpoint_.reset();
    }

    // Whether a stop reply has arrived (the guest halted on its own).
    bool poll_stop() { return wait_stop(0); }

    bool wait_stop(int timeout_ms) {
        for (;;) {
            const auto packet = gdb_.next_packet(timeout_ms);
            if (!packet) return false;
            if (!packet->empty() && ((*packet)[0] == 'T' || (*packet)[0] == 'S')) {
                halted_ = true;
                return true;
            }
            if (!packet->empty() && ((*packet)[0] == 'W' || (*packet)[0] == 'X')) {
                throw std::runtime_error("the guest has exited");
            }
        }
    }

    // The gdb number of a core register selector, or none for those kept here.
    static std::optional<int> gdb_register(std::uint32_t selector) {
        if (selector <= 15) return static_cast<int>(selector);
        if (selector == 16) return 25;  // xPSR
        if (selector == 17) return 13;  // MSP: the stack in use in thread mode here
        return std::nullopt;
    }

    std::uint32_t read_core(int number) {
        char query[16];
        std::snprintf(query, sizeof query, "p%x", number);
        const auto value = from_hex_le(gdb_.transact(query), 4);
        if (!value) throw std::runtime_error("the gdbstub gave no value for register " + std::to_string(number));
        return *value;
    }

    // DCRSR: moves a register into DCRDR, or DCRDR into the register. Only
    // while halted; the first transfer attaches to the gdbstub.
    void transfer_register(std::uint32_t selector, bool write) {
        if (!halted_) return;
        if (!gdb_.attached()) gdb_.attach();
        const auto number = gdb_register(selector);
        if (!write) {
            if (number) {
                dcrdr_ = read_core(*number);
            } else {
                const auto it = core_extra_.find(selector);
                dcrdr_ = it == core_extra_.end() ? 0 : it->second;
            }
            return;
        }
        registers_written_ = true;
        if (!number) {
            core_extra_[selector] = dcrdr_;
            return;
        }
        char command[32];
        std::snprintf(command, sizeof command, "P%x=%s", *number, hex_le(dcrdr_).c_str());
        gdb_.transact(command);
    }

    std::uint32_t reg(std::uint32_t address) const {
        const auto it = regs_.find(address);
        return it == regs_.end() ? 0 : it->second;
    }

    std::optional<std::uint32_t> code_word(std::uint32_t address) {
        const std::uint32_t block = address - address % XP_BLOCK;
        auto it = xp_cache_.find(block);
        if (it == xp_cache_.end()) it = xp_cache_.emplace(block, qmp_.xp_block(block)).first;
        if (!it->second) return std::nullopt;
        return (*it->second)[(address - block) / 4];
    }

    Qmp& qmp_;
    GdbStub& gdb_;
    std::uint32_t dcrdr_ = 0;
    bool registers_written_ = false;
    std::optional<std::uint32_t> breakpoint_;
    std::unordered_map<std::uint32_t, std::uint32_t> core_extra_;  // PSP, CONTROL and the like
    volatile std::uint8_t* ram_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t ram_end_ = 0;
    bool halted_ = false;
    bool reset_seen_ = false;
    std::unordered_map<std::uint32_t, std::uint32_t> regs_;
    std::uint32_t demcr_ = 0;
    std::uint32_t dhcsr_ctrl_ = 0;
    std::unordered_map<std::uint32_t, XpBlock> xp_cache_;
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

bool send_all(int fd, const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const auto n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Serves one OpenOCD connection until it quits or closes. Every read is
// decoded whole and the TDO bits it asked for go back in one send.
void serve(int fd, Target& target) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    DebugPort dp(target);
    Tap tap(dp);
    static char in[65536];
    static char out[65536];
    for (;;) {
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
        if (produced > 0 && !send_all(fd, out, produced)) return;
        if (quit) return;
    }
}

[[noreturn]] void usage(const char* message) {
    std::fprintf(stderr,
                 "jtag_dp_sim: %s\nusage: jtag_dp_sim --ram FILE --port-file PATH [--qmp PORT] [--gdb PORT]\n",
                 message);
    std::exit(2);
}

struct Arguments {
    std::string ram;
    std::string port_file;
    int qmp = 0;
    int gdb = 0;
};

Arguments parse_arguments(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string value;
        const auto eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        if (name != "--ram" && name != "--port-file" && name != "--qmp" && name != "--gdb") usage("unknown argument");
        if (eq != std::string_view::npos) {
            value = std::string(arg.substr(eq + 1));
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            usage("missing value");
        }
        if (name == "--ram") {
            a.ram = value;
        } else if (name == "--port-file") {
            a.port_file = value;
        } else {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || port < 0 || port > 65535) usage("bad port");
            (name == "--qmp" ? a.qmp : a.gdb) = static_cast<int>(port);
        }
    }
    if (a.ram.empty() || a.port_file.empty()) usage("--ram and --port-file are required");
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parse_arguments(argc, argv);
    try {
        Qmp qmp(args.qmp);
        GdbStub gdb(args.gdb);
        Target target(args.ram.c_str(), qmp, gdb);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(server, 4) != 0 || ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        const std::string tmp = args.port_file + ".tmp";
        std::FILE* f = std::fopen(tmp.c_str(), "w");
        if (f == nullptr) throw std::runtime_error("cannot write " + tmp);
        std::fprintf(f, "%u", ntohs(addr.sin_port));
        if (std::fclose(f) != 0 || std::rename(tmp.c_str(), args.port_file.c_str()) != 0) {
            throw std::runtime_error("cannot write " + args.port_file);
        }
        for (;;) {
            const int conn = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                throw std::runtime_error("accept failed");
            }
            try {
                serve(conn, target);
            } catch (const std::runtime_error& e) {
                // A lost QMP or gdbstub link ends this connection; the next one tries again.
                std::fprintf(stderr, "jtag_dp_sim: %s\n", e.what());
            }
            target.detach();
            ::close(conn);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jtag_dp_sim: %s\n", e.what());
        return 1;
    }
}
