// Capture review, the reads after a load: the one reader and data source the
// review keeps, the detail reads a zoomed-in plot asks for (on the data
// source's pool of one thread), the exact samples behind a measurement, and
// releasing all of it in an order that never lets a read outlive its file.
#include "ui/main_window/capture/capture_review.h"

#include "core/variables/channel_registry.h"
#include "services/review/capture_loader.h"
#include "services/review/recorded_reads.h"
#include "shared/program/log.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/instrument_sequences.h"

#include <algorithm>

namespace kelvara::ui {

namespace {
// Serves the reads a reviewed capture needs once it is loaded, through one reader and one data
// source built over it, both kept until the review closes. A zoomed-in plot's request passes
// through a relay, is queued on the source, and returns by signal to the instrument that asked.
// Exact samples work the other way round: instruments hold a callback into this class and call it
// when they need them. The source refers to the reader, so it has to be stopped and destroyed
// before the reader is closed.
const auto capture_review_reads_log = kelvara::log::get_logger("ui.main_window");

// Every instrument that takes exact samples gets `provider` (empty removes it).
void set_exact_providers(const OrderedMap<std::string, View>& instruments, const ExactSeriesReader& provider) {
    for (const auto& [id, view] : instruments) {
        if (InstrumentWidget* widget = instrument_widget_of(view.widget)) {
            if (auto* target = capability<ExactSampleTarget>(*widget)) target->set_exact_provider(provider);
        }
    }
}

}  // namespace

// Returns the kept reader, or makes one from the review's paths and gap mode. Null means that no
// review is open or that the reader could not be made; a failure leaves reader_ empty, so the next
// call tries again. The pointer is borrowed and ends with close_review_reader().
storage::AbstractReader* CaptureReview::open_review_reader() {
    if (!is_reviewing()) return nullptr;
    if (reader_) return reader_.get();
    try {
        reader_ = make_reader(context_->paths, context_->gap_mode);
    } catch (const std::exception& e) {
        capture_review_reads_log.error(e, "Failed to reopen capture for review add");
        return nullptr;
    }
    return reader_.get();
}

// The returned function is empty when there is no reader, so test it before calling. Otherwise it
// holds a bare reader pointer and must not be kept past close_review_reader().
std::function<bool(const std::string&)> CaptureReview::recorded_name_check() {
    const storage::AbstractReader* reader = open_review_reader();
    if (!reader) return {};
    return [reader](const std::string& name) { return reader->resolve_channel(name).has_value(); };
}

review::ReviewDataSource* CaptureReview::data_source() {
    storage::AbstractReader* reader = open_review_reader();
    if (!reader) return nullptr;
    // A source stays tied to the reader it was built with, so comparing addresses tells whether
    // the kept one still fits the current reader.
    if (!source_ || &source_->reader() != reader)
        source_ = std::make_unique<review::ReviewDataSource>(*reader, context_->t0, host_.registry());
    return source_.get();
}

// Expects the load to have left a reader in reader_; without one nothing changes. An earlier
// source is closed before it is replaced, and the instruments then keep a provider that calls back
// here until close_review_reader() swaps it for an empty one.
void CaptureReview::begin_review_reads(double t0) {
    if (!reader_) return;
    if (source_) source_->close();
    source_ = std::make_unique<review::ReviewDataSource>(*reader_, t0, host_.registry());
    const ExactSeriesReader provider = [this](const QString& channel_id, std::optional<double> t_start,
                                              std::optional<double> t_end)
        -> std::optional<std::pair<Samples, Samples>> {
        auto series = exact_review_series(channel_id, t_start, t_end);
        if (!series) return std::nullopt;
        return std::make_pair(series->times, review::samples_as_doubles(series->values));
    };
    set_exact_providers(host_.instruments(), provider);
}

// Reads the whole recorded span, since both bounds are left open. No source, an empty series and a
// failed read all come back as nullopt, so callers need one test.
std::optional<storage::Series> CaptureReview::read_recorded_channel(const Channel& channel, std::int64_t budget) {
    review::ReviewDataSource* source = data_source();
    if (!source) return std::nullopt;
    try {
        auto series = source->channel_series(channel, std::nullopt, std::nullopt, budget);
        if (series && series->is_empty()) return std::nullopt;
        return series;
    } catch (const std::exception& e) {
        capture_review_reads_log.error(e, "Failed to read {} from the reviewed capture", channel.qualified_name);
        return std::nullopt;
    }
}

// False means there is no review or the widget is no instrument. True means the request was
// handled, even when the capture holds nothing for the channel.
bool CaptureReview::show_recorded_member(QWidget* widget, const Channel& channel, const QString& label,
                                         const ViewStyle& style) {
    InstrumentWidget* instrument = instrument_widget_of(widget);
    if (!is_reviewing() || !instrument) return false;
    auto* display = capability<ReviewDisplay>(*instrument);
    const auto* flags = capability<InstrumentFlags>(*instrument);
    // A budget of 0 asks for unreduced samples, as exact_review_series() does; instruments without
    // that need get the usual point budget.
    const std::int64_t budget = flags && flags->needs_exact_review() ? 0 : review::REVIEW_POINT_BUDGET;
    if (!display) {
        // An instrument without a static display gets a single reading, the last finite sample,
        // and is left as it was when the read gives nothing.
        if (auto series = read_recorded_channel(channel, budget)) {
            show_last_finite_sample(*instrument, QString::fromStdString(channel.id), series->times,
                            review::samples_as_doubles(series->values));
        }
        return true;
    }
    // These stay empty when the channel has no data or the read throws, so show_static() below
    // still adds the curve with its label and style.
    Samples times = make_shared_array(std::vector<double>{});
    Samples values = make_shared_array(std::vector<double>{});
    // Drawn as a load draws a curve: a reduced read says so, and the widget
    // reads the detail where the user zooms in.
    std::optional<review::ReviewSeriesMeta> meta;
    std::optional<review::ReviewDataSource::WholeRead> read;
    if (review::ReviewDataSource* source = data_source()) {
        try {
            read = source->whole_series(channel, budget);
        } catch (const std::exception& e) {
            capture_review_reads_log.error(e, "Failed to read {} from the reviewed capture", channel.qualified_name);
        }
    }
    if (read) {
        times = read->series.times;
        values = review::samples_as_doubles(read->series.values);
        meta = read->meta;
    } else {
        capture_review_reads_log.info("'{}' has no series in the reviewed capture — added as an empty curve.",
                                      channel.qualified_name);
    }
    apply_review_origin(widget);
    if (auto* axis = capability<ReviewTimeAxis>(*instrument)) axis->set_capture_boundaries(context_->boundaries);
    display->show_static(QString::fromStdString(channel.id), label, style, times, values, meta);
    return true;
}

std::optional<storage::Series> CaptureReview::exact_review_series(const QString& channel_id,
                                                                  std::optional<double> t_start,
                                                                  std::optional<double> t_end) {
    const ChannelRegistry* registry = host_.registry();
    // Relies on a source that already exists and does not open one, so a provider called after the
    // review has closed gets nullopt instead of reopening the files.
    if (!source_ || !registry) return std::nullopt;
    const ChannelPtr channel = registry->channel(channel_id.toStdString());
    if (!channel) return std::nullopt;
    return source_->channel_series(*channel, t_start, t_end, 0);
}

void CaptureReview::close_detail_reads() {
    // The source's pool drops queued reads and waits for the one in flight;
    // a calculated read stops at its next block.
    if (source_) source_->close();
}

void CaptureReview::close_review_reader() {
    close_detail_reads();
    source_.reset();
    set_exact_providers(host_.instruments(), {});
    // Moving the reader out empties reader_ before close() can throw, so open_review_reader()
    // cannot hand out a reader whose close failed. The object itself is destroyed on return.
    std::unique_ptr<storage::AbstractReader> reader = std::move(reader_);
    if (!reader) return;
    try {
        reader->close();
    } catch (const std::exception& e) {
        capture_review_reads_log.error(e, "Failed to close reviewed capture");
    }
}

// The relay carries the instrument's id, which the handler needs to find the right view. Each call
// makes another relay and connection, so connect a widget once, or one zoom will request the same
// detail twice.
void CaptureReview::connect_detail(const std::string& instrument_id) {
    const View* view = host_.instruments().find(instrument_id);
    InstrumentBase* instrument = view ? instrument_base_of(view->widget) : nullptr;
    if (!instrument) return;
    auto* relay = new ReviewDetailRelay(
        QString::fromStdString(instrument_id),
        [this](const QString& id, const QString& channel_id, double t_start, double t_end, int budget) {
            on_review_detail_requested(id, channel_id, t_start, t_end, budget);
        },
        view->widget);
    connect(instrument, &InstrumentBase::review_detail_requested, relay, &ReviewDetailRelay::forward);
}

void CaptureReview::on_review_detail_requested(const QString& instrument_id, const QString& channel_id,
                                               double t_start, double t_end, int budget) {
    const ChannelRegistry* registry = host_.registry();
    if (!source_ || !registry) return;
    const View* view = host_.instruments().find(instrument_id.toStdString());
    const ChannelPtr channel = registry->channel(channel_id.toStdString());
    if (!view || !channel) return;
    if (InstrumentWidget* widget = instrument_widget_of(view->widget)) {
        if (const auto* detail = capability<ReviewDetailTarget>(*widget)) {
            const auto meta = detail->review_meta(channel_id);
            // Metadata that rules out refinement stops the request here. A curve without metadata,
            // or an instrument without this capability, still goes on to the read.
            if (meta && !meta->refinable) return;
        }
    }
    // Made on the first request and then reused, because a second connection would deliver each
    // result twice.
    if (!detail_signals_) {
        detail_signals_ = new review::ReviewDetailSignals(this);
        connect(detail_signals_.data(), &review::ReviewDetailSignals::ready, this,
                &CaptureReview::on_review_detail_ready);
    }
    source_->request_detail(detail_signals_, instrument_id, channel_id, *channel, t_start, t_end, budget);
}

void CaptureReview::on_review_detail_ready(const QString& instrument_id, const QString& channel_id, double t_start,
                                           double t_end, const storage::Series& series) {
    // Looked up again by id because the instrument may have gone while the read was running; its
    // result is then dropped.
    const View* view = host_.instruments().find(instrument_id.toStdString());
    if (!view) return;
    InstrumentWidget* widget = instrument_widget_of(view->widget);
    if (!widget) return;
    if (auto* target = capability<ReviewDetailTarget>(*widget))
        target->apply_review_detail(channel_id, t_start, t_end, series.times,
                                    review::samples_as_doubles(series.values));
}

}  // namespace kelvara::ui
