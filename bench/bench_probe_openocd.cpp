// Read cycles per second of the probe driver through a real OpenOCD on the
// emulated target (QEMU plus the simulated JTAG debug port), for 1, 16 and 64
// watched variables, against the bare TCL round trip ("version") measured in
// the same run. The live firmware is compiled at start with the ARM compiler.
#include "support/live_target.cpp"
#include "support/test_paths.h"

#include "acquisition/drivers/swd_probe.h"
#include "acquisition/probe/openocd_session.h"
#include "shared/stop_event.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include "harness/bench_run.h"

// The emulated-target rig borrowed from the tests finds its scripts through
// these; a benchmark has no test build tree of its own.
namespace kelvara::testing {
const std::filesystem::path& source_dir() {
    static const std::filesystem::path dir = std::filesystem::path(KELVARA_BENCH_DIR) / "..";
    return dir;
}
const std::filesystem::path& binary_dir() {
    static const std::filesystem::path dir("/nonexistent");
    return dir;
}
const std::filesystem::path& fixtures_dir() {
    static const std::filesystem::path dir = source_dir() / "tests" / "fixtures";
    return dir;
}
const std::filesystem::path& debug_port_simulator() {
    static const std::filesystem::path program(KELVARA_DEBUG_PORT_SIM);
    return program;
}
}  // namespace kelvara::testing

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

// n variables 8 bytes apart (two blocks of 256 bytes at 64).
void BM_DriverCycle(benchmark::State& state) {
    if (!rig().error.empty()) return state.SkipWithError(rig().error.c_str());
    acquisition::drivers::SWDProbeDriver::Options o;
    o.backend = rig().backend;
    o.blocking = false;
    acquisition::drivers::SWDProbeDriver driver(std::move(o));
    ipc::CmdConfigure c;
    c.throttle = false;
    ipc::CoreConfig core;
    for (int i = 0; i < state.range(0); ++i) core.addresses.push_back(0x21000000u + 8u * static_cast<std::uint32_t>(i));
    c.cores = {core};
    driver.configure(c);
    driver.open();
    StopEvent stop;
    for (auto _ : state) benchmark::DoNotOptimize(driver.read_chunk(stop));
    state.SetItemsProcessed(state.iterations());
    state.counters["blocks"] = static_cast<double>(driver.blocks().at(0).size());
    driver.close();
}

BENCHMARK(BM_TclVersionRoundTrip)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DriverCycle)->Arg(1)->Arg(16)->Arg(64)->MinTime(2.0)->UseRealTime();

}  // namespace

KELVARA_BENCHMARK_MAIN()
