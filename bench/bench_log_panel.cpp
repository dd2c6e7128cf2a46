// The Log panel under a stream of records: a worker thread emits 10,000
// records per second on the log bus (ten every millisecond, as the log
// router delivers an acquisition process's burst) while the UI thread runs
// its event loop; the UI thread's CPU time over the wall time is the share
// of a core the panel costs. Target: under 20 % of a core. A second case
// times the rebuild of a full view (5000 lines) on a filter keystroke. The
// stream also runs paused, which measures the delivery alone.
#include "shared/threading/event_bus.h"
#include "ui/panels/log/log_panel.h"

#include "gui_bench_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <memory>
#include <string>
#include <thread>

namespace {

using kelvara::LogEntry;
using kelvara::LogEntryPtr;

constexpr int RECORDS_PER_SECOND = 10000;
constexpr int PER_TICK = 10;  // one burst every millisecond
constexpr double STREAM_SECONDS = 3.0;

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double now_epoch() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A mix like a busy run: mostly INFO from the acquisition process (probe 0),
// some DEBUG (filtered out at the default level), a warning now and then.
LogEntryPtr make_record(int i) {
    auto e = std::make_shared<LogEntry>();
    e->wall_time = now_epoch();
    e->level = i % 10 == 0 ? 10 : i % 97 == 0 ? 30 : 20;
    if (i % 3 != 0) e->probe_id = 0;
    e->component = i % 3 != 0 ? "acquisition.reader" : "ui.main_window";
    e->message = "slot " + std::to_string(i) + " read: 128 samples, <ok> & queued";
    return e;
}

void BM_StreamTenThousandPerSecond(benchmark::State& state) {
    kelvara::EventBus bus;
    kelvara::ui::LogWidget log(bus);
    log.resize(900, 320);
    log.show();
    // Paused, the panel only stores what arrives: the cost of the delivery
    // itself, the floor under the live figure.
    if (state.range(0) != 0) log.pause_button()->click();
    QApplication::processEvents();
    const int total = static_cast<int>(RECORDS_PER_SECOND * STREAM_SECONDS);
    double share = 0.0;
    for (auto _ : state) {
        std::atomic<int> sent{0};
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_seconds();
        std::thread producer([&bus, &sent, start, total] {
            pthread_setname_np(pthread_self(), "log_producer");
            for (int tick = 0; sent.load() < total; ++tick) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(tick));
                for (int k = 0; k < PER_TICK; ++k) emit bus.entry_received(make_record(sent.fetch_add(1)));
            }
        });
        // Sleeps until the next event, as the application's own loop does.
        while (sent.load() < total) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        producer.join();
        QApplication::processEvents();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = (thread_cpu_seconds() - cpu_start) / wall;
        state.SetIterationTime(wall);
    }
    state.counters["ui_core_pct"] = share * 100.0;
    state.counters["records"] = total;
    state.counters["stored"] = log.stored_count();
}

void BM_RebuildFullView(benchmark::State& state) {
    kelvara::EventBus bus;
    kelvara::ui::LogWidget log(bus);
    log.resize(900, 320);
    log.show();
    for (int i = 0; i < kelvara::ui::LogWidget::STORE_CAPACITY; ++i) log.receive(make_record(i * 10 + 1));
    const char* texts[] = {"s", "sl", "slo", "slot", ""};
    std::size_t i = 0;
    for (auto _ : state) {
        log.filter_edit()->setText(QString::fromLatin1(texts[i++ % std::size(texts)]));
        QApplication::processEvents();
    }
}

}  // namespace

BENCHMARK(BM_StreamTenThousandPerSecond)->ArgName("paused")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RebuildFullView)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) { return kelvara::bench::run_gui_benchmarks(argc, argv, [] {}); }
