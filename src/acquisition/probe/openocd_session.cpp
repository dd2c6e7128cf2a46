/*
 * Runs one OpenOCD child process and drives the target by sending Tcl scripts to its command port
 * and parsing the text that comes back. Starting a session makes a private folder, launches the
 * process, waits for the port, then lists the targets and reads their CPUIDs; a core number
 * indexes both of those lists. Streaming block reads switch OpenOCD's polling off, and
 * command_in_place switches it on again, so scripts must go through the path meant for them. After
 * release the session refuses further scripts, while the log stays readable until the session is
 * destroyed.
 */
#include "acquisition/probe/openocd_session.h"

#include "acquisition/probe/algorithm_runner.h"
#include "acquisition/probe/rom_table.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "shared/target/cortex_m.h"

#include <fmt/format.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kelvara::acquisition::probe {
namespace {

using namespace std::chrono_literals;

const log::Logger& openocd_session_logger() {
    static const auto log = log::get_logger("acquisition.probe.openocd");
    return log;
}

// The largest count read_bytes accepts, 1048576 bytes; a reply spells each value out as text and
// is several times larger than the data.
constexpr std::uint32_t MAX_BYTE_READ = 1u << 20;
constexpr const char* SETPRIV = "/usr/bin/setpriv";

std::uint16_t free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ProbeError(ProbeErrorKind::Connection, "no socket for OpenOCD's command port");
    // Zeroed, so the port is 0 and bind lets the kernel pick a free one; getsockname then reads
    // the choice back. The socket is closed before returning because OpenOCD has to bind the
    // number itself.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw ProbeError(ProbeErrorKind::Connection, "no free port for OpenOCD's command port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::filesystem::path make_temp_dir() {
    // mkdtemp replaces the six X characters in place, so the string must be writable and
    // afterwards holds the real path. The folder is created with access for this user alone.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvara-openocd-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw ProbeError(ProbeErrorKind::Connection, "cannot create a folder for OpenOCD");
    return pattern;
}

std::string hex_address(std::uint32_t a) { return fmt::format("0x{:08x}", a); }

// Target names are put into commands as they are: keep them to a safe alphabet.
bool plain_target_name(const std::string& s) {
    // Unlike the check for target files, this one lets a double dot pass: these names go into
    // commands and not into paths.
    if (s.empty() || s.size() > 64) return false;
    for (const char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

// Fills the caller's vector so that repeated reads reuse its memory. The text must hold exactly
// count values; anything else is a Transfer error, and out may then hold the values parsed so far.
void parse_word_list(std::string_view text, std::size_t count, std::vector<std::uint32_t>& out) {
    out.clear();
    out.reserve(count);
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= text.size()) break;
        std::size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        const std::string_view token = text.substr(i, j - i);
        // "0x..." hexadecimal, "0..." octal, else decimal.
        std::string_view digits = token;
        // Follows Tcl's number spelling: "0x10" is 16, "010" is 8, "10" is 10. A lone "0" stays
        // decimal, and "08" fails because 8 is no octal digit.
        int base = 10;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        } else if (digits.size() > 1 && digits[0] == '0') {
            base = 8;
            digits.remove_prefix(1);
        }
        std::uint64_t v = 0;
        // Parsed into 64 bits so that a value just above 32 bits is seen and refused instead of
        // cut. The end check refuses a token with a tail, such as "12ab".
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
        if (ec != std::errc() || end != digits.data() + digits.size() || v > 0xFFFFFFFFull) {
            throw ProbeError(ProbeErrorKind::Transfer, fmt::format("unreadable value '{}' from OpenOCD", token.substr(0, 40)));
        }
        out.push_back(static_cast<std::uint32_t>(v));
        i = j;
    }
    if (out.size() != count) {
        throw ProbeError(ProbeErrorKind::Transfer, fmt::format("OpenOCD returned {} value(s) instead of {}", out.size(), count));
    }
}

std::vector<std::uint32_t> parse_word_list(std::string_view text, std::size_t count) {
    std::vector<std::uint32_t> out;
    parse_word_list(text, count, out);
    return out;
}

