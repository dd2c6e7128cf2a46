// The debug-probe driver against the in-memory probe backend: opening with
// the generic fallback, coalesced reads, lost-probe detection on a clock the
// test drives, writes and resets through the mailbox, and the quick release.
#include "acquisition/drivers/swd_probe.h"
#include "acquisition/probe/simulated_backend.h"
#include "shared/records/bitfield_codec.h"
#include "shared/records/value_codec.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelvara::acquisition::drivers {
namespace {

using kelvara::testing::LogCapture;
using log::Level;
using probe::SimulatedBackend;
using probe::SimulatedProbeState;

// Runs SWDProbeDriver one cycle at a time on the test's own thread, against a probe held in
// memory. A test sets words and faults on the simulated state, configures and opens the driver,
// calls read_chunk, then checks the returned words, the log and the notices. SwdDriverRig shares
// its backend, clock, mailbox and notice list with the driver it builds. Commands put in the
// mailbox are applied inside the next read_chunk, after that cycle's reads. Most timing is
// simulated by moving the rig's clock by hand; the pacing test waits in real time.
const std::string LOGGER = "acquisition.drivers.swd_probe";

struct SwdDriverRig {
    std::shared_ptr<SimulatedBackend> backend = std::make_shared<SimulatedBackend>();
    std::shared_ptr<SimulatedProbeState> probe;
    // Seconds. It stands still until a test moves it, so elapsed time is exactly what the test
    // says.
    double clock = 100.0;
    std::shared_ptr<OperationMailbox> mailbox = std::make_shared<OperationMailbox>();
    std::vector<ipc::DataRecord> notices;

    explicit SwdDriverRig(int cores = 1) {
        probe = backend->add_probe({"SIM001", "Simulated probe", "Kelvara", "SimProbe"}, cores);
    }

