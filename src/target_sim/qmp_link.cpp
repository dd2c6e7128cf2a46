/*
 * Exchanges newline-terminated JSON with the emulator's monitor over one blocking socket: a
 * command is sent whole, then the next message that is not an event is taken as its answer. Bytes
 * received beyond a line end wait in buffer_ for the following reply, so pairing relies on one
 * command being outstanding at a time. Memory reads use the same path, as dump text parsed back
 * into words.
 */
#include "target_sim/qmp_link.h"

#include "target_sim/socket_io.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kelvara::target_sim {

QmpLink::QmpLink(int fd) : fd_(fd) {
    if (fd_ < 0) return;
    // The destructor does not run when a constructor throws, so a failed handshake has to close
    // the socket itself.
    try {
        reply();  // the greeting
        // QMP refuses other commands until this one is done; the greeting is consumed first or it
        // would pass for the answer.
        command("qmp_capabilities");
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

QmpLink::~QmpLink() {
    if (fd_ >= 0) ::close(fd_);
}

std::string QmpLink::command(std::string_view name, std::string_view command_line) {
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
    if (!send_all(fd_, request)) throw EmulatorGone();
    return reply();
}

XpBlock QmpLink::xp_block(std::uint32_t address) {
    if (fd_ < 0) return std::nullopt;
    char line[48];
    // With 16 words, address 0x08000040 gives "xp /16wx 0x8000040".
    std::snprintf(line, sizeof line, "xp /%uwx 0x%x", XP_WORDS, address);
    return parse_xp_dump(command("human-monitor-command", line));
}

std::string QmpLink::reply() {
    for (;;) {
        std::size_t eol;
        // One recv may bring part of a line or several lines, so the buffer is searched again
        // after each chunk.
        while ((eol = buffer_.find('\n')) == std::string::npos) {
            char chunk[65536];
            const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw EmulatorGone();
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
        // An object as "return", and an error reply, both end here as empty text.
        return {};
    }
}

XpBlock parse_xp_dump(std::string_view dump) {
    std::array<std::uint32_t, XP_WORDS> words{};
    std::uint32_t count = 0;
    std::size_t pos = 0;
    while (pos < dump.size()) {
        std::size_t eol = dump.find('\n', pos);
        if (eol == std::string_view::npos) eol = dump.size();
        const std::size_t colon = dump.find(':', pos);
        // The search may find a colon on a later line; such a line has no words of its own and is
        // skipped.
        if (colon != std::string_view::npos && colon < eol) {
            // strtoul needs a terminated text: copy the line's words.
            const std::string rest(dump.substr(colon + 1, eol - colon - 1));
            const char* p = rest.c_str();
            const char* end = p + rest.size();
            while (p < end) {
                while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
                if (p >= end) break;
                char* after = nullptr;
                errno = 0;
                const unsigned long v = std::strtoul(p, &after, 16);
                // Rejects text that is not hexadecimal, a value over 32 bits and a seventeenth
                // word.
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

}  // namespace kelvara::target_sim
