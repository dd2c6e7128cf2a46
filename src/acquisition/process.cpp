/*
 * Runs the acquisition process from its argument list to its exit. The encode and decode functions
 * turn the start arguments into eight strings and back. The main function then sets up logging,
 * opens a queue and a ring per core, builds and opens the driver, and starts a thread that reads
 * while the calling thread handles commands. When command handling ends, the stop event ends the
 * reading, the driver is closed and the process exits without returning to its caller. A start
 * that fails is reported on whichever data queues were already open.
 */
#include "acquisition/process.h"

#include "acquisition/ctrl_handler.h"
#include "acquisition/drivers/factory.h"
#include "acquisition/probe/default_backend.h"
#include "acquisition/process_setup.h"
#include "acquisition/read_loop.h"
#include "logging_setup/exception_hooks.h"
#include "logging_setup/handlers.h"
#include "shared/ipc/ipc_codec.h"
#include "shared/ipc/ipc_queue.h"
#include "shared/ipc/ring_buffer.h"
#include "shared/ipc/shared_segment.h"
#include "shared/program/error_chain.h"
#include "shared/program/errors.h"
#include "shared/program/log.h"
#include "shared/threading/named_thread.h"

#include <fmt/format.h>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

namespace kelvara::acquisition {
namespace {

const log::Logger& process_logger() {
    static const auto log = log::get_logger("acquisition.process");
    return log;
}

// Must agree with the list built by encode_process_arguments and with the indices used in
// decode_process_arguments.
constexpr std::size_t ARGUMENT_COUNT = 8;
// Announcements never wait long: a data queue that stays full means the user
// interface stopped reading, and the loop reports that instead of stalling.
constexpr std::chrono::milliseconds ANNOUNCE_TIMEOUT{200};

// Gives "0=a,1=b" for cores 0 and 1, in core order. Nothing is escaped, so a name must not contain
// a comma, or decode_map would split it there.
std::string encode_map(const std::map<int, std::string>& names) {
    std::string out;
    for (const auto& [core, name] : names) {
        if (!out.empty()) out += ',';
        out += fmt::format("{}={}", core, name);
    }
    return out;
}

int parse_int(std::string_view text, const char* what) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requires the whole text to be one number that fits an int: "12x", an empty text and an
    // overflowing value all throw.
    if (ec != std::errc() || end != text.data() + text.size())
        throw ValueError(fmt::format("Malformed {}: '{}'", what, text));
    return value;
}

// For "0=a,1=b" the first pass stores 0 -> "a" and cuts the text to "1=b"; the second finds no
// comma, stores 1 -> "b" and stops. Only the first '=' of an item separates, so a name may contain
// more of them. An empty text gives an empty map, an empty name throws, and a repeated core keeps
// its last name.
std::map<int, std::string> decode_map(std::string_view text, const char* what) {
    std::map<int, std::string> out;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const auto item = text.substr(0, comma);
        const auto eq = item.find('=');
        if (eq == std::string_view::npos || eq + 1 == item.size())
            throw ValueError(fmt::format("Malformed {}: '{}'", what, item));
        out[parse_int(item.substr(0, eq), what)] = std::string(item.substr(eq + 1));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// Everything the process holds per configured core.
struct CoreRuntime {
    // Later members use earlier ones: the queue works on the transport, the ring on the segment's
    // memory, the writer on ring and queue. Members are destroyed in reverse order, which respects
    // this. Keep the declaration order.
    ipc::CoreConfig config;
    std::unique_ptr<ipc::InterprocessTransport> transport;
    std::unique_ptr<ipc::DataQueue> queue;
    std::optional<ipc::SharedSegment> segment;
    std::unique_ptr<ipc::RingBuffer> ring;
    std::unique_ptr<ipc::ChunkWriter> writer;
};

// Leaves without running destructors or exit handlers, so a thread that is still stuck cannot hold
// up the exit. Buffered stdio output would be lost that way and is flushed first.
[[noreturn]] void end_process(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}

// Reports a start that failed, "<what>: <error>", on every data queue that
// could be opened; the log line also names the error's causes.
[[noreturn]] void fail_start(std::vector<CoreRuntime>& cores, const std::string& what, const std::exception& error) {
    const std::string reason = fmt::format("{}: {}", what, error.what());
    process_logger().error("{}: {}", what, describe_error_chain(error));
    // Works with a partly filled list: a core gets a null writer here, since only its queue is
    // needed to post the loss.
    std::vector<LoopCore> loop_cores;
    for (auto& c : cores)
        if (c.queue) loop_cores.push_back(LoopCore{c.config.core_id, nullptr, c.queue.get()});
    post_probe_lost(loop_cores, reason);
    end_process(START_FAILURE_STATUS);
}

void open_cores(const AcquisitionArgs& args, std::vector<CoreRuntime>& cores) {
    // Queues first, so that a later failure can still be reported.
    for (const auto& cfg : args.config.cores) {
        CoreRuntime c;
        c.config = cfg;
        const auto q = args.data_queues.find(cfg.core_id);
        if (q == args.data_queues.end()) throw ValueError(fmt::format("No data queue for core {}", cfg.core_id));
        c.transport = ipc::InterprocessTransport::open(q->second);
        c.queue = std::make_unique<ipc::DataQueue>(*c.transport);
        // Added only once its queue is open, so if core 1 fails here, core 0 is already in the
        // list and can carry the report. The queue refers to a heap-allocated transport, which
        // stays in place when the element moves.
        cores.push_back(std::move(c));
    }
    // Starts when the vector has its final size, so elements no longer move while rings and
    // writers are built on them.
    for (auto& c : cores) {
        const auto s = args.shm_names.find(c.config.core_id);
        if (s == args.shm_names.end()) throw ValueError(fmt::format("No ring for core {}", c.config.core_id));
        c.segment = ipc::SharedSegment::open(s->second);
        c.ring = std::make_unique<ipc::RingBuffer>(c.segment->data(), c.segment->size(), c.config.slot_size(), ipc::N_SLOTS);
        c.writer = std::make_unique<ipc::ChunkWriter>(*c.ring, *c.queue, c.config, 0, ANNOUNCE_TIMEOUT);
    }
}

}  // namespace

std::vector<std::string> encode_process_arguments(const AcquisitionArgs& args) {
    // An absent adapter travels as an empty string, which keeps the argument count fixed.
    return {std::to_string(args.parent_pid), args.ctrl_queue, args.log_queue, encode_map(args.shm_names),
            encode_map(args.data_queues), args.source_id, ipc::encode_argument(args.config),
            args.adapter ? encode_debug_adapter(*args.adapter) : std::string()};
}

AcquisitionArgs decode_process_arguments(std::span<const std::string> argv) {
    if (argv.size() != ARGUMENT_COUNT)
        throw ValueError(fmt::format("The acquisition process takes {} arguments, not {}", ARGUMENT_COUNT,
                                     argv.size()));
    AcquisitionArgs a;
    a.parent_pid = parse_int(argv[0], "parent process id");
    a.ctrl_queue = argv[1];
    a.log_queue = argv[2];
    a.shm_names = decode_map(argv[3], "ring names");
    a.data_queues = decode_map(argv[4], "data queue names");
    a.source_id = argv[5];
    try {
        a.config = ipc::decode_configure_argument(argv[6]);
    } catch (const std::exception& e) {
        throw_with_cause(ValueError(fmt::format("Malformed configuration: {}", e.what())));
    }
    if (!argv[7].empty()) {
        try {
            a.adapter = decode_debug_adapter(argv[7]);
        } catch (const std::exception& e) {
            throw_with_cause(ValueError(fmt::format("Malformed debug adapter: {}", e.what())));
        }
    }
    return a;
}

void acquisition_process_main(const AcquisitionArgs& args) {
    // The adapter is registered before the driver is built, and the builder runs inside this call,
    // so capturing args by reference is enough.
    run_acquisition_process(args, [&args](const std::string& source_id, const ipc::CmdConfigure& config) {
        // This process has no settings: the probe layer learns the adapter
        // the source names from the arguments.
        if (args.adapter) probe::default_probe_backend()->set_debug_adapters({*args.adapter});
        return drivers::build_driver_and_parser(source_id, config);
    });
}

void run_acquisition_process(const AcquisitionArgs& args, const DriverBuilder& build_driver) {
    // 1. Logging: every record goes to the user interface's log router.
    std::shared_ptr<ipc::MessageTransport> log_transport;
    try {
        log_transport = std::shared_ptr<ipc::MessageTransport>(ipc::InterprocessTransport::open(args.log_queue));
    } catch (const std::exception& e) {
        // Without the log queue there is nowhere else to report, so the error goes to stderr.
        std::fprintf(stderr, "acquisition process: %s\n", describe_error_chain(e).c_str());
        end_process(1);
    }
    log::clear_root_sinks();
    log::add_root_sink(std::make_shared<logging_setup::LogQueueHandler>(log_transport, 0));
    // 2. Hooks for worker threads and unraisable errors.
    logging_setup::install_all_exception_handlers(false);
    // 3, 4. Priority and CPUs, best effort.
    const auto controls = system_scheduler_controls();
    raise_process_priority(controls);
    pin_process_cpus(controls);
    process_logger().info("Acquisition process started (source={})", args.source_id);

    // 6. Rings and slot writers; 7. the driver; 8. mailbox and notices.
    std::vector<CoreRuntime> cores;
    std::unique_ptr<ipc::InterprocessTransport> ctrl_transport;
    std::unique_ptr<drivers::HwDriver> driver;
    // Shared between the driver and the command handler: both are given this same mailbox.
    auto mailbox = std::make_shared<drivers::OperationMailbox>(drivers::MAILBOX_CAPACITY);
    try {
        open_cores(args, cores);
        ctrl_transport = ipc::InterprocessTransport::open(args.ctrl_queue);
    } catch (const std::exception& e) {
        fail_start(cores, "Acquisition process could not start", e);
    }
    try {
        driver = build_driver(args.source_id, args.config);
    } catch (const std::exception& e) {
        fail_start(cores, "Could not build a driver for " + args.source_id, e);
    }
    driver->set_write_queue(mailbox);
    // Routes a notice to the queue of the core it names, or to the first core's queue when no
    // configured core matches. It never waits: a full queue throws QueueError to the caller. It
    // refers to cores, which must therefore stay alive and unchanged in size while the driver can
    // send notices.
    driver->set_notify_sink([&cores](const ipc::DataRecord& record) {
        const int core_id = std::visit([](const auto& r) { return r.core_id; }, record);
        CoreRuntime* target = cores.empty() ? nullptr : &cores.front();
        for (auto& c : cores)
            if (c.config.core_id == core_id) target = &c;
        if (target == nullptr) throw ipc::QueueError("no data queue");
        if (!target->queue->try_put(record))
            throw ipc::QueueError(fmt::format("data queue of core {} is full", target->config.core_id));
    });
    // 9. Open the source, and say so first on every data queue: the user
    // interface tells a start that connected from one that never did.
    try {
        driver->open();
    } catch (const std::exception& e) {
        fail_start(cores, "Failed to open " + args.source_id, e);
    }
    for (auto& c : cores) {
        // A full queue costs this notice only; the start goes on.
        if (!c.queue->try_put(ipc::ProbeOpened{0, c.config.core_id}))
            process_logger().warning("Could not post ProbeOpened: data queue of core {} is full", c.config.core_id);
    }

    // 10. Read thread and command loop.
    StopEvent stop;
    ipc::ControlQueue ctrl_queue(*ctrl_transport);
    CtrlHandler handler(ctrl_queue, stop, mailbox);
    std::vector<LoopCore> loop_cores;
    for (auto& c : cores) loop_cores.push_back(LoopCore{c.config.core_id, c.writer.get(), c.queue.get()});
    ReadLoop loop(*driver, stop, loop_cores);
    NamedThread read_thread("AcqLoop", [&loop] { loop.run(); });
    // Blocks this thread until command handling ends; the read thread runs alongside it.
    handler.run();

    // 11. Teardown. Every put of the read thread is bounded (announcements
    // by ANNOUNCE_TIMEOUT, notices without waiting), so nothing here waits on
    // a user interface that no longer reads.
    stop.set();
    const bool read_thread_ended =
        read_thread.join_for(std::chrono::milliseconds(static_cast<int>(READ_THREAD_JOIN_S * 1000)));
    if (!read_thread_ended) process_logger().warning("Acq thread did not stop within timeout");
    // Closing on a separate thread lets the wait be bounded. If close() hangs, the process goes on
    // to exit without it.
    NamedThread closer("DriverClose", [&driver] { driver->close(); });
    if (!closer.join_for(std::chrono::milliseconds(static_cast<int>(DRIVER_CLOSE_JOIN_S * 1000))))
        process_logger().warning("driver.close() stalled; hard-exiting to release the probe");
    // The rings are unmapped only when no thread can still write them.
    if (read_thread_ended) {
        for (auto& c : cores) {
            try {
                // Users go before what they use: the writer, then the ring, then the mapped
                // segment. An exception here is dropped, since the process is about to end anyway.
                c.writer.reset();
                c.ring.reset();
                c.segment.reset();
            } catch (...) {
            }
        }
    }
    process_logger().info("Acquisition process exiting");
    // Does not return, so the destructors of the locals above, including the thread objects, are
    // not run.
    end_process(0);
}

}  // namespace kelvara::acquisition
