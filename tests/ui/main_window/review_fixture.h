#pragma once
// What the capture-review window tests share: instrument widgets that record
// what review does to them, a reader that forwards to a real one while
// recording its close (and can hold the load thread at its first read), and
// small captures written with the project's own capture writer.
#include "core/storage/capture_file.h"
#include "core/variables/channel_registry.h"
#include "ui/support/quiet_instrument.h"

#include <QStringList>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelvara::ui::review_fixture {

using kelvara::ui::QuietInstrument;

// An instrument widget that draws recorded data and takes detail reads and
// exact samples, recording every call.
class ReviewProbe : public QuietInstrument,
                    public ReviewDisplay,
                    public ReviewTimeAxis,
                    public ExactSampleTarget,
                    public ReviewDetailTarget {
    Q_OBJECT
public:
    struct Drawn {
        QString id, label;
        ViewStyle style;
        size_t points = 0;
        double first = 0.0, last = 0.0;  // times
        double last_value = 0.0;
        std::optional<review::ReviewSeriesMeta> meta;
    };
    struct Detail {
        QString id;
        double t_start = 0.0, t_end = 0.0;
        size_t points = 0;
    };
    void add_channel(const QString& id, const QString& label, const ViewStyle&) override {
        live_adds << id + "=" + label;
    }
    void exit_review() override {
        ++exits;
        drawn.clear();
    }

    void show_static(const QString& id, const QString& label, const ViewStyle& style, const Samples& times,
                     const Samples& values, const std::optional<review::ReviewSeriesMeta>& meta) override {
        const bool empty = times->empty();
        drawn.push_back({id, label, style, values->size(), empty ? 0.0 : times->front(), empty ? 0.0 : times->back(),
                         values->empty() ? 0.0 : values->back(), meta});
    }
    bool is_reviewing() const override { return !drawn.empty(); }
    std::vector<std::pair<QString, ViewStyle>> review_styles() const override { return {}; }
    QString review_label(const QString& id) const override { return id; }
    void set_time_origin(std::optional<double> epoch) override { origin = epoch; }
    void set_capture_boundaries(const std::vector<double>& times) override { boundaries = times; }
    void set_exact_provider(ExactSeriesReader reader) override { provider = std::move(reader); }
    std::optional<review::ReviewSeriesMeta> review_meta(const QString& id) const override {
        if (!fixed_meta.contains(id)) return std::nullopt;
        return fixed_meta.at(id);
    }
    void apply_review_detail(const QString& id, double t_start, double t_end, const Samples&,
                             const Samples& values) override {
        details.push_back({id, t_start, t_end, values->size()});
    }

    QStringList drawn_ids() const {
        QStringList ids;
        for (const Drawn& d : drawn) ids << d.id;
        return ids;
    }

    std::vector<Drawn> drawn;
    std::vector<Detail> details;
    QStringList live_adds;
    int exits = 0;
    std::optional<double> origin;
    std::vector<double> boundaries;
    ExactSeriesReader provider;
    std::map<QString, review::ReviewSeriesMeta> fixed_meta;

};

// A widget that can only take live samples (like the table).
class LiveOnly : public QuietInstrument {
    Q_OBJECT
public:
    void on_samples(const QString& id, const Samples& t, const Samples& v) override {
        samples << QString("%1:%2@%3").arg(id).arg(v->back()).arg(t->back(), 0, 'f', 2);
    }

    QStringList samples;
};

// What a WatchedReader saw; outlives the reader.
struct ReaderLog {
    std::atomic<bool> closed{false};
    std::atomic<bool> entered{false};  // the first decimated read began
    bool hold = false;                 // set before the load starts

    void release() {
        std::lock_guard lock(mutex);
        released = true;
        wake.notify_all();
    }
    void wait_for_release() {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return released; });
    }
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
};

