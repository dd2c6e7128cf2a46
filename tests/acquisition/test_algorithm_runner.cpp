// The flash-algorithm runner against a scripted core: what it loads, the
// registers of each call, the page splitting of a write, a function's
// failure code, one that stops elsewhere and one that never comes back.
#include "acquisition/probe/algorithm_runner.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvara::acquisition::probe {
namespace {

// Both bases are aligned to the sector and page sizes used below, so page and sector limits fall
// at round offsets from them.
constexpr std::uint32_t RAM = 0x20000000;
constexpr std::uint32_t FLASH = 0x08000000;

// A small algorithm with separate RAM areas for image, static data, page buffer and stack.
// Function addresses are odd because they carry the Thumb bit: init is RAM + 0x21 but execution
// starts at RAM + 0x20. A sector of 64 bytes holds four pages of 16. The runner and resume() both
// take their values from here, so a change reaches both sides of the test.
FlashAlgorithm test_algorithm() {
    FlashAlgorithm a;
    a.name = "Test.FLM";
    a.load_address = RAM;
    a.image = {0x00, 0xBE, 0x00, 0xBE, 1, 2, 3, 4};
    a.breakpoint = RAM;
    a.static_base = RAM + 0x400;
    a.stack_top = RAM + 0x1000;
    a.page_buffer = RAM + 0x800;
    a.page_size = 16;
    a.init = RAM + 0x21;
    a.uninit = RAM + 0x41;
    a.erase_sector = RAM + 0x61;
    a.program_page = RAM + 0x81;
    a.flash_start = FLASH;
    a.sectors = {{FLASH, 64}, {FLASH + 64, 64}};
    // Short timeouts keep the case that never returns well inside the two-second bound of the
    // failure test.
    a.program_timeout_ms = 100;
    a.erase_timeout_ms = 100;
    return a;
}

// A core that runs the algorithm's functions as C++ when resumed at them:
// EraseSector fills a sector of its flash with 0xFF, ProgramPage copies the
// page buffer; both return to the breakpoint.
class ScriptedCore final : public ProbeSession, public CoreControl {
public:
    std::map<std::string, std::uint32_t> regs;
    // RAM and flash share one sparse map. A byte never written reads as 0, not 0xFF, so an
    // expected 0xFF proves that something really erased or padded it.
    std::map<std::uint32_t, std::uint8_t> memory;
    std::vector<std::string> calls;  // "Init(1)", "EraseSector(0x08000000)", ...
    bool hang = false;                 // functions never return
    std::uint32_t stop_at = 0;         // nonzero: functions stop there instead
    std::uint32_t erase_result = 0;
    // Counts calls of halt() only; a function that returns to its breakpoint sets `halted` without
    // adding to this.
    int halts = 0;
    bool halted = true;

    std::string target_type() const override { return "test"; }
    int core_count() const override { return 1; }
    std::vector<std::uint32_t> read_block32(int, std::uint32_t, std::uint32_t) override { return {}; }
    void write_bytes(int, std::uint32_t address, const std::vector<std::uint8_t>& bytes) override {
        for (std::size_t i = 0; i < bytes.size(); ++i) memory[address + static_cast<std::uint32_t>(i)] = bytes[i];
    }
    std::vector<std::uint8_t> read_bytes(int, std::uint32_t address, std::uint32_t count) override {
        std::vector<std::uint8_t> out;
        for (std::uint32_t i = 0; i < count; ++i) out.push_back(memory.count(address + i) ? memory[address + i] : 0);
        return out;
    }
    void reset(int, ResetKind) override {}
    bool is_halted(int) override { return halted; }
    void release() override {}
    void halt(int) override {
        ++halts;
        halted = true;
    }
    std::uint32_t read_core_register(int, const std::string& name) override { return regs[name]; }
    void write_core_register(int, const std::string& name, std::uint32_t value) override { regs[name] = value; }