// Gathers the error lines of OpenOCD's log into one message and picks the error kind from words in
// it. The fallback text stands in when the log has no error line, and it goes through the same
// word tests.
ProbeError classify_openocd_failure(const std::string& log_text, const std::string& fallback) {
    std::istringstream in(log_text);
    std::string line;
    std::string errors;
    bool configuration = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto at = line.find("Error:");
        if (at == std::string::npos) continue;
        // "Error: text", or "file:line: Error: text" from a configuration file.
        std::string where = line.substr(0, at);
        while (!where.empty() && where.back() == ' ') where.pop_back();
        // Text before "Error:" counts just when it has the form "file:number:".
        // "target-lines.cfg:3: Error: bad" leaves "target-lines.cfg:3" as the place, while "Info :
        // x Error: y" is skipped as an ordinary line.
        if (!where.empty()) {
            if (where.back() != ':') continue;
            where.pop_back();
            // Searched from the right because the file path may hold colons of its own.
            const auto colon = where.rfind(':');
            if (colon == std::string::npos || colon + 1 == where.size() ||
                !std::all_of(where.begin() + static_cast<std::ptrdiff_t>(colon) + 1, where.end(),
                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
                continue;
            }
            configuration = true;
            // OpenOCD's own start-up script is where it loads files from: no use to the user.
            if (where.starts_with("embedded:")) where.clear();
        }
        // Six is the length of "Error:"; the spaces behind it are trimmed next.
        std::string text = line.substr(at + 6);
        while (!text.empty() && text.front() == ' ') text.erase(0, 1);
        if (!where.empty()) text = where + ": " + text;
        if (!errors.empty()) errors += "; ";
        errors += text;
    }
    if (errors.empty()) errors = fallback;
    // The word tests below see this shortened text, so an error beyond the first 500 characters
    // does not affect the kind.
    if (errors.size() > 500) errors = errors.substr(0, 500) + "...";
    std::string lower = errors;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto has = [&](std::string_view s) { return lower.find(s) != std::string::npos; };
    // The order of these tests decides mixed messages: a text with both "busy" and "no device
    // found" is reported as Busy.
    if (has("busy") || has("claim") || has("access denied") || has("permission")) {
        return ProbeError(ProbeErrorKind::Busy, "OpenOCD could not open the probe: " + errors);
    }
    if (has("unable to find") || has("no device found") || has("open failed") || has("no j-link device found")) {
        return ProbeError(ProbeErrorKind::NotFound, "OpenOCD found no matching probe: " + errors);
    }
    // Tested before the target's answers because a refused configuration line can hold a word such
    // as "unexpected", which would otherwise blame the target.
    if (configuration) return ProbeError(ProbeErrorKind::Connection, "OpenOCD refused the configuration: " + errors);
    // The probe (or the adapter's server) answered, and the target behind it
    // did not answer the way the target configuration describes it: a scan
    // chain or debug port that is not the one configured, or no target power.
    if (has("invalid ack") || has("dap response") || has("ir capture") || has("scan chain") || has("unexpected") ||
        has("connecting dp") || has("dpidr") || has("examination failed")) {
        return ProbeError(ProbeErrorKind::Connection,
                          "OpenOCD reached the probe, but the target did not answer as configured: " + errors);
    }
    return ProbeError(ProbeErrorKind::Connection, "OpenOCD could not connect: " + errors);
}

