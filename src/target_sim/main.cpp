// kelvara_target_sim: a simulated debug port in front of a Cortex-M3 board
// emulated by QEMU (mps2-an385), served over OpenOCD's remote_bitbang
// protocol on loopback, so Kelvara can watch a running firmware with no
// probe hardware. The board's RAM at 0x21000000 is a file QEMU shares
// (memory-backend-file); the simulator maps the same file and serves it
// live, while halt, resume and reset go to QEMU's QMP monitor.
//
// Usage: kelvara_target_sim --ram FILE --port-file PATH
//                           [--qmp PORT | --qmp-socket PATH]
//                           [--gdb PORT | --gdb-socket PATH] [--flash-image ELF]
// QMP is reached on a loopback port or, better where other users share the
// machine (the monitor controls QEMU), on a Unix-domain socket in a private
// folder; so is QEMU's gdbstub, which models the core's registers (a flash
// algorithm runs with them). --flash-image programs the ELF's load segments
// into the shared RAM and then resets and starts the board, which QEMU
// keeps paused (-S) until then: a board that boots from there runs that
// image, and after any later reset whatever was programmed there since.
// Listens on a free loopback port and writes its number to PATH (atomically)
// once it is listening. SIGTERM, SIGINT or SIGHUP end it cleanly: the port
// file is removed and the exit status is 0. When the emulator's monitor
// connection closes (QEMU ended) it ends with status 1, closing the
// debugger's connection.
#include "target_sim/gdb_stub_link.h"
#include "target_sim/jtag_port.h"
#include "target_sim/qmp_link.h"
#include "target_sim/socket_io.h"
#include "target_sim/target.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace kelvara::target_sim;

constexpr const char* USAGE =
    "usage: kelvara_target_sim --ram FILE --port-file PATH [--qmp PORT | --qmp-socket PATH]\n"
    "                          [--gdb PORT | --gdb-socket PATH] [--flash-image ELF]\n";

struct Arguments {
    std::string ram;
    std::string port_file;
    std::string qmp_socket;
    std::string gdb_socket;
    std::string flash_image;
    int qmp = 0;
    int gdb = 0;
};

// Why the command line cannot be used, or empty. Each option takes a value,
// as "--name value" or "--name=value", and may be given once.
std::string parse_arguments(int argc, char** argv, Arguments& a) {
    enum Option { RAM, PORT_FILE, QMP, QMP_SOCKET, GDB, GDB_SOCKET, FLASH_IMAGE, COUNT };
    constexpr std::string_view NAMES[COUNT] = {"--ram", "--port-file",  "--qmp",        "--qmp-socket",
                                               "--gdb", "--gdb-socket", "--flash-image"};
    bool seen[COUNT] = {};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        int which = 0;
        while (which < COUNT && NAMES[which] != name) ++which;
        if (which == COUNT) return "unknown argument " + std::string(arg);
        if (seen[which]) return std::string(name) + " is given twice";
        seen[which] = true;
        std::string value;
        if (eq != std::string_view::npos) {
            value = std::string(arg.substr(eq + 1));
        } else if (i + 1 < argc) {
            value = argv[++i];
        }
        if (value.empty()) return std::string(name) + " needs a value";
        switch (which) {
            case RAM: a.ram = value; break;
            case PORT_FILE: a.port_file = value; break;
            case QMP_SOCKET: a.qmp_socket = value; break;
            case GDB_SOCKET: a.gdb_socket = value; break;
            case FLASH_IMAGE: a.flash_image = value; break;
            default: {
                char* end = nullptr;
                errno = 0;
                const long port = std::strtol(value.c_str(), &end, 10);
                if (errno != 0 || *end != '\0' || port < 1 || port > 65535) {
                    return std::string(name) + " needs a port number from 1 to 65535, not " + value;
                }
                (which == QMP ? a.qmp : a.gdb) = static_cast<int>(port);
            }
        }
    }
    if (a.ram.empty() || a.port_file.empty()) return "--ram and --port-file are required";
    if (a.qmp != 0 && !a.qmp_socket.empty()) return "--qmp and --qmp-socket exclude each other";
    if (a.gdb != 0 && !a.gdb_socket.empty()) return "--gdb and --gdb-socket exclude each other";
    return {};
}

// A loopback socket listening on a port the system chose.
int listen_loopback(std::uint16_t& port) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(server, 4) != 0 || ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (server >= 0) ::close(server);
        throw std::runtime_error("cannot listen on loopback");
    }
    port = ntohs(addr.sin_port);
    return server;
}

// Writes the port number to path through a temporary file renamed into
// place, so a reader never sees a partial number; removes the temporary
// file when that fails.
void write_port_file(const std::string& path, std::uint16_t port) {
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wx");
    if (f == nullptr) throw std::runtime_error("cannot write " + tmp + ": " + std::strerror(errno));
    std::fprintf(f, "%u\n", port);
    if (std::fclose(f) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw std::runtime_error("cannot write " + path);
    }
}

// Serves debugger connections one after the other until a termination request.
void serve(int server, Target& target) {
    while (wait_readable(server)) {
        const int conn = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
            throw std::runtime_error(std::string("accept failed: ") + std::strerror(errno));
        }
        try {
            serve_connection(conn, target);
        } catch (const EmulatorGone&) {
            ::close(conn);
            throw;
        } catch (const std::runtime_error& e) {
            // A lost QMP or gdbstub link ends this connection; the next one tries again.
            std::fprintf(stderr, "kelvara_target_sim: %s\n", e.what());
        }
        target.detach();
        ::close(conn);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    Arguments args;
    if (const auto problem = parse_arguments(argc, argv, args); !problem.empty()) {
        std::fprintf(stderr, "kelvara_target_sim: %s\n%s", problem.c_str(), USAGE);
        return 2;
    }
    install_termination_handlers();
    bool port_file_written = false;
    int status = 0;
    try {
        QmpLink qmp(args.qmp != 0              ? connect_loopback(args.qmp, "QMP")
                    : !args.qmp_socket.empty() ? connect_unix(args.qmp_socket, "QMP")
                                               : -1);
        // Without the emulator the RAM file is a frozen copy: end, so the
        // debugger sees its adapter gone instead of values that never move.
        watch_for_hangup(qmp.fd());
        GdbStubLink gdb(args.gdb, args.gdb_socket);
        Target target(args.ram.c_str(), qmp, gdb);
        if (!args.flash_image.empty()) target.boot_image(args.flash_image);
        std::uint16_t port = 0;
        const int server = listen_loopback(port);
        try {
            write_port_file(args.port_file, port);
            port_file_written = true;
            serve(server, target);
        } catch (...) {
            ::close(server);
            throw;
        }
        ::close(server);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvara_target_sim: %s\n", e.what());
        status = 1;
    }
    if (port_file_written) std::remove(args.port_file.c_str());
    return status;
}
