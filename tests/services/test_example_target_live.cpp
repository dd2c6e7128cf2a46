// The shipped example firmware on the simulated target, started as
// scripts/run starts it: QEMU runs it with its RAM in a shared file, the
// shipped debug-port simulator serves that RAM and a real OpenOCD reads it
// through the adapter file the script wrote. Its variables move, a set-point
// written through the probe is answered, and what it computes is, bit for
// bit, what the shipped example capture holds for the same instant of its run.
// The part is matched for programming against the device packs the adapter
// names before anything installed.
#include "acquisition/probe/openocd_backend.h"
#include "core/storage/factory.h"
#include "core/variables/channel_registry.h"
#include "processing/chunk_reader.h"
#include "processing/source_map.h"
#include "services/target_flash.h"
#include "support/examples_dir.h"
#include "support/live_target.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <variant>

namespace kelvara::services {
namespace {

using namespace std::chrono_literals;
using kelvara::testing::ScriptedTarget;

using kelvara::testing::examples_dir;
const std::filesystem::path FIRMWARE = examples_dir() / "firmware/kelvara_example.elf";
const std::filesystem::path CAPTURE = examples_dir() / "captures/kelvara_example.hdf5";
constexpr std::uint32_t BLOCK = 0x21000000;  // the live block, first in the board's shared RAM
constexpr std::uint32_t BLOCK_BYTES = 64;

class ExampleTarget : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(CAPTURE)) GTEST_SKIP() << "the examples are not built";
        if (const auto reason = ScriptedTarget::unavailable_reason(FIRMWARE)) GTEST_SKIP() << *reason;
        target_ = std::make_unique<ScriptedTarget>(FIRMWARE, examples_dir() / "packs");
        registry_.load_elf(FIRMWARE.string());
        registry_.apply_pending_elf({});
        backend_ = std::make_shared<acquisition::probe::OpenOcdBackend>();
        backend_->set_scan_usb(false);
        const DebugAdapter adapter = target_->adapter();
        probe_ = adapter.id;
        backend_->set_debug_adapters({adapter});
    }

    void TearDown() override {
        if (session_) session_->release();
    }

    std::uint32_t address_of(const std::string& name) const {
        const auto symbols = registry_.symbols();
        const ElfSymbol* symbol = symbols ? symbols->find(name) : nullptr;
        if (symbol == nullptr) throw std::runtime_error("no symbol " + name);
        return static_cast<std::uint32_t>(symbol->address);
    }

    float read_float(const std::string& name) {
        return std::bit_cast<float>(session().read_word32(0, address_of(name)));
    }

    // Polls through the probe until pred holds (false after the deadline).
    bool probe_until(const std::function<bool()>& pred, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    void write_setpoint(float value) {
        std::vector<std::uint8_t> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        session().write_bytes(0, address_of("demo.setpoint"), bytes);
    }

    // The live block as one instant of the firmware saw it: read from the
    // shared file until two reads in a row agree (empty past the deadline).
    std::vector<std::uint8_t> snapshot() const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto a = target_->ram_bytes(BLOCK, BLOCK_BYTES);
            if (a.size() == BLOCK_BYTES && a == target_->ram_bytes(BLOCK, BLOCK_BYTES)) return a;
        }
        return {};
    }

    acquisition::probe::ProbeSession& session() {
        if (!session_) {
            session_ = backend_->open_session({probe_, "cortex_m"});
            if (!session_) throw std::runtime_error("no session");
        }
        return *session_;
    }

    std::unique_ptr<ScriptedTarget> target_;
    std::string probe_;
    ChannelRegistry registry_{0};
    std::shared_ptr<acquisition::probe::OpenOcdBackend> backend_;
    std::unique_ptr<acquisition::probe::ProbeSession> session_;
};