std::unique_ptr<OpenOcdSession> OpenOcdSession::start(const Launch& launch) {
    // Owned by the pointer from here on, so a throw at a later step runs the destructor, which
    // ends the process and removes the folder.
    std::unique_ptr<OpenOcdSession> s(new OpenOcdSession());
    s->dir_ = make_temp_dir();
    s->target_type_ = launch.target_type;
    s->probe_ = launch.probe;
    const auto port = free_loopback_port();
    const auto log_path = s->dir_ / "openocd.log";
    const auto arguments = openocd_arguments(write_config_lines(launch.steps, s->dir_), port, log_path);
    // OpenOCD must not outlive this process (it would keep the probe): where
    // setpriv exists it starts OpenOCD with a parent-death signal.
    std::vector<std::string> argv;
    std::filesystem::path executable = launch.executable;
    if (::access(SETPRIV, X_OK) == 0) {
        // The first entry is the program's own name, and "--" ends setpriv's options. setpriv then
        // replaces itself with OpenOCD, so the child's pid is OpenOCD's pid.
        argv = {"setpriv", "--pdeathsig", "KILL", "--", launch.executable.string()};
        executable = SETPRIV;
    } else {
        argv = {"openocd"};
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    try {
        s->process_ = ChildProcess::start(executable, argv);
    } catch (const std::exception& e) {
        throw_with_cause(
            ProbeError(ProbeErrorKind::Connection, fmt::format("OpenOCD could not be started: {}", e.what())));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(launch.start_timeout_ms);
    // Builds the error from OpenOCD's log and returns it, so that a caller can throw it plainly or
    // with a cause. It first waits up to half a second for the process to end, which gives it time
    // to write its last lines.
    const auto fail = [&](const std::string& fallback) -> ProbeError {
        s->process_.wait_for(500ms);
        // The session's private folder means nothing to the user: its files
        // are named by their own names.
        std::string log = s->log_text();
        const std::string folder = s->dir_.string() + "/";
        // Searching goes on from the place of the cut, so each occurrence is removed:
        // "/tmp/kelvara-openocd-Ab12Cd/target-lines.cfg:3" becomes "target-lines.cfg:3".
        for (auto at = log.find(folder); at != std::string::npos; at = log.find(folder, at)) log.erase(at, folder.size());
        return classify_openocd_failure(log, fallback);
    };
    while (!s->tcl_.connect(port)) {
        // Checked before the deadline so that a process that has already ended is reported with
        // the reason from its log and not as a time-out.
        if (!s->process_.running()) throw fail("OpenOCD ended at start-up");
        if (std::chrono::steady_clock::now() > deadline) {
            throw ProbeError(ProbeErrorKind::Timeout, "OpenOCD did not open its command port in time");
        }
        std::this_thread::sleep_for(10ms);
    }
    // Commands are served once OpenOCD's init (probe and target connection) is over.
    s->tcl_.set_timeout(std::chrono::milliseconds(launch.start_timeout_ms));
    try {
        // Changes nothing on the target; its reply is the sign that start-up is over. When it
        // fails, the log tells more than the broken connection does, so the error comes from
        // there.
        s->tcl_.run("version");
    } catch (const ProbeError&) {
        throw_with_cause(fail("OpenOCD ended while connecting"));
    }
    try {
        // Asks for resets through the core's own system reset request. A refusal is logged and the
        // session goes on.
        s->command("cortex_m reset_config sysresetreq");
    } catch (const ProbeError& e) {
        openocd_session_logger().debug("Reset configuration not accepted: {}", describe_error_chain(e));
    }
    // One core per OpenOCD target, in the order the configuration created them.
    std::istringstream names(s->command("target names"));
    for (std::string name; names >> name;) {
        // These names are pasted into later scripts, so one with a space, bracket or semicolon
        // would change what the script does.
        if (!plain_target_name(name)) {
            throw ProbeError(ProbeErrorKind::Connection, fmt::format("unusable OpenOCD target name '{}'", name.substr(0, 64)));
        }
        s->targets_.push_back(name);
    }
    if (s->targets_.empty()) throw ProbeError(ProbeErrorKind::Connection, "OpenOCD has no target");
    // Adds one entry per core, empty for a core that does not answer, which keeps cpuids_ in step
    // with targets_. Core 0 must answer; a silent further core costs a warning.
    for (int core = 0; core < s->core_count(); ++core) {
        try {
            s->cpuids_.push_back(s->read_word32(core, cortex_m::CPUID_ADDRESS));
        } catch (const ProbeError& e) {
            if (core == 0) {
                throw_with_cause(
                    ProbeError(ProbeErrorKind::Connection, fmt::format("the target does not answer: {}", e.what())));
            }
            openocd_session_logger().warning("Core {} ({}) does not answer: {}", core, s->targets_[core],
                                             describe_error_chain(e));
            s->cpuids_.push_back(std::nullopt);
        }
    }
    openocd_session_logger().debug("OpenOCD (pid {}) serves the session on port {}", s->process_.pid(), port);
    return s;
}

// Also runs when start throws partway, so the folder may not exist yet. The process is ended
// before the folder goes because its log lies in there, and the error code keeps the removal from
// throwing.
OpenOcdSession::~OpenOcdSession() {
    tcl_.disconnect();
    process_.kill();
    process_.wait_for(1000ms);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

// Reads the file afresh on each call and keeps the last 65536 bytes, so in a long log the newest
// lines survive and the start-up lines may drop out. A missing file gives empty text.
std::string OpenOcdSession::log_text() const {
    std::ifstream in(dir_ / "openocd.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 65536) text.erase(0, text.size() - 65536);
    return text;
}

// Must be called from inside a catch block, because the bare throw at the end passes on the
// exception being handled. A lost connection or a time-out becomes Gone when the process has
// ended; other errors go on unchanged.
void OpenOcdSession::rethrow_with_cause(const ProbeError& e) {
    if ((e.kind() == ProbeErrorKind::Gone || e.kind() == ProbeErrorKind::Timeout) && !process_.running()) {
        throw_with_cause(ProbeError(ProbeErrorKind::Gone, fmt::format("OpenOCD has ended ({})", e.what())));
    }
    throw;
}

std::string_view OpenOcdSession::command_in_place(std::string_view script, std::chrono::milliseconds timeout) {
    if (!polling_paused_) return run(script, timeout);
    // Polling comes back before the command, in the same round trip: the
    // command itself then runs on a freshly polled target state.
    polling_paused_ = false;
    // "flash list" is sent as "poll on; flash list". A Tcl script returns the result of its last
    // command, so the prefix does not show in the reply. The member string is reused to save an
    // allocation per command.
    request_.assign("poll on; ").append(script);
    return run(request_, timeout);
}

std::string_view OpenOcdSession::run(std::string_view script, std::chrono::milliseconds timeout) {
    // Refuses scripts after release, when OpenOCD has been told to shut down. This is why release
    // sends its last commands before it sets the flag.
    if (released_) throw ProbeError(ProbeErrorKind::Gone, "the session was released");
    tcl_.set_timeout(timeout);
    try {
        return tcl_.run_in_place(script);
    } catch (const ProbeError& e) {
        rethrow_with_cause(e);
    }
}

void OpenOcdSession::check_usable(int core) const { check_core(core); }

const std::string& OpenOcdSession::target_of(int core) const { return targets_.at(static_cast<std::size_t>(core)); }

cortex_m::CoreType OpenOcdSession::core_type(int core) const {
    check_usable(core);
    const auto& cpuid = cpuids_.at(static_cast<std::size_t>(core));
    // A core that did not answer at start-up has no CPUID, so its type is the empty one and not an
    // error.
    if (!cpuid) return cortex_m::NamedCoreType{};
    return cortex_m::decode_cpuid(*cpuid).part_number;
}

std::string OpenOcdSession::core_architecture(int core) const { return cortex_m::core_architecture(core_type(core)); }

std::vector<std::uint32_t> OpenOcdSession::read_block32(int core, std::uint32_t address, std::uint32_t word_count) {
    return read_blocks32(core, {BlockRequest{address, word_count}}).front();
}

// Builds one script that reads many blocks in a single round trip. For kv.cpu with 4 words at
// 0x20000000 and 1 word at 0x40021000 the list is "0x20000000 4 0x40021000 1", and the reply has
// the form "a b c d|e".
std::string read_blocks_script(std::string_view target, const std::vector<BlockRequest>& blocks) {
    std::string list;
    for (const auto& b : blocks) {
        // The script reads 32-bit units, so the address has to be a multiple of 4. An empty block
        // is refused before it reaches OpenOCD.
        if (b.address % 4 != 0 || b.word_count == 0) {
            throw ProbeError(ProbeErrorKind::Transfer, fmt::format("bad block read at 0x{:08X}", b.address));
        }
        list += fmt::format("{} {} ", hex_address(b.address), b.word_count);
    }
    return fmt::format(
        "set kv__out {{}}; foreach {{a n}} {{{}}} {{lappend kv__out [{} read_memory $a 32 $n]}}; join $kv__out |", list,
        target);
}

std::vector<std::vector<std::uint32_t>> OpenOcdSession::read_blocks32(int core, const std::vector<BlockRequest>& blocks) {
    std::vector<std::vector<std::uint32_t>> out;
    read_blocks32_into(core, blocks, out);
    return out;
}

void OpenOcdSession::read_blocks32_into(int core, const std::vector<BlockRequest>& blocks,
                                        std::vector<std::vector<std::uint32_t>>& out) {
    check_usable(core);
    if (blocks.empty()) {
        out.clear();
        return;
    }
    const auto same = [](const BlockRequest& a, const BlockRequest& b) {
        return a.address == b.address && a.word_count == b.word_count;
    };
    // Streaming asks for the same blocks again and again, so the script is rebuilt just when the
    // core or the list changes. Comparing with both end iterators also catches a list of another
    // length.
    if (core != blocks_core_ || !std::equal(blocks.begin(), blocks.end(), script_blocks_.begin(), script_blocks_.end(), same)) {
        blocks_script_ = read_blocks_script(target_of(core), blocks);
        script_blocks_ = blocks;
        blocks_core_ = core;
    }
    // OpenOCD polls the target before every command it runs, which on a
    // remote_bitbang adapter costs as many round trips as a short read.
    // Streaming reads run with that polling paused; any other command
    // turns it back on first.
    std::string_view reply;
    if (polling_paused_) {
        reply = run(blocks_script_);
    } else {
        polling_paused_ = true;  // also when the read fails halfway
        request_.assign("poll off; ").append(blocks_script_);
        reply = run(request_);
    }
    out.resize(blocks.size());  // arrays kept from the call before keep their room
    std::size_t pos = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto bar = reply.find('|', pos);
        const bool last = i + 1 == blocks.size();
        // With n blocks the reply has n - 1 bars: each block but the last must be followed by one,
        // and the last must not. "1 2|3" fits two blocks and is refused for one or three.
        if (last != (bar == std::string_view::npos)) {
            throw ProbeError(ProbeErrorKind::Transfer, "OpenOCD returned a different number of blocks");
        }
        parse_word_list(reply.substr(pos, last ? std::string_view::npos : bar - pos), blocks[i].word_count, out[i]);
        // After the last block bar is npos and this wraps to 0, which nothing reads because the
        // loop ends there.
        pos = bar + 1;
    }
}

// Reads whole words and cuts the wanted bytes out of them, or reads single bytes when the range is
// short or the word read fails.
std::vector<std::uint8_t> OpenOcdSession::read_bytes(int core, std::uint32_t address, std::uint32_t count) {
    check_usable(core);
    if (count == 0) return {};
    if (count > MAX_BYTE_READ) throw ProbeError(ProbeErrorKind::Transfer, "byte read too large");
    // A longer read goes as whole words (a quarter of the transfers); should
    // the words around it not be readable, byte by byte after all.
    const std::uint64_t first_word = address & ~std::uint64_t{3};
    // Rounds up to cover both ends: 17 bytes at 0x20000003 start at word 0x20000000 and need (3 +
    // 17 + 3) / 4 = 5 words. The 64-bit types keep a range near the top of memory from wrapping.
    const std::uint64_t word_count = (address - first_word + count + 3) / 4;
    // The second test keeps the rounded range within the 32-bit address space.
    if (count >= 16 && first_word + 4 * word_count <= 0x100000000ull) {
        try {
            const auto w = parse_word_list(
                command(fmt::format("{} read_memory {} 32 {}", target_of(core),
                                    hex_address(static_cast<std::uint32_t>(first_word)), word_count),
                        std::chrono::milliseconds(10000)),
                word_count);
            std::vector<std::uint8_t> out;
            out.reserve(count);
            const std::size_t skip = address - first_word;
            // Byte i sits in word i / 4, lowest byte first: with a skip of 3 the first byte is
            // w[0] >> 24 and the next is the low byte of w[1].
            for (std::size_t i = skip; i < skip + count; ++i) out.push_back(static_cast<std::uint8_t>(w[i / 4] >> (8 * (i % 4))));
            return out;
        } catch (const ProbeError& e) {
            // A Transfer error may come from the neighbouring bytes that rounding added, so the
            // exact range is tried next. A time-out or a lost OpenOCD would not get better and is
            // passed on.
            if (e.kind() != ProbeErrorKind::Transfer) throw;
        }
    }
    const auto words = parse_word_list(command(fmt::format("{} read_memory {} 8 {}", target_of(core), hex_address(address), count),
                                               std::chrono::milliseconds(10000)),
                                       count);
    std::vector<std::uint8_t> out;
    for (const auto w : words) {
        // A unit of 8 bits cannot exceed 0xff, so a larger value means the reply is not what was
        // asked for.
        if (w > 0xFF) throw ProbeError(ProbeErrorKind::Transfer, "OpenOCD returned a byte above 0xff");
        out.push_back(static_cast<std::uint8_t>(w));
    }
    return out;
}

void OpenOcdSession::write_bytes(int core, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    check_usable(core);
    if (bytes.empty()) return;
    std::string list;
    // Written in units of 8 bits, in memory order, so neither alignment nor byte order matters to
    // the caller.
    for (const auto b : bytes) list += fmt::format("0x{:02x} ", b);
    command(fmt::format("{} write_memory {} 8 {{{}}}", target_of(core), hex_address(address), list));
}

void OpenOcdSession::reset(int core, ResetKind kind) {
    check_usable(core);
    // The core number is checked but not sent: the command names no target.
    command(kind == ResetKind::ResetAndHalt ? "reset halt" : "reset run", std::chrono::milliseconds(10000));
}

bool OpenOcdSession::is_halted(int core) {
    check_usable(core);
    // curstate reports the state OpenOCD last recorded, so a poll comes first in the same script.
    // States other than "halted", an unknown one included, give false.
    return command(fmt::format("poll; {} curstate", target_of(core))) == "halted";
}

void OpenOcdSession::halt(int core) {
    check_usable(core);
    // arp_halt just sends the request; arp_waitstate then waits up to 1000 ms for it to take
    // effect. The reply gets two seconds, so OpenOCD's own error arrives before the connection
    // times out.
    command(fmt::format("{0} arp_halt; {0} arp_waitstate halted 1000", target_of(core)), std::chrono::seconds(2));
}

namespace {

// OpenOCD's names of the Cortex-M registers a caller may name in lower case.
std::string openocd_register(const std::string& name) {
    // The one name whose capitals differ; other names go through as given. The letters-and-digits
    // check keeps the name a single word of the script.
    if (name == "xpsr") return "xPSR";
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            throw ProbeError(ProbeErrorKind::Transfer, "'" + name + "' is not a core register");
        }
    }
    return name;
}

}  // namespace

std::uint32_t parse_register_reply(std::string_view text) {
    // Takes the last number in the reply: "r0 (/32): 0x20001000" gives 0x20001000. Text behind the
    // digits is ignored, and a value beyond 32 bits fails in from_chars.
    const auto at = text.rfind("0x");
    if (at == std::string_view::npos) {
        throw ProbeError(ProbeErrorKind::Transfer, "no register value in '" + std::string(text) + "'");
    }
    std::uint32_t value = 0;
    const auto digits = text.substr(at + 2);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec != std::errc() || end == digits.data()) {
        throw ProbeError(ProbeErrorKind::Transfer, "no register value in '" + std::string(text) + "'");
    }
    return value;
}