    // Plays one whole function call at once: checks the registers the runner prepared, picks the
    // function by pc, applies its effect to `memory`, then leaves the result in r0 and the
    // stopping place in pc. By the time it returns the core is halted again, unless `hang` is set.
    void resume(int) override {
        const FlashAlgorithm a = test_algorithm();
        // The return address carries the Thumb bit although the breakpoint address itself is even.
        EXPECT_EQ(regs["lr"], a.breakpoint | 1u);
        EXPECT_EQ(regs["sp"], a.stack_top);
        EXPECT_EQ(regs["r9"], a.static_base);
        EXPECT_EQ(regs["xpsr"], 0x01000000u);
        halted = false;
        // Leaves `halted` false, so is_halted() keeps answering false until the runner calls
        // halt() itself.
        if (hang) return;
        const std::uint32_t pc = regs["pc"];
        std::uint32_t result = 0;
        // The Thumb bit is masked off because pc holds the even address. Init's logged argument is
        // its third, r2, which the first test expects to be 1 for erasing and 2 for writing;
        // UnInit gets the same number in r0.
        if (pc == (a.init & ~1u)) {
            calls.push_back(fmt_call("Init", regs["r2"]));
        } else if (pc == (a.uninit & ~1u)) {
            calls.push_back(fmt_call("UnInit", regs["r0"]));
        } else if (pc == (a.erase_sector & ~1u)) {
            calls.push_back(fmt_call("EraseSector", regs["r0"]));
            // The 64 matches the sector size in test_algorithm() and has to change with it.
            for (std::uint32_t i = 0; i < 64; ++i) memory[regs["r0"] + i] = 0xFF;
            result = erase_result;
        } else if (pc == (a.program_page & ~1u)) {
            calls.push_back(fmt_call("ProgramPage", regs["r0"]));
            EXPECT_EQ(regs["r1"], a.page_size);
            // r0 is the flash address, r1 the byte count and r2 the source. The whole page is
            // overwritten, so padding bytes land in flash as well.
            for (std::uint32_t i = 0; i < regs["r1"]; ++i) memory[regs["r0"] + i] = memory[regs["r2"] + i];
        } else {
            ADD_FAILURE() << "resumed at " << pc;
        }
        regs["r0"] = result;
        // `stop_at` applies to every function, so when it is set the first call, Init, already
        // ends in the wrong place.
        regs["pc"] = stop_at ? stop_at : a.breakpoint;
        halted = true;
    }

private:
    static std::string fmt_call(const char* name, std::uint32_t arg) {
        char text[64];
        // Prints hex without leading zeros, so FLASH + 16 appears as 0x8000010 in the expected
        // call lists.
        std::snprintf(text, sizeof text, "%s(0x%X)", name, arg);
        return text;
    }
};

TEST(AlgorithmRunner, LoadsOnceAndRunsEachOperationBetweenInitAndUnInit) {
    ScriptedCore core;
    {
        AlgorithmRunner runner(core, test_algorithm());
        EXPECT_EQ(runner.sectors(), (std::vector<FlashSector>{{FLASH, 64}, {FLASH + 64, 64}}));
        runner.erase({FLASH, 64});
        // A second erase straight after the first must reuse the same Init, as the call list below
        // shows.
        runner.erase({FLASH + 64, 64});
        // 20 bytes from 6 bytes into the first page: two pages, padded with the erased value.
        std::vector<std::uint8_t> data(20);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x10 + i);
        // The data covers FLASH + 6 to FLASH + 25. Page one takes 6 padding bytes and 10 of data,
        // page two the other 10 and 6 of padding, which is why the bytes before FLASH + 6 and from
        // FLASH + 26 must still read 0xFF.
        runner.write(FLASH + 6, data);
        EXPECT_EQ(core.read_bytes(0, FLASH + 6, 20), data);
        EXPECT_EQ(core.read_bytes(0, FLASH, 6), std::vector<std::uint8_t>(6, 0xFF));
        EXPECT_EQ(core.read_bytes(0, FLASH + 26, 6), std::vector<std::uint8_t>(6, 0xFF));
        EXPECT_EQ(core.read_bytes(0, RAM, 8), test_algorithm().image);
    }
    // Compared after the runner's scope has closed, so the UnInit that ends the write must have
    // run by then at the latest.
    EXPECT_EQ(core.calls, (std::vector<std::string>{"Init(0x1)", "EraseSector(0x8000000)", "EraseSector(0x8000040)",
                                                    "UnInit(0x1)", "Init(0x2)", "ProgramPage(0x8000000)",
                                                    "ProgramPage(0x8000010)", "UnInit(0x2)"}));
    EXPECT_EQ(core.halts, 1) << "halted once, to load";
}

TEST(AlgorithmRunner, FailuresOfTheAlgorithm) {
    struct Case {
        const char* name;
        std::function<void(ScriptedCore&)> arrange;
        ProbeErrorKind kind;
        std::string text;
    };
    // Only the first case gets as far as EraseSector. The other two already fail in Init, so their
    // texts name Init although an erase was asked for.
    const std::vector<Case> cases{
        {"a failure code", [](ScriptedCore& c) { c.erase_result = 1; }, ProbeErrorKind::Erase,
         "the flash algorithm's EraseSector returned 1 for the sector at 0x08000000"},
        {"stopped elsewhere", [](ScriptedCore& c) { c.stop_at = 0x1234; }, ProbeErrorKind::Program,
         "the flash algorithm's Init stopped at 0x00001234, not at its breakpoint 0x20000000: the core was not halted "
         "as expected"},
        {"never back", [](ScriptedCore& c) { c.hang = true; }, ProbeErrorKind::Timeout,
         "the flash algorithm's Init did not reach its breakpoint within 100 ms: the core was not halted as expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCore core;
        // Arranged before the runner exists, so the fault is in place from its first call on.
        c.arrange(core);
        AlgorithmRunner runner(core, test_algorithm());
        const auto start = std::chrono::steady_clock::now();
        try {
            runner.erase({FLASH, 64});
            ADD_FAILURE() << "no failure";
        } catch (const ProbeError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        if (c.kind == ProbeErrorKind::Timeout) {
            EXPECT_TRUE(core.halted) << "the runaway core is halted again";
            // One halt loads the algorithm and one stops the core after the timeout. The runner is
            // still alive here, so the second cannot come from its destructor.
            EXPECT_EQ(core.halts, 2);
        }
    }
}

// Plain offers ProbeSession but not CoreControl, the second interface of ScriptedCore. The
// constructor itself must throw, before any erase or write is asked for.
TEST(AlgorithmRunner, ASessionThatCannotSetRegistersIsRefused) {
    class Plain final : public ProbeSession {
    public:
        std::string target_type() const override { return "t"; }
        int core_count() const override { return 1; }
        std::vector<std::uint32_t> read_block32(int, std::uint32_t, std::uint32_t) override { return {}; }
        void write_bytes(int, std::uint32_t, const std::vector<std::uint8_t>&) override {}
        void reset(int, ResetKind) override {}
        bool is_halted(int) override { return true; }
        void resume(int) override {}
        void release() override {}
    } plain;
    try {
        AlgorithmRunner runner(plain, test_algorithm());
        ADD_FAILURE() << "no failure";
    } catch (const ProbeError& e) {
        EXPECT_EQ(e.kind(), ProbeErrorKind::Unsupported);
    }
}

}  // namespace
}  // namespace kelvara::acquisition::probe