TEST_F(ExampleTarget, ItsVariablesMoveAndASetPointWrittenThroughTheProbeIsAnswered) {
    // The counter runs and the sines move while the core runs.
    const auto uptime = address_of("demo.uptime_ms");
    const auto first = session().read_word32(0, uptime);
    const float wave = read_float("demo.wave");
    const float mixed = read_float("demo.mixed");
    ASSERT_TRUE(probe_until([&] { return session().read_word32(0, uptime) > first + 50; }));
    EXPECT_NE(read_float("demo.wave"), wave);
    EXPECT_NE(read_float("demo.mixed"), mixed);
    EXPECT_FALSE(session().is_halted(0));

    // The amplitude follows a set-point written through the probe, and the
    // overload bit (bit 2 of the status word) comes on above 2.
    const auto status = address_of("demo.status");
    write_setpoint(3.0f);
    EXPECT_TRUE(probe_until([&] {
        return read_float("demo.amplitude") > 2.9f && (session().read_word32(0, status) & 0x4u) != 0;
    })) << "amplitude " << read_float("demo.amplitude");

    // Out of range, the machine faults (state -1) and the wave fades.
    const auto state = address_of("demo.state");
    write_setpoint(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(probe_until([&] {
        return session().read_bytes(0, state, 1) == std::vector<std::uint8_t>{0xFF} &&
               read_float("demo.amplitude") < 0.1f;
    })) << "state " << int(session().read_bytes(0, state, 1).at(0));
}

TEST_F(ExampleTarget, ItComputesWhatTheExampleCaptureHoldsForTheSameInstant) {
    const auto reader = storage::open_capture(CAPTURE);
    ASSERT_NE(reader, nullptr);
    const auto names = reader->list_channels();
    for (const auto& name : names) registry_.add_channel(name);

    // The block after u ticks, decoded as the processing thread decodes a
    // probe's words; the capture's sample u is the model after u ticks.
    // Its set-point is first changed 45 s into the run: this instant is
    // earlier, with the firmware's default set-point.
    const auto block = snapshot();
    ASSERT_EQ(block.size(), BLOCK_BYTES) << "the live block never held still between two reads";
    std::uint32_t u = 0;
    std::memcpy(&u, block.data() + 4, 4);  // demo.uptime_ms
    ASSERT_LT(u, 45000u);
    ipc::CoreConfig config;
    for (const auto a : registry_.addresses()) config.addresses.push_back(static_cast<std::uint32_t>(a));
    processing::Chunk chunk;
    chunk.rows = 1;
    chunk.columns = config.addresses.size();
    chunk.timestamps = {0.0};
    for (const auto a : config.addresses) {
        ASSERT_GE(a, BLOCK);
        ASSERT_LE(a + 4, BLOCK + BLOCK_BYTES);
        std::uint32_t word = 0;
        std::memcpy(&word, block.data() + (a - BLOCK), 4);
        chunk.values.push_back(word);
    }
    const auto sources = processing::build_source_map(registry_);
    const auto columns = processing::column_index(config);
    std::size_t compared = 0;
    for (std::size_t j = 0; j < chunk.columns; ++j) {
        const auto found = sources.by_address.find(config.addresses[j]);
        if (found == sources.by_address.end()) continue;
        for (const auto& source : found->second) {
            SCOPED_TRACE(source.symbol.qualified_name);
            std::vector<double> live;
            processing::decode_source(chunk, j, source, columns, live);
            // Sample u alone: the half millisecond either side of it.
            const double t = reader->time_range().first + u / 1000.0;
            const auto recorded = reader->read_channel(source.symbol.qualified_name, t - 0.0005, t + 0.0005);
            ASSERT_EQ(recorded.size(), 1u);
            const double expected =
                std::visit([&](const auto& a) { return static_cast<double>(a->front()); }, recorded.values);
            EXPECT_EQ(live.at(0), expected) << "at " << u << " ms";
            ++compared;
        }
    }
    EXPECT_EQ(compared, names.size());
}

// With no device chosen, the part (an STM32F10x high-density by its id) is
// matched against the adapter's own device packs first: an installed pack
// whose part number would rank higher by its shorter name is not taken.
TEST_F(ExampleTarget, AutoDetectFindsThePartInTheDevicePacksTheAdapterNames) {
    const auto [type, description] = detect_target_type(
        "swd:" + probe_, backend_, [] { return std::vector<std::string>{"stm32f103ze", "stm32f103zet6"}; });
    EXPECT_EQ(type, "stm32f103ze_sim");
    EXPECT_EQ(description, "STM32F10x high-density, 512 kB flash");
}

}  // namespace
}  // namespace kelvara::services