std::uint32_t OpenOcdSession::read_core_register(int core, const std::string& name) {
    check_usable(core);
    // reg works on the current target, so the core is selected first in the same script. "force"
    // makes OpenOCD read the register from the core and not from its cache.
    return parse_register_reply(command(fmt::format("targets {}; reg {} force", target_of(core), openocd_register(name))));
}

void OpenOcdSession::write_core_register(int core, const std::string& name, std::uint32_t value) {
    check_usable(core);
    command(fmt::format("targets {}; reg {} 0x{:08x}", target_of(core), openocd_register(name), value));
}

void OpenOcdSession::resume(int core) {
    check_usable(core);
    // A target's own command set has no resume: select the target first.
    command(fmt::format("targets {}; resume", target_of(core)));
}

std::optional<double> parse_target_voltage(std::string_view log_text) {
    constexpr std::string_view marker = "Target voltage: ";
    const auto at = log_text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = log_text.substr(at + marker.size());
    double v = 0.0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    // "Target voltage: 3.27" gives 3.27. The range test is written as a negation so that it
    // refuses "nan" too, which from_chars would accept.
    if (ec != std::errc() || end == rest.data() || !(v >= 0.0 && v < 100.0)) return std::nullopt;
    return v;
}

std::optional<double> OpenOcdSession::target_voltage() {
    // The value is the first one in the kept part of the log and not a fresh measurement; without
    // one the base class answers.
    if (const auto volts = parse_target_voltage(log_text())) return volts;
    return ProbeSession::target_voltage();
}