    // Returns a driver that is wired up but neither configured nor open. With no unique_id it
    // takes any probe, and with no override it uses the generic "cortex_m" target.
    std::unique_ptr<SWDProbeDriver> driver(std::optional<std::string> override_target = std::nullopt,
                                           std::optional<std::string> unique_id = std::nullopt) {
        SWDProbeDriver::Options o;
        o.backend = backend;
        o.unique_id = std::move(unique_id);
        o.target_override = std::move(override_target);
        o.blocking = false;
        // The clock and the notice sink capture the rig, so the rig must outlive the driver. Tests
        // get this by declaring the rig first.
        o.clock = [this] { return clock; };
        auto d = std::make_unique<SWDProbeDriver>(std::move(o));
        d->set_write_queue(mailbox);
        d->set_notify_sink([this](const ipc::DataRecord& r) { notices.push_back(r); });
        return d;
    }
};

// With throttling off, read_chunk does not wait out the sample interval, so tests that move the
// clock by hand run without real delays.
ipc::CmdConfigure unthrottled(std::vector<ipc::CoreConfig> cores) {
    ipc::CmdConfigure c;
    c.sample_rate = 1000;
    c.throttle = false;
    c.cores = std::move(cores);
    return c;
}

TEST(SWDProbeDriver, OpensResumesAHaltedCoreAndLogsTheInformationBlock) {
    SwdDriverRig rig;
    rig.probe->halted[0] = true;
    rig.probe->voltage = 3.3;
    // This is the CPUID register. Bits 4 to 15 of 0x410FC241 are 0xC24, the part number of a
    // Cortex-M4, which the "Core 0" line below must name.
    rig.probe->set_word(0xE000ED00, 0x410FC241);
    LogCapture logs;
    auto d = rig.driver();
    d->open();
    EXPECT_TRUE(d->is_open());
    EXPECT_FALSE(rig.probe->halted[0]);
    EXPECT_EQ(d->target_type(), "cortex_m");
    const auto info = logs.messages(LOGGER, Level::Info);
    const std::vector<std::string> expected{"Connecting to probe (unique_id=any, target=cortex_m)",
                                            "Target resumed",
                                            "Target:      CORTEX_M",
                                            "Probe:       any",
                                            "Voltage:     3.30V",
                                            "Core 0:      Cortex-M4 arch=ARMv7-M",
                                            "CPUID:       0x410FC241",
                                            "SWDProbeDriver connected"};
    // Comparing the whole list fixes the order of the lines and also fails on an extra Info
    // message.
    EXPECT_EQ(info, expected);
    d->close();
    EXPECT_EQ(rig.probe->releases, 1);
    EXPECT_FALSE(d->is_open());
}

TEST(SWDProbeDriver, OpenFailures) {
    struct Case {
        std::string name;
        std::optional<std::string> unique_id;
        std::optional<std::string> target;
        std::string opened_target;  // empty: open fails
        std::string error;
    };
    const std::vector<Case> cases{
        {"unknown device falls back", std::nullopt, "STM32F999", "cortex_m", ""},
        {"known device", std::nullopt, "stm32f4x", "stm32f4x", ""},
        {"absent probe", "NOPE", std::nullopt, "", "no debug probe matching 'NOPE' is connected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwdDriverRig rig;
        // Makes "stm32f4x" a known target, while "STM32F999" stays unknown and forces the
        // fallback.
        rig.probe->known_targets.insert("stm32f4x");
        LogCapture logs;
        auto d = rig.driver(c.target, c.unique_id);
        // Only the absent probe is an error. An unknown target name still opens, with the generic
        // target and a warning.
        if (c.opened_target.empty()) {
            try {
                d->open();
                ADD_FAILURE() << "open succeeded";
            } catch (const ProbeNotFoundError& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
            EXPECT_FALSE(d->is_open());
            // The failure is both thrown and logged, with the same text after the log's prefix.
            EXPECT_TRUE(logs.contains(LOGGER, Level::Error, "Failed to connect to probe: " + c.error));
            continue;
        }
        d->open();
        EXPECT_EQ(d->target_type(), c.opened_target);
        const auto warnings = logs.messages(LOGGER, Level::Warning);
        // One warning when the driver fell back, none when the requested target was known.
        EXPECT_EQ(warnings.size(), c.opened_target == "cortex_m" ? 1u : 0u);
        if (!warnings.empty()) {
            EXPECT_NE(warnings[0].find("'STM32F999'"), std::string::npos) << warnings[0];
            EXPECT_NE(warnings[0].find("generic 'cortex_m'"), std::string::npos) << warnings[0];
        }
    }
}

TEST(SWDProbeDriver, ReadsEveryCoreWithOneBatchPerCycleAndSharedTimestamp) {
    SwdDriverRig rig(2);
    rig.probe->set_word(0x20000000, 0x11111111);
    rig.probe->set_word(0x20000004, 0x22222222);
    rig.probe->set_word(0x20000040, 0x44444444);
    // A misaligned address spans two words: its value is assembled from both.
    rig.probe->set_word(0x20000100, 0xAABBCCDD);
    rig.probe->set_word(0x20000104, 0x00000099);
    auto d = rig.driver();
    // Core 0's list is unsorted and names 0x20000000 twice. The driver may group addresses for
    // reading, but the result must keep the requested order and repeat the duplicate.
    d->configure(unthrottled({ipc::CoreConfig{0, {0x20000040, 0x20000000, 0x20000004, 0x20000000}},
                              ipc::CoreConfig{1, {0x20000102}}}));
    d->open();
    StopEvent stop;
    const auto result = d->read_chunk(stop);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result.at(0).words, (std::vector<std::uint32_t>{0x44444444, 0x11111111, 0x22222222, 0x11111111}));
    // The two bytes at 0x20000102 are the upper half of the first word, 0xAABB, and become the low
    // half of the result. The lower half of the next word, 0x0099, becomes the high half.
    EXPECT_EQ(result.at(1).words, (std::vector<std::uint32_t>{0x0099AABB}));
    // 100.0 is the rig's starting clock, so the timestamp comes from the injected clock, and both
    // cores carry the same one.
    EXPECT_EQ(result.at(0).timestamp, 100.0);
    EXPECT_EQ(result.at(1).timestamp, 100.0);
    EXPECT_EQ(rig.probe->batched_reads, 2);  // one per core
    EXPECT_EQ(d->blocks().at(0).size(), 2u);  // 0x20000000..07 and 0x20000040 are 56 bytes apart
}

// Cycles read into one kept result: each cycle's words replace the last
// cycle's in the same arrays, a failed cycle leaves no stale words behind.
TEST(SWDProbeDriver, CyclesReadIntoAKeptResultCarryOnlyTheirOwnWords) {
    SwdDriverRig rig;
    rig.probe->set_word(0x20000000, 1);
    rig.probe->set_word(0x20000010, 2);
    auto d = rig.driver();
    // Listed against memory order, so the expected words also show that reuse of the arrays does
    // not disturb the requested order.
    d->configure(unthrottled({ipc::CoreConfig{0, {0x20000010, 0x20000000}}}));
    d->open();
    StopEvent stop;
    ReadResult result;
    d->read_chunk_into(stop, result);
    ASSERT_EQ(result.at(0).words, (std::vector<std::uint32_t>{2, 1}));
    rig.probe->set_word(0x20000000, 3);
    rig.probe->set_word(0x20000010, 4);
    d->read_chunk_into(stop, result);
    EXPECT_EQ(result.at(0).words, (std::vector<std::uint32_t>{4, 3}));
    // Fails a single read; the cycle after it works again with no further setup.
    rig.probe->fail_reads = 1;
    d->read_chunk_into(stop, result);
    // A failed cycle removes the core's entry rather than leaving {4, 3} to be mistaken for fresh
    // data.
    EXPECT_TRUE(result.empty());
    rig.probe->set_word(0x20000010, 5);
    d->read_chunk_into(stop, result);
    // The entry returns complete: 5 is new, and 3 is what the first address still holds.
    EXPECT_EQ(result.at(0).words, (std::vector<std::uint32_t>{5, 3}));
}

TEST(SWDProbeDriver, LostProbeOnlyAfterOneSecondWithoutAnyCoreRead) {
    // One cycle: its time in seconds after 100.0, whether its reads fail, and whether it must
    // report the probe lost.
    struct Step {
        double at;
        bool fail;
        bool raises;
    };
    // In the first case the success at 0.5 ends the run of failures, so the next run starts at 1.2
    // and is only 0.9 s old at 2.1. In the second case the run starts at 0.0: 0.99 s is tolerated,
    // and exactly 1.0 s already counts as lost.
    const std::vector<std::pair<std::string, std::vector<Step>>> cases{
        {"recovers within the second", {{0.0, true, false}, {0.5, false, false}, {1.2, true, false}, {2.1, true, false}}},
        {"fails for a whole second", {{0.0, true, false}, {0.4, true, false}, {0.99, true, false}, {1.0, true, true}}},
    };
    for (const auto& [name, steps] : cases) {
        SCOPED_TRACE(name);
        SwdDriverRig rig;
        rig.probe->fault_text = "SWD ack FAULT";
        auto d = rig.driver();
        d->configure(unthrottled({ipc::CoreConfig{0, {0x20000000}}}));
        d->open();
        LogCapture logs;
        StopEvent stop;
        for (const auto& s : steps) {
            rig.clock = 100.0 + s.at;
            // -1 makes reads fail until the field is changed; 0 lets them succeed.
            rig.probe->fail_reads = s.fail ? -1 : 0;
            if (s.raises) {
                try {
                    d->read_chunk(stop);
                    ADD_FAILURE() << "no lost probe at " << s.at;
                } catch (const ProbeDisconnectedError& e) {
                    EXPECT_EQ(std::string(e.what()), "Read error on core 0: SWD ack FAULT");
                }
            } else {
                EXPECT_NO_THROW(d->read_chunk(stop)) << s.at;
            }
        }
        if (name == "fails for a whole second") {
            // The same error in every cycle is logged once.
            EXPECT_EQ(logs.count(LOGGER, Level::Error, "Read error on core 0: SWD ack FAULT"), 1u);
        }
    }
}

TEST(SWDProbeDriver, AFailingCoreBesideAWorkingOneIsLoggedEveryCycleAndNeverLost) {
    SwdDriverRig rig(2);
    auto d = rig.driver();
    // The rig has two cores, so core 5 does not exist and its read fails in each cycle while core
    // 0 works.
    d->configure(unthrottled({ipc::CoreConfig{0, {0x20000000}}, ipc::CoreConfig{5, {0x20000000}}}));
    d->open();
    LogCapture logs;
    StopEvent stop;
    for (int i = 0; i < 3; ++i) {
        // Three steps of a second would exceed the limit if core 5 alone were timed. Core 0's
        // successful read in the same cycle keeps the probe from being declared lost.
        rig.clock += 1.0;
        const auto r = d->read_chunk(stop);
        EXPECT_EQ(r.size(), 1u);
        EXPECT_TRUE(r.contains(0));
    }
    // Unlike a failure of all cores, which is logged once per run, this one appears in each of the
    // three cycles.
    EXPECT_EQ(logs.count(LOGGER, Level::Error, "Read error on core 5: no core 5 on this target"), 3u);
}

TEST(SWDProbeDriver, MailboxWritesAndResetsAreAppliedInOrderAndAnswered) {
    SwdDriverRig rig;
    // Only the first reset fails, with the fault text below; the second one on the same core goes
    // through.
    rig.probe->fail_resets = 1;
    rig.probe->fault_text = "AP wait";
    auto d = rig.driver();
    d->configure(unthrottled({ipc::CoreConfig{0, {0x20000000}}}));
    d->open();
    LogCapture logs;
    // The address is odd on purpose: bytes 0x12 and 0x34 land at offsets 1 and 2 of the
    // little-endian word, which then reads 0x00341200. The explicit length makes the string a byte
    // buffer.
    rig.mailbox->put_drop_oldest(ipc::CmdWriteMemory{0, 0x20000001, std::string("\x12\x34", 2)});
    rig.mailbox->put_drop_oldest(ipc::CmdResetTarget{0});
    rig.mailbox->put_drop_oldest(ipc::CmdWriteMemory{3, 0x20000010, std::string("\x01", 1)});
    rig.mailbox->put_drop_oldest(ipc::CmdResetTarget{0});
    rig.mailbox->put_drop_oldest(ipc::CmdResetTarget{2});
    StopEvent stop;
    // A single cycle empties the whole queue, and a command that fails does not stop those behind
    // it.
    d->read_chunk(stop);
    EXPECT_EQ(rig.probe->word_at(0x20000000), 0x00341200u);
    EXPECT_TRUE(logs.contains(LOGGER, Level::Info, "Wrote 2 byte(s) to 0x20000001 (core 0): 1234"));
    EXPECT_TRUE(logs.contains("acquisition.drivers.base", Level::Error,
                              "Write error on core 3 addr=0x20000010: no core 3 on this target"));
    // Resets are answered with a notice whether they succeed or not, in queue order. Writes
    // produce none; their outcome appears only in the log.
    const std::vector<ipc::DataRecord> expected{ipc::TargetReset{0, 0, false, "AP wait"},
                                                ipc::TargetReset{0, 0, true, ""},
                                                ipc::TargetReset{0, 2, false, "no core 2 on this target"}};
    EXPECT_EQ(rig.notices, expected);
    // Counts the successful reset alone, not the two refused ones.
    EXPECT_EQ(rig.probe->resets, 1);
    EXPECT_FALSE(rig.probe->halted[0]);  // no vector catch: the firmware runs on
}

// A bit-field write as the session queues it: the field's value merged into
// its storage as last sampled, with the mask of the field's bits.
ipc::CmdWriteMemory field_write(std::uint32_t address, std::size_t span, const BitfieldInfo& field,
                                std::uint64_t value, std::uint64_t sampled) {
    ElfSymbol symbol;
    symbol.qualified_name = "field";
    symbol.address = address;
    symbol.size_bytes = span;
    symbol.type = SymbolType::BITFIELD;
    symbol.bitfield = field;
    // Bits outside the field are taken from the sampled value, so these bytes may be out of date
    // except where the mask is set.
    const auto bytes = encode_value(std::to_string(value), ChannelSource(symbol), sampled);
    // The mask tells the driver which bits the write really owns. For offset 4, width 3 and value
    // 5 over a sample of 0, the byte is 0x50 and the mask 0x70.
    const auto mask = bitfield_mask(bytes.size(), field);
    return ipc::CmdWriteMemory{0, address, std::string(bytes.begin(), bytes.end()), std::string(mask.begin(), mask.end())};
}

// Writes to bit fields that share storage, queued before the next cycle
// (each merged into the same stale sample), compose: each is merged into the
// storage as the target holds it when it lands, so neither the other field
// nor a change the firmware made since the sample is undone.
TEST(SWDProbeDriver, BitFieldWritesToSharedStorageQueuedInOneCycleCompose) {
    struct FieldValue {
        int offset;
        int width;
        std::uint64_t value;
    };
    struct Case {
        const char* what;
        std::uint32_t address;
        std::size_t span;
        std::vector<FieldValue> writes;
        std::uint32_t firmware_low, firmware_high;  // the words at 0x20000000 and 0x20000004 when the writes land
        std::uint32_t expected_low, expected_high;
    };
    // In the first case 9 fills bits 0 to 3 and 5 << 4 adds 0x50, giving 0x59. In the third, 0x155
    // starts at bit 28: its low four bits, 5, become the top digit of the first word, and the
    // remaining 0x155 >> 4 = 0x15 goes into the low five bits of the second, turning 0xE0 into
    // 0xF5. In the last, the byte at 0x20000006 is bits 16 to 23 of the second word, and 0x02 |
    // 0x80 makes it 0x82.
    const std::vector<Case> cases = {
        {"two fields of one byte", 0x20000000, 1, {{0, 4, 9}, {4, 3, 5}}, 0, 0, 0x59, 0},
        {"fields in two bytes of a word, the firmware changed a third since the sample", 0x20000000, 4,
         {{0, 8, 0x11}, {16, 8, 0x33}}, 0x0000AB00, 0, 0x0033AB11, 0},
        {"a field crossing into the next word beside one in the first", 0x20000000, 5,
         {{28, 9, 0x155}, {0, 4, 0xF}}, 0x0ABCDEF0, 0xCDCDCDE0, 0x5ABCDEFF, 0xCDCDCDF5},
        {"a byte in the middle of a word", 0x20000006, 1, {{1, 1, 1}, {6, 2, 2}}, 0x77777777, 0x11003344,
         0x77777777, 0x11823344},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SwdDriverRig rig;
        auto d = rig.driver();
        d->configure(unthrottled({ipc::CoreConfig{0, {0x20000000, 0x20000004}}}));
        d->open();
        StopEvent stop;
        d->read_chunk(stop);  // the sample every write below is merged into
        // Changed after the sample was taken, so a driver that merged into its old sample instead
        // of the target's memory would wipe these values out.
        rig.probe->set_word(0x20000000, c.firmware_low);
        rig.probe->set_word(0x20000004, c.firmware_high);
        // Every write is built over a sample of 0. Storing its bytes whole would let the later one
        // clear the earlier: the first case would end as 0x50 instead of 0x59.
        for (const auto& w : c.writes)
            rig.mailbox->put_drop_oldest(field_write(c.address, c.span, BitfieldInfo(w.offset, w.width), w.value, 0));
        d->read_chunk(stop);
        EXPECT_EQ(rig.probe->word_at(0x20000000), c.expected_low);
        EXPECT_EQ(rig.probe->word_at(0x20000004), c.expected_high);
        EXPECT_EQ(rig.mailbox->size(), 0u);
    }
}

// The storage a masked write lands in must be read first: when that read
// fails, nothing is written (the bytes of the stale sample would undo other
// writes), and the failure is logged like any failed write.
TEST(SWDProbeDriver, AMaskedWriteWhoseReadFailsWritesNothing) {
    SwdDriverRig rig;
    auto d = rig.driver();
    d->configure(unthrottled({ipc::CoreConfig{0, {}}}));  // the cycle reads nothing
    d->open();
    rig.probe->set_word(0x20000000, 0x000000A0);
    // The single fault has to hit the read that belongs to the masked write. With an address
    // configured, the cycle's own sampling would use it up first.
    rig.probe->fail_reads = 1;
    LogCapture logs;
    rig.mailbox->put_drop_oldest(field_write(0x20000000, 1, BitfieldInfo(0, 4), 3, 0));
    StopEvent stop;
    d->read_chunk(stop);
    EXPECT_EQ(rig.probe->word_at(0x20000000), 0x000000A0u);
    EXPECT_TRUE(logs.contains("acquisition.drivers.base", Level::Error,
                              "Write error on core 0 addr=0x20000000: transfer fault"));
    // The failed write is not kept for another try, so it is queued again; by now the fault is
    // spent.
    rig.mailbox->put_drop_oldest(field_write(0x20000000, 1, BitfieldInfo(0, 4), 3, 0));
    d->read_chunk(stop);
    EXPECT_EQ(rig.probe->word_at(0x20000000), 0x000000A3u);
    // The log shows the byte after merging, 0xA3, not the 0x03 that was queued.
    EXPECT_TRUE(logs.contains(LOGGER, Level::Info, "Wrote 1 byte(s) to 0x20000000 (core 0): a3"));
}

TEST(SWDProbeDriver, ASuccessfulResetRestartsTheDisconnectClock) {
    SwdDriverRig rig;
    auto d = rig.driver();
    d->configure(unthrottled({ipc::CoreConfig{0, {0x20000000}}}));
    d->open();
    StopEvent stop;
    rig.probe->fail_reads = -1;
    d->read_chunk(stop);  // first failing cycle at 100.0
    // 0.9 s into the run of failures, still under the one-second limit, so this cycle does not
    // throw and gets as far as the reset.
    rig.clock = 100.9;
    rig.mailbox->put_drop_oldest(ipc::CmdResetTarget{0});
    d->read_chunk(stop);  // the reset clears the clock after this cycle's reads
    rig.clock = 101.5;
    // 1.5 s after the first failure. Without the reset clearing the clock, this cycle would throw.
    EXPECT_NO_THROW(d->read_chunk(stop));  // starts a new run of failures
    rig.clock = 102.5;
    // Exactly one second after the new run began at 101.5, which reaches the limit again.
    EXPECT_THROW(d->read_chunk(stop), ProbeDisconnectedError);
}

TEST(SWDProbeDriver, ResetRefusals) {
    SwdDriverRig rig;
    auto d = rig.driver();
    try {
        // Called directly on a driver that was never opened. The refusal arrives as an exception
        // here, whereas a failed reset from the mailbox becomes a notice.
        d->reset_target(0);
        ADD_FAILURE();
    } catch (const TargetResetError& e) {
        EXPECT_EQ(std::string(e.what()), "not connected to a target");
    }
}

TEST(SWDProbeDriver, StopDuringPacingDropsTheCycle) {
    SwdDriverRig rig;
    // Built without the rig's helper, so the rig's frozen clock is not installed and the interval
    // passes in real time.
    SWDProbeDriver::Options o;
    o.backend = rig.backend;
    o.blocking = false;
    SWDProbeDriver d(std::move(o));
    ipc::CmdConfigure c;
    c.sample_rate = 2;  // a 0.5 s interval
    c.cores = {ipc::CoreConfig{0, {0x20000000}}};
    d.configure(c);
    d.open();
    StopEvent stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.set();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto r = d.read_chunk(stop);
    // The thread holds references to locals, and destroying a std::thread that is still joinable
    // ends the process, so it is joined before anything is checked.
    stopper.join();
    EXPECT_TRUE(r.empty());
    // The stop comes at about 50 ms and the full interval is 500 ms, so finishing under 300 ms
    // shows that the wait was cut short while leaving room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(SWDProbeDriver, ClosingTwiceReleasesOnceAndReadsNothingAfterwards) {
    SwdDriverRig rig;
    auto d = rig.driver();
    d->configure(unthrottled({ipc::CoreConfig{0, {0x20000000}}}));
    d->open();
    d->close();
    // A second close must do nothing; releasing the probe again would raise the count checked
    // below to 2.
    d->close();
    StopEvent stop;
    // Reading a closed driver gives an empty result, not an exception, even though a core is still
    // configured.
    EXPECT_TRUE(d->read_chunk(stop).empty());
    EXPECT_EQ(rig.probe->releases, 1);
}

}  // namespace
}  // namespace kelvara::acquisition::drivers