// Forwards to a real reader, noting close() and, when asked, holding the
// first decimated read (made on the load thread) until released.
class WatchedReader : public storage::AbstractReader {
public:
    WatchedReader(std::unique_ptr<storage::AbstractReader> inner, std::shared_ptr<ReaderLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    std::vector<std::string> list_channels() const override { return inner_->list_channels(); }
    storage::Series read_channel(const std::string& c, storage::TimeBound s, storage::TimeBound e) const override {
        return inner_->read_channel(c, s, e);
    }
    std::pair<double, double> time_range() const override { return inner_->time_range(); }
    std::optional<std::string> resolve_channel(const std::string& name) const override {
        return inner_->resolve_channel(name);
    }
    storage::Segments read_channel_segments(const std::string& c, storage::TimeBound s,
                                            storage::TimeBound e) const override {
        return inner_->read_channel_segments(c, s, e);
    }
    std::optional<size_t> sample_count(const std::string& c) const override { return inner_->sample_count(c); }
    storage::Series read_channel_decimated(const std::string& c, int64_t b, storage::TimeBound s,
                                           storage::TimeBound e) const override {
        return inner_->read_channel_decimated(c, b, s, e);
    }
    storage::Segments read_channel_segments_decimated(const std::string& c, int64_t b, storage::TimeBound s,
                                                      storage::TimeBound e) const override {
        if (log_->hold && !log_->entered.exchange(true)) log_->wait_for_release();
        return inner_->read_channel_segments_decimated(c, b, s, e);
    }
    std::optional<double> start_wall() const override { return inner_->start_wall(); }
    std::optional<std::string> workspace_json() const override { return inner_->workspace_json(); }
    std::optional<storage::GapMode> gap_mode() const override { return inner_->gap_mode(); }
    std::optional<std::vector<double>> boundaries() const override { return inner_->boundaries(); }
    void close() override {
        log_->closed = true;
        inner_->close();
    }

private:
    std::unique_ptr<storage::AbstractReader> inner_;
    std::shared_ptr<ReaderLog> log_;
};

// One channel of a test capture: its name and sample count (times 0, 0.01, ...;
// values 0, 1, 2, ...).
struct CaptureChannel {
    std::string name;
    size_t samples = 0;
};

// Adds a 32-bit variable without an ELF at the next free test address
// (0x20000000 upwards, one word each) and returns its id.
inline std::string add_word_variable(ChannelRegistry& registry, const std::string& name, int& next_address) {
    DetachedChannelSpec spec;
    spec.qualified_name = name;
    spec.address = 0x20000000 + 4 * next_address++;
    spec.size_bytes = 4;
    spec.type = SymbolType::UINT32;
    return registry.add_channel_detached(spec)->id;
}

// A calculated variable "<name>" = 2 * input; its id.
inline std::string add_doubled(ChannelRegistry& registry, const std::string& name, const std::string& input) {
    CalcChannelSpec spec;
    spec.name = name;
    spec.inputs = {input};
    ProcessorConfig expr;
    expr.type = "expression";
    expr.params.insert_or_assign("expr", JsonValue(std::string("a*2")));
    expr.params.insert_or_assign("vars", JsonValue(JsonValue::Array{JsonValue(std::string("a"))}));
    spec.stages = {expr};
    return registry.add_calc_channel(spec)->id;
}

// Sample i of each channel is stamped first + i * step on the acquisition
// clock and holds the value i; the capture starts at `wall` on the wall
// clock and at `start_monotonic` on the acquisition clock.
struct CaptureClock {
    double start_monotonic = 0.0;
    double first = 0.0;
    double step = 0.01;
};

// The wall time (seconds since the epoch) a test capture starts at unless told
// otherwise.
inline constexpr double WALL = 1'700'000'000.0;

// Writes a capture whose clock starts at wall time `wall`.
inline void write_test_capture(const std::filesystem::path& path, const std::vector<CaptureChannel>& channels,
                               double wall = WALL, const std::string& workspace_json = {},
                               const CaptureClock& clock = {}) {
    storage::StartCapture start;
    start.path = path.string();
    start.capture_start_wall = wall;
    start.capture_start_monotonic = clock.start_monotonic;
    start.workspace_json = workspace_json;
    storage::CaptureFile file(start);
    for (const CaptureChannel& channel : channels) {
        std::vector<double> times(channel.samples), values(channel.samples);
        for (size_t i = 0; i < channel.samples; ++i) {
            times[i] = clock.first + clock.step * static_cast<double>(i);
            values[i] = static_cast<double>(i);
        }
        storage::WriteRequest request;
        request.name = channel.name;
        request.timestamps = make_shared_array(std::move(times));
        request.values = make_shared_array(std::move(values));
        file.append(request);
    }
    file.close();
}

}  // namespace kelvara::ui::review_fixture
