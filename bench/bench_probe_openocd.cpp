// Read cycles per second of the probe driver through a real OpenOCD on the
// emulated target (QEMU plus the simulated JTAG debug port), for 1, 16 and 64
// watched variables, against a bare client sending the same block reads to
// the same OpenOCD and against the bare TCL round trip ("version"), all in
// the same run. The difference is what the driver's own software adds to a
// cycle, in wall time and in this process's CPU time. The live firmware is
// compiled at start with the ARM compiler.
#include "openocd_rig.h"

#include "shared/threading/stop_event.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include "harness/bench_run.h"
#include "harness/counting_allocator.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvara;

struct Rig {
    fs::path dir = fs::temp_directory_path() / fmt::format("kelvara-bench-{}", ::getpid());
    std::unique_ptr<testing::LiveTarget> target;
    std::shared_ptr<acquisition::probe::OpenOcdBackend> backend;
    std::string error;

    Rig() {
        fs::create_directories(dir);
        const auto fw = dir / "live_target.elf";
        const std::string src = std::string(KELVARA_BENCH_DIR) + "/../tests/fixtures/firmware";
        const auto cmd = fmt::format(
            "arm-none-eabi-gcc -mcpu=cortex-m3 -mthumb -O2 -ffreestanding -nostdlib -ffunction-sections "
            "-fdata-sections -Wl,--gc-sections -T {0}/live/live_link.ld {0}/startup.c {0}/live/live_target.c -lgcc -o {1}",
            src, fw.string());
        if (std::system(cmd.c_str()) != 0) {
            error = "the live firmware could not be built";
            return;
        }
        if (auto reason = testing::LiveTarget::unavailable_reason(fw)) {
            error = *reason;
            return;
        }
        target = std::make_unique<testing::LiveTarget>(fw);
        backend = std::make_shared<acquisition::probe::OpenOcdBackend>();
        backend->set_scan_usb(false);
        acquisition::probe::ProbeDescriptor d;
        d.unique_id = "BENCH";
        backend->add_configured_probe(d, target->openocd_config());
    }
    ~Rig() {
        target.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

void BM_TclVersionRoundTrip(benchmark::State& state) {
    if (!rig().error.empty()) return state.SkipWithError(rig().error.c_str());
    auto session = rig().backend->open_session({std::string("BENCH"), "cortex_m"});
    auto* s = dynamic_cast<acquisition::probe::OpenOcdSession*>(session.get());
    for (auto _ : state) benchmark::DoNotOptimize(s->command("version"));
    state.SetItemsProcessed(state.iterations());
    session->release();
}

// Heap allocations per iteration of the timed loop (the harness's own figure
// also counts the case's set-up, here a whole OpenOCD session).
double allocations_per_iteration(const bench::HeapCounters& before, const benchmark::State& state) {
    return static_cast<double>(bench::heap_counters().allocations - before.allocations) /
           static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// A driver reading n variables 8 bytes apart (two blocks of 256 bytes at
// 64) of the live firmware, connected through its own OpenOCD.
struct OpenDriver : bench::OpenDriver {
    explicit OpenDriver(std::int64_t variables) : bench::OpenDriver(rig().backend, addresses(variables)) {}
    static std::vector<std::uint32_t> addresses(std::int64_t variables) {
        std::vector<std::uint32_t> out;
        for (std::int64_t i = 0; i < variables; ++i) out.push_back(0x21000000u + 8u * static_cast<std::uint32_t>(i));
        return out;
    }
};

void BM_DriverCycle(benchmark::State& state) {
    if (!rig().error.empty()) return state.SkipWithError(rig().error.c_str());
    OpenDriver open(state.range(0));
    StopEvent stop;
    const auto heap = bench::heap_counters();
    for (auto _ : state) benchmark::DoNotOptimize(open.driver.read_chunk(stop));
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/cycle"] = allocations_per_iteration(heap, state);
    state.counters["blocks"] = static_cast<double>(open.driver.blocks().at(0).size());
}

using bench::BareTclClient;
using bench::bare_request;
using bench::command_port;

void BM_BareClientCycle(benchmark::State& state) {
    if (!rig().error.empty()) return state.SkipWithError(rig().error.c_str());
    OpenDriver open(state.range(0));
    const std::string request = bare_request(open);
    const auto port = command_port(open.session().pid());
    if (!port) return state.SkipWithError("OpenOCD's command port is not on its command line");
    BareTclClient client(*port);
    const auto heap = bench::heap_counters();
    for (auto _ : state) {
        if (!client.round_trip(request)) return state.SkipWithError("OpenOCD closed the connection");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/cycle"] = allocations_per_iteration(heap, state);
}

double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A driver cycle and the bare client's round trip in turn on one OpenOCD, so
// that both meet the same load: each one's wall and CPU time per cycle (us)
// as counters, and the driver's excess over the bare client.
void BM_PairedCycle(benchmark::State& state) {
    if (!rig().error.empty()) return state.SkipWithError(rig().error.c_str());
    OpenDriver open(state.range(0));
    const std::string request = bare_request(open);
    const auto port = command_port(open.session().pid());
    if (!port) return state.SkipWithError("OpenOCD's command port is not on its command line");
    BareTclClient client(*port);
    StopEvent stop;
    double driver_wall = 0.0, driver_cpu = 0.0, bare_wall = 0.0, bare_cpu = 0.0;
    for (auto _ : state) {
        const double w0 = wall_seconds(), c0 = process_cpu_seconds();
        benchmark::DoNotOptimize(open.driver.read_chunk(stop));
        const double w1 = wall_seconds(), c1 = process_cpu_seconds();
        if (!client.round_trip(request)) return state.SkipWithError("OpenOCD closed the connection");
        const double w2 = wall_seconds(), c2 = process_cpu_seconds();
        driver_wall += w1 - w0;
        driver_cpu += c1 - c0;
        bare_wall += w2 - w1;
        bare_cpu += c2 - c1;
    }
    const double per = 1e6 / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["driver_wall_us"] = driver_wall * per;
    state.counters["bare_wall_us"] = bare_wall * per;
    state.counters["excess_wall_us"] = (driver_wall - bare_wall) * per;
    state.counters["driver_cpu_us"] = driver_cpu * per;
    state.counters["bare_cpu_us"] = bare_cpu * per;
    state.counters["excess_cpu_us"] = (driver_cpu - bare_cpu) * per;
}

BENCHMARK(BM_TclVersionRoundTrip)->MinTime(2.0)->UseRealTime();
// Each driver case next to its bare client, both timed in wall and in our
// process's CPU time.
BENCHMARK(BM_DriverCycle)->Arg(1)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_BareClientCycle)->Arg(1)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_DriverCycle)->Arg(16)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_BareClientCycle)->Arg(16)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_DriverCycle)->Arg(64)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_BareClientCycle)->Arg(64)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PairedCycle)->Arg(1)->Arg(16)->Arg(64)->MinTime(4.0)->UseRealTime()->MeasureProcessCPUTime();

