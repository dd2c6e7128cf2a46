// The command loop: what each command does, the bounded mailbox that drops
// its oldest operation, and resets answered in order by the read thread.
#include "acquisition/ctrl_handler.h"
#include "acquisition/drivers/emulator.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelvara::acquisition {
namespace {

using namespace std::chrono_literals;
using kelvara::testing::LogCapture;
using log::Level;

// Feeds the handler in two ways: commands passed straight to dispatch, and messages queued for run
// to take. Writes and resets end up in a mailbox shared with the handler, which a driver can drain
// later, while a shutdown sets the stop event and ends run. The tests judge the outcome by the
// mailbox size, the stop event and the captured log. Members are built in declaration order, and
// queue needs transport just as handler needs queue, stop and mailbox, so their order must stay.
struct Fixture {
    ipc::InProcessTransport transport{ipc::CONTROL_QUEUE_CAPACITY};
    ipc::ControlQueue queue{transport};
    StopEvent stop;
    std::shared_ptr<drivers::OperationMailbox> mailbox = std::make_shared<drivers::OperationMailbox>();
    CtrlHandler handler{queue, stop, mailbox};
};

TEST(CtrlHandler, SeventeenResetsKeepTheLastSixteenAnsweredInOrder) {
    LogCapture logs;
    Fixture f;
    // Each reset has its own core id, so the survivors identify themselves: the put for core 16
    // evicts core 0 and leaves 1 to 16.
    for (int core = 0; core < 17; ++core) f.handler.dispatch(ipc::CmdResetTarget{core});
    EXPECT_EQ(f.mailbox->size(), 16u);
    EXPECT_EQ(logs.count("acquisition.ctrl_handler", Level::Warning,
                         "Write queue full \u2014 dropping oldest pending operation"),
              1u);
    EXPECT_TRUE(logs.contains("acquisition.ctrl_handler", Level::Info, "Command: reset_target core=16"));

    // The read thread's next cycle applies them.
    ipc::CmdConfigure cfg;
    cfg.sample_rate = 1000;
    cfg.throttle = false;
    cfg.cores.push_back(ipc::CoreConfig{0, {0x100}});
    drivers::SineEmulatorDriver driver;
    driver.configure(cfg);
    std::vector<ipc::TargetReset> answers;
    driver.set_write_queue(f.mailbox);
    // std::get throws on any other record type, so a stray notice never lands in answers.
    driver.set_notify_sink([&](const ipc::DataRecord& r) { answers.push_back(std::get<ipc::TargetReset>(r)); });
    driver.read_chunk(f.stop);
    ASSERT_EQ(answers.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(answers[static_cast<std::size_t>(i)].core_id, i + 1) << "the first reset was dropped";
        EXPECT_FALSE(answers[static_cast<std::size_t>(i)].ok);
    }
}

TEST(CtrlHandler, RunServesCommandsUntilShutdown) {
    LogCapture logs;
    Fixture f;
    f.queue.try_put(ipc::CmdWriteMemory{0, 0x20000100, std::string("\x01\x02\x03\x04", 4)});
    f.queue.try_put(ipc::CmdResetTarget{0});
    std::thread runner([&] { f.handler.run(); });
    // Gives the loop time to serve both queued commands; neither of them may set the stop event.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(f.stop.is_set());
    f.queue.try_put(ipc::CmdShutdown{});
    // After the join the runner no longer touches the mailbox or the log, so both can be compared
    // exactly.
    runner.join();
    EXPECT_TRUE(f.stop.is_set());
    EXPECT_TRUE(f.handler.shutdown_requested());
    EXPECT_EQ(f.mailbox->size(), 2u);
    EXPECT_EQ(logs.messages("acquisition.ctrl_handler", Level::Info),
              (std::vector<std::string>{"CtrlHandler started", "Command: write_memory core=0 addr=0x20000100 len=4",
                                        "Command: reset_target core=0", "Command: shutdown",
                                        "CtrlHandler stopped"}));
}

TEST(CtrlHandler, MalformedMessageIsRefusedAndServingGoesOn) {
    LogCapture logs;
    Fixture f;
    const std::uint8_t junk[] = {0xFF, 0x00, 0x13};
    f.transport.try_send(junk);
    // Queued behind the junk so that run returns on this thread, and only if the loop got past the
    // bad message.
    f.queue.try_put(ipc::CmdShutdown{});
    f.handler.run();
    EXPECT_TRUE(f.handler.shutdown_requested());
    const auto warnings = logs.messages("acquisition.ctrl_handler", Level::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Unknown command: ")) << warnings[0];
}

}  // namespace
}  // namespace kelvara::acquisition