std::string OpenOcdSession::firmware_version() {
    const auto text = log_text();
    // Tried in this order, so the first marker of the list that occurs anywhere in the log wins,
    // not the one that occurs earliest.
    for (const std::string_view marker : {"FW Version = ", "STLINK ", "Firmware: "}) {
        const auto at = text.find(marker);
        if (at == std::string::npos) continue;
        // "STLINK " belongs to the answer, and its 7 characters are skipped when looking for the
        // end, so its own space does not cut it: "STLINK V2J37S7 (API v2)" gives "STLINK V2J37S7".
        // The "Firmware: " text may hold spaces and runs to the end of the line.
        const auto start = at + (marker == "STLINK " ? 0 : marker.size());
        const auto end = text.find_first_of(marker == "Firmware: " ? "\n" : " \n", start + (marker == "STLINK " ? 7 : 0));
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return ProbeSession::firmware_version();
}

// Without an argument the command reports the transport in use and changes nothing.
std::string OpenOcdSession::wire_protocol() { return command("transport select"); }

// Flattens the nested Tcl list into words and pairs each "base" with the "size" after it. "{name x
// base 0x08000000 size 0x20000}" gives the range from 0x08000000 up to, but not including,
// 0x08020000.
std::vector<FlashRange> parse_flash_list(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    for (const char c : text) {
        if (c == '{' || c == '}' || std::isspace(static_cast<unsigned char>(c))) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) tokens.push_back(current);
    std::vector<FlashRange> out;
    std::uint64_t base = 0;
    bool have_base = false;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i] != "base" && tokens[i] != "size") continue;
        char* end = nullptr;
        // Base 0 takes both decimal and 0x spellings.
        const auto v = std::strtoull(tokens[i + 1].c_str(), &end, 0);
        // The word after the key is no usable number, so it is not consumed and the next turn
        // looks at it as a possible key.
        if (*end != '\0' || v > 0xFFFFFFFFull) continue;
        if (tokens[i] == "base") {
            base = v;
            have_base = true;
        } else if (have_base && v > 0) {
            // The end is kept in 64 bits because a bank that reaches the top of memory ends at
            // 0x100000000. A bank of size 0 adds no range.
            out.push_back({static_cast<std::uint32_t>(base), base + v});
            have_base = false;
        }
        ++i;
    }
    return out;
}