// What the driver adds to a cycle over the bare client, from the paired
// cases: min / median / max over the repetitions, in wall time and in this
// process's CPU time.
void print_own_cost(const std::map<std::string, bench::CaseFigures>& cases) {
    const auto spread = [](const bench::CaseFigures& f, const char* counter) {
        const auto found = f.counters.find(counter);
        if (found == f.counters.end()) return std::string("-");
        bench::CaseFigures values;
        values.seconds = found->second;
        return fmt::format("{:.1f} / {:.1f} / {:.1f}", values.min(), values.median(), values.max());
    };
    std::printf("\nPer cycle, driver and bare client in turn on one OpenOCD (us, min / median / max over the "
                "repetitions)\n");
    std::printf("%-5s %-30s %-30s %-30s %-30s %-30s %-30s\n", "vars", "driver wall", "bare wall", "excess wall",
                "driver CPU", "bare CPU", "excess CPU");
    for (const int n : {1, 16, 64}) {
        const auto found = cases.find(fmt::format("BM_PairedCycle/{}", n));
        if (found == cases.end()) continue;
        const auto& f = found->second;
        std::printf("%-5d %-30s %-30s %-30s %-30s %-30s %-30s\n", n, spread(f, "driver_wall_us").c_str(),
                    spread(f, "bare_wall_us").c_str(), spread(f, "excess_wall_us").c_str(),
                    spread(f, "driver_cpu_us").c_str(), spread(f, "bare_cpu_us").c_str(),
                    spread(f, "excess_cpu_us").c_str());
    }
    std::printf("load average: %s\n", bench::load_average().c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const auto cases = kelvara::bench::run_benchmarks(
        argc, argv, kelvara::bench::RunOptions{{{"BM_DriverCycle", "BM_BareClientCycle/*"}}});
    print_own_cost(cases);
    return 0;
}
