// Readers on other threads (the processing thread, the calculated-variable
// engine) while the user-interface thread edits and reloads the ELF: every
// answer a reader gets is a consistent picture of one moment.
#include "core/elf/firmware_fixtures.h"
#include "core/elf/parser.h"
#include "core/variables/channel_registry.h"
#include "registry_fixtures.h"
#include "support/other_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace kelvara {
namespace {

// Each reader thread writes its own record without a lock. The test looks at the records only
// after joining the readers.
struct ReaderFindings {
    long reads = 0;
    std::string first_problem;

    // Keeps the earliest problem and drops the rest, since later ones may only follow from it.
    void fail(std::string what) {
        if (first_problem.empty()) first_problem = std::move(what);
    }
};

// Whatever moment a reader sees, these hold.
void read_once(const ChannelRegistry& reg, const elf::SymbolMap& first, const elf::SymbolMap& later,
               ReaderFindings& out) {
    for (const ChannelPtr& ch : reg.active_channels()) {
        // A sourceless channel is reported and skipped, because the address check below
        // dereferences its source.
        if (ch->is_derived() || !ch->source) {
            out.fail("derived or sourceless channel acquired: " + ch->id);
            continue;
        }
        if (ch->user_defined) continue;
        const ElfSymbol* a = first.find(ch->qualified_name);
        const ElfSymbol* b = later.find(ch->qualified_name);
        const std::uint64_t at = ch->source->read_address;
        // A reader can't tell which build is in force at this moment, so the address may come from
        // either one. A symbol that one build lacks is judged by the other alone.
        if (!(a && a->address == at) && !(b && b->address == at)) out.fail("address of no build: " + ch->id);
    }
    // The answer is held in a local, so the loop walks one map while the editor keeps adding and
    // removing "churn".
    const ChannelMap map = reg.channel_map();
    for (const auto& [id, ch] : map) {
        if (id != ch->id) out.fail("key and id differ: " + id);
        // The editor renames "calc" to "n0" up to "n19", yet its routing name has to stay
        // "calc:calc".
        if (ch->is_calculated() && ch->qualified_name != "calc:" + id) out.fail("routing name changed: " + id);
    }
    // These are two separate calls and the editor may act between them, so only the status text is
    // checked, not its agreement with the channel.
    if (const ChannelPtr calc = reg.channel("calc")) {
        const CalcDiagnosis s = reg.calc_status("calc");
        if (s.status != "ok" && s.status != "error") out.fail("bad status text");
    }
    // Any exception other than LookupError would leave the thread function and end the process.
    try {
        (void)reg.health_of("churn");
    } catch (const LookupError&) {
        // removed at this moment: fine
    }
    const auto words = reg.addresses();
    const auto symbols = reg.symbols();
    // Only the number of symbols is compared, so an entry replaced by pinning doesn't count as a
    // problem.
    if (symbols->size() != first.size() && symbols->size() != later.size() && symbols->size() > 8) {
        out.fail("symbol table of neither build");
    }
    (void)words;
    // Counted last, so an unfinished pass is not taken for a read.
    ++out.reads;
}

TEST(RegistryConcurrency, ReadersSeeWholeMomentsWhileTheEditorWorks) {
    const std::string first_path = testing::firmware_path("fw_dwarf5_O0.elf");
    const std::string later_path = testing::firmware_path("fw_rebuilt_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(first_path);
    KELVARA_REQUIRE_FIRMWARE(later_path);
    // Parsed apart from the registry as the reference for both builds. The maps are const, so the
    // readers share them without a lock.
    const elf::SymbolMap first = elf::ElfParser(first_path).parse();
    const elf::SymbolMap later = elf::ElfParser(later_path).parse();

    ChannelRegistry reg(0);
    reg.load_elf(first_path);
    reg.apply_pending_elf({});
    for (const char* name : {"g_u8", "g_u32", "g_u64", "g_i32", "g_f32", "g_packet.__struct.minor"}) {
        reg.add_channel(name, "", std::string(name));
    }
    testing::add_calc(reg, "calc", {"g_u64", "g_i32"});

    std::atomic<bool> done{false};
    constexpr int kReaders = 3;
    // Sized before any thread starts: growing it later would move the records the readers hold by
    // reference.
    std::vector<ReaderFindings> findings(kReaders);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        // r is captured by value because the loop changes it; everything else is a reference to a
        // local that must outlive the thread.
        readers.emplace_back([&, r] {
            while (!done.load()) read_once(reg, first, later, findings[r]);
        });
    }

    // The editor: reloads alternate between the builds with every moved
    // channel confirmed, interleaved with the edits a user makes.
    for (int round = 0; round < 12; ++round) {
        // Round 0 loads the later build, as the first is already in force, and round 1 goes back.
        // Each round therefore really switches builds.
        const std::string& path = round % 2 ? first_path : later_path;
        const HealthMap health = reg.load_elf(path);
        std::vector<std::string> confirmed;
        for (const auto& [id, h] : health) {
            if (h != ChannelHealth::MISSING) confirmed.push_back(id);
        }
        reg.apply_pending_elf(confirmed);
        for (int edit = 0; edit < 20; ++edit) {
            // Added under an explicit id next to the existing "g_u32" channel and removed at the
            // end of the pass, which frees the id for the next one.
            reg.add_channel("g_u32", "", std::string("churn"));
            CalcChannelEdit rename;
            rename.name = "n" + std::to_string(edit);
            reg.update_calc_channel("calc", rename);
            reg.edit_channel("g_u8", testing::visible_edit(edit % 2 == 0));
            reg.remove_channel("churn");
        }
        reg.pin_current_addresses({"g_f32"});
    }
    // Has to come before the joins, or the readers would loop forever.
    done = true;
    for (auto& t : readers) t.join();
    for (const ReaderFindings& f : findings) {
        EXPECT_EQ(f.first_problem, "");
        // An empty problem text proves nothing for a reader that never completed a pass.
        EXPECT_GT(f.reads, 0);
    }
}

// The ELF is read on a worker (as the window does) and committed on the
// user-interface thread; an edit or a commit on the worker breaks the contract.
TEST(RegistryConcurrencyDeathTest, OnlyTheElfReadLeavesTheUserInterfaceThread) {
    KELVARA_REQUIRE_THREAD_CHECKS();
    const std::string path = testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(path);
    ChannelRegistry reg(0);
    testing::run_on_thread("ElfReader", [&] { reg.load_elf(path); });
    // The commit takes what the worker's load left pending, so that load must have finished first.
    reg.apply_pending_elf({});
    ASSERT_TRUE(reg.symbols()->find("g_u32"));

    const std::string ui_only = "runs on the user-interface thread only";
    // The statement dies in a child process, so this process's registry stays usable for the next
    // check. Loading on the worker is allowed, so the pattern names apply_pending_elf: dying in
    // load_elf would not match.
    EXPECT_DEATH(testing::run_on_thread("ElfReader",
                                        [&] {
                                            reg.load_elf(path);
                                            reg.apply_pending_elf({});
                                        }),
                 testing::broken_contract_pattern(ui_only, "apply_pending_elf", "ElfReader"));
    EXPECT_DEATH(testing::run_on_thread("Worker", [&] { reg.add_channel("g_u32"); }),
                 testing::broken_contract_pattern(ui_only, "add_channel", "Worker"));
}

}  // namespace
}  // namespace kelvara