std::vector<FlashRange> OpenOcdSession::flash_ranges() {
    // With an algorithm set, the flash is one range from the first sector's start to the last
    // sector's end. This relies on the sectors being in address order, and gaps between them are
    // not shown.
    if (algorithm_) {
        if (algorithm_->sectors.empty()) return {};
        const auto& [last, size] = algorithm_->sectors.back();
        return {FlashRange{algorithm_->sectors.front().first, std::uint64_t{last} + size}};
    }
    return parse_flash_list(command("flash list"));
}

std::vector<FlashSector> parse_flash_info(std::string_view text) {
    std::vector<FlashSector> out;
    std::uint64_t base = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string line(text.substr(pos, eol - pos));
        pos = eol + 1;
        const auto at = line.find(" at 0x");
        // A bank's heading starts with "#" in the first column, while sector lines are indented.
        // Its address becomes the base for the sector lines below it; the 4 skips " at " and lands
        // on "0x".
        if (line.starts_with("#") && at != std::string::npos) {
            base = std::strtoull(line.c_str() + at + 4, nullptr, 16);
            continue;
        }
        // "\t#  0: 0x00000000 (0x4000 16kB) not protected"
        const auto hash = line.find('#');
        // Falling back to 0 keeps the searches valid after a miss; the test two lines down then
        // drops the line.
        const auto colon = line.find(':', hash == std::string::npos ? 0 : hash);
        const auto paren = line.find("(0x", colon == std::string::npos ? 0 : colon);
        if (hash == std::string::npos || colon == std::string::npos || paren == std::string::npos) continue;
        char* end = nullptr;
        const auto offset = std::strtoull(line.c_str() + colon + 1, &end, 16);
        if (end == line.c_str() + colon + 1) continue;
        const auto size = std::strtoull(line.c_str() + paren + 1, &end, 16);
        // Sector lines give offsets within the bank: base 0x08000000 and "#  1: 0x00004000 (0x4000
        // 16kB)" give a sector at 0x08004000 of 0x4000 bytes.
        const std::uint64_t address = base + offset;
        // Leaves out empty sectors and those that run past the 32-bit address space, so the casts
        // below lose nothing.
        if (size == 0 || size > 0xFFFFFFFFull || address + size > 0x100000000ull) continue;
        out.push_back({static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(size)});
    }
    return out;
}

