#pragma once
// The emulator's QMP monitor: one client, commands answered in order, the
// asynchronous events in between skipped. Without a monitor every command
// is a no-op and memory reads come back empty.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::target_sim {

// Bytes read per xp, kept until the target is written, halted or reset.
inline constexpr std::uint32_t XP_BLOCK = 64;
inline constexpr std::uint32_t XP_WORDS = XP_BLOCK / 4;
using XpBlock = std::optional<std::array<std::uint32_t, XP_WORDS>>;

class QmpLink {
public:
    // Takes a socket connected to the monitor (-1: no monitor) and
    // negotiates the capabilities; throws std::runtime_error when the
    // monitor does not answer as one.
    explicit QmpLink(int fd);
    ~QmpLink();
    QmpLink(const QmpLink&) = delete;
    QmpLink& operator=(const QmpLink&) = delete;

    // Runs a command; its reply's "return" member as text (empty when it
    // has none or is not text).
    std::string command(std::string_view name, std::string_view command_line = {});

    // XP_WORDS words of physical memory at address, or none without QMP or
    // when the reply does not hold them all.
    XpBlock xp_block(std::uint32_t address);

    // The monitor's connection (-1: none).
    int fd() const { return fd_; }

private:
    // The next reply that is not an event; its "return" as text.
    std::string reply();

    int fd_ = -1;
    std::string buffer_;
};

// The words of an xp dump ("0000000000000040: 0x20000800 0x00000101 ...",
// one line per four words), or none unless it holds exactly XP_WORDS.
XpBlock parse_xp_dump(std::string_view dump);

}  // namespace kelvara::target_sim