namespace {

// Erases and writes through OpenOCD's flash commands; the data of a write
// goes through a file in the session's folder.
class OpenOcdSectorWriter final : public SectorWriter {
public:
    explicit OpenOcdSectorWriter(OpenOcdSession& session) : s_(session) {}

    std::vector<FlashSector> sectors() override {
        std::vector<FlashSector> out;
        const auto banks = s_.flash_ranges().size();
        for (std::size_t bank = 0; bank < banks; ++bank) {
            const auto part = parse_flash_info(s_.command(fmt::format("flash info {}", bank), std::chrono::seconds(10)));
            out.insert(out.end(), part.begin(), part.end());
        }
        // Puts the sectors of several banks into one address order, whatever order OpenOCD lists
        // the banks in.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
        return out;
    }
    void erase(const FlashSector& sector) override {
        run(ProbeErrorKind::Erase, fmt::format("flash erase_address 0x{:08x} 0x{:x}", sector.address, sector.size));
    }
    void erase_chip() override {
        const auto banks = s_.flash_ranges().size();
        for (std::size_t bank = 0; bank < banks; ++bank) {
            // "0 last" spans the bank's sectors from the first to the final one without knowing
            // their number.
            run(ProbeErrorKind::Erase, fmt::format("flash erase_sector {} 0 last", bank));
        }
    }
    void write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) override {
        // Each write reuses this one file and cuts off the old content, so writes of a session
        // must not overlap.
        const auto file = s_.folder() / "sector.bin";
        {
            // The block around the stream closes the file before OpenOCD is told to read it.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out) throw ProbeError(ProbeErrorKind::Program, "cannot hand the data to OpenOCD");
        }
        const auto path = file.string();
        // The path is sent in braces, where Tcl takes spaces literally, but a brace or backslash
        // could end or alter the word.
        if (path.find_first_of("{}\\\n") != std::string::npos) {
            throw ProbeError(ProbeErrorKind::Program, "the data path holds characters OpenOCD cannot take");
        }
        // Nothing in this command erases, so the sectors must have been erased before. "bin" has
        // the file taken as raw data placed at the address.
        const auto reply = run(ProbeErrorKind::Program, fmt::format("flash write_image {{{}}} 0x{:08x} bin", path, address));
        // "wrote N bytes from file ...": OpenOCD skips data outside its banks silently.
        const auto at = reply.find("wrote ");
        if (at != std::string::npos) {
            const auto written = std::strtoull(reply.c_str() + at + 6, nullptr, 10);
            // If 4096 bytes were handed over and the reply says "wrote 1024 bytes", the write is a
            // failure although the command succeeded. A reply without "wrote" is accepted as it
            // is.
            if (written != bytes.size()) {
                throw ProbeError(ProbeErrorKind::Program,
                                 fmt::format("flash write_image wrote {} of {} byte(s) at 0x{:08X}: the address is not "
                                             "in a flash bank of this device",
                                             written, bytes.size(), address));
            }
        }
    }

private:
    // A failing command is an erase or programming failure of its kind; a
    // time-out or a lost OpenOCD stays what it is.
    std::string run(ProbeErrorKind kind, const std::string& command) {
        try {
            return s_.command(command, std::chrono::minutes(2));
        } catch (const ProbeError& e) {
            if (e.kind() != ProbeErrorKind::Transfer) throw;
            // The search starts behind "flash " (6 characters), so the message keeps the first two
            // words: "flash erase_address failed: ...".
            throw_with_cause(ProbeError(kind, fmt::format("{} failed: {}", command.substr(0, command.find(' ', 6)), e.what())));
        }
    }

    OpenOcdSession& s_;
};

}  // namespace

// A set algorithm takes precedence over OpenOCD's own flash driver, and a target without flash
// banks is left to the base class. OpenOcdSectorWriter keeps a reference to this session and must
// not outlive it.
std::unique_ptr<SectorWriter> OpenOcdSession::sector_writer() {
    if (algorithm_) return std::make_unique<AlgorithmRunner>(*this, *algorithm_);
    if (flash_ranges().empty()) return ProbeSession::sector_writer();
    return std::make_unique<OpenOcdSectorWriter>(*this);
}

void OpenOcdSession::walk_rom_table(int core, std::vector<std::string>& labels) {
    check_usable(core);
    // The target's access port when configured, else the one dap commands use.
    std::uint32_t table = PPB_ROM_TABLE;
    try {
        const auto base = parse_word_list(
            command(fmt::format("set kv__dap [{0} cget -dap]; "
                                "if {{[catch {{{0} cget -ap-num}} kv__ap]}} {{set kv__ap [string trim [$kv__dap apsel]]}}; "
                                "$kv__dap apreg $kv__ap 0xf8",
                                target_of(core))),
            1);
        // If the register names no table, the walk keeps the core's own one.
        if (const auto named = rom_table_address(base.front())) table = *named;
    } catch (const ProbeError& e) {
        // With OpenOCD gone the walk could not read anything either; other failures just lose the
        // better starting point.
        if (e.kind() == ProbeErrorKind::Gone) throw;
        openocd_session_logger().debug("Access port BASE not read ({}); walking the core's own ROM table",
                                       describe_error_chain(e));
    }
    const auto read = [&](std::uint32_t address, std::uint32_t count) { return read_block32(core, address, count); };
    // Qualified because the method hides the free function of the same name. Labels are appended
    // as components are found, so those already added stay if a later read throws.
    probe::walk_rom_table(table, read, [&](const RomComponent& c) { labels.push_back(c.label()); });
}

void OpenOcdSession::release() {
    // A second call does nothing.
    if (released_) return;
    try {
        // The list is empty when the run state is to be kept, so the targets are then left alone.
        // An error in this part is logged and does not stop the shutdown below.
        for (const auto& target : keeps_run_state() ? std::vector<std::string>{} : targets_) {
            if (command(fmt::format("poll; {} curstate", target), 500ms) == "halted") {
                command(fmt::format("{} resume", target), 500ms);
            }
        }
    } catch (const std::exception& e) {
        openocd_session_logger().debug("Could not resume the core on release: {}", describe_error_chain(e));
    }
    // Set after the last commands, which run would refuse from here on. The shutdown goes straight
    // to the connection and so is not affected by the flag.
    released_ = true;
    // Ends OpenOCD without powering the debug port down; the reply may never
    // come when the process leaves first.
    tcl_.set_timeout(500ms);
    try {
        tcl_.run_raw("shutdown");
    } catch (const ProbeError&) {
    }
    tcl_.disconnect();
    // OpenOCD gets a second to end by itself and is killed if it has not. The folder stays until
    // the destructor, so the log can still be read.
    if (!process_.wait_for(1000ms)) process_.kill();
    process_.wait_for(1000ms);
}

}  // namespace kelvara::acquisition::probe
