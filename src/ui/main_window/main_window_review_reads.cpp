// Capture review, the reads after a load: the one reader and data source the
// window keeps while reviewing, the detail reads a zoomed-in plot asks for
// (on the data source's pool of one thread), the exact samples behind a
// measurement, and releasing all of it in an order that never lets a read
// outlive its file.
#include "ui/main_window/main_window.h"

#include "core/channel_registry.h"
#include "shared/log.h"
#include "ui/capture_loader.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/capture_review.h"

namespace kelvara::ui {

namespace {
// Reads go through two objects held in the review state: a reader, opened on demand from the
// context's paths and gap mode, and a data source built over it. A plot's detail request passes
// from its signal through a relay to on_review_detail_requested, which hands it to the source; the
// result returns by the ready signal to on_review_detail_ready. Exact samples take a shorter way,
// through a provider set on the widgets that returns the series directly. The source refers to the
// reader, so teardown ends the source first and the reader last.
const auto log = kelvara::log::get_logger("ui.main_window");

// Written without spaces or parameter names, the normalized form in which Qt keeps signatures. The
// test for the signal and the connection share this string, so they cannot disagree.
constexpr const char* DETAIL_SIGNAL = "review_detail_requested(QString,double,double,int)";

}  // namespace

// The pointer is borrowed and stays valid until close_review_reader. Null means no review is on or
// the files could not be opened; a failed open leaves the state's reader empty, so the next call
// tries again.
storage::AbstractReader* MainWindow::open_review_reader() {
    if (!is_reviewing()) return nullptr;
    CaptureReviewState& state = *review_;
    if (state.reader) return state.reader.get();
    try {
        state.reader = make_reader(state.context->paths, state.context->gap_mode);
    } catch (const std::exception& e) {
        log.error("Failed to reopen capture for review add: {}", e.what());
        return nullptr;
    }
    return state.reader.get();
}

review::ReviewDataSource* MainWindow::review_data_source() {
    storage::AbstractReader* reader = open_review_reader();
    if (!reader) return nullptr;
    CaptureReviewState& state = *review_;
    // Compared by address: a source keeps referring to the reader it was built with, so one made
    // for another reader object is replaced.
    if (!state.source || &state.source->reader() != reader)
        state.source = std::make_unique<review::ReviewDataSource>(*reader, state.context->t0, registry_.get());
    return state.source.get();
}

void MainWindow::begin_review_reads(double t0) {
    CaptureReviewState& state = review_state();
    // Nothing is opened here. Without a reader the call ends before the source or the providers
    // are touched.
    if (!state.reader) return;
    // The assignment below builds the new source before it destroys the old one, so the old one's
    // reads are ended first and do not overlap with the new source on the same reader.
    if (state.source) state.source->close();
    state.source = std::make_unique<review::ReviewDataSource>(*state.reader, t0, registry_.get());
    // Captures the window and not the source. Each call looks up the source of that moment, so a
    // provider set earlier follows a replaced source and yields nullopt once there is none.
    const ExactSeriesReader provider = [this](const QString& channel_id, std::optional<double> t_start,
                                              std::optional<double> t_end)
        -> std::optional<std::pair<Samples, Samples>> {
        auto series = exact_review_series(channel_id, t_start, t_end);
        if (!series) return std::nullopt;
        return std::make_pair(series->times, samples_as_doubles(series->values));
    };
    for (const auto& [id, view] : instruments_) {
        if (InstrumentWidget* widget = instrument_widget_of(view.widget)) {
            if (auto* target = capability<ExactSampleTarget>(*widget)) target->set_exact_provider(provider);
        }
    }
}

std::optional<storage::Series> MainWindow::read_recorded_channel(const Channel& channel, std::int64_t budget) {
    review::ReviewDataSource* source = review_data_source();
    if (!source) return std::nullopt;
    try {
        auto series = source->channel_series(channel, std::nullopt, std::nullopt, budget);
        // An empty recording, a missing source and a failed read all come back as nullopt, so the
        // caller has one case to handle.
        if (series && series->is_empty()) return std::nullopt;
        return series;
    } catch (const std::exception& e) {
        log.error("Failed to read {} from the reviewed capture: {}", channel.qualified_name, e.what());
        return std::nullopt;
    }
}

std::optional<storage::Series> MainWindow::exact_review_series(const QString& channel_id,
                                                               std::optional<double> t_start,
                                                               std::optional<double> t_end) {
    // Unlike read_recorded_channel, this opens nothing: without a source already in place there is
    // no answer.
    if (!review_ || !review_->source || !registry_) return std::nullopt;
    const ChannelPtr channel = registry_->channel(channel_id.toStdString());
    if (!channel) return std::nullopt;
    return review_->source->channel_series(*channel, t_start, t_end, 0);
}

void MainWindow::close_review_detail_worker() {
    // The source's pool drops queued reads and waits for the one in flight;
    // a calculated read stops at its next block.
    if (review_ && review_->source) review_->source->close();
}

void MainWindow::close_review_reader() {
    if (!review_) return;
    CaptureReviewState& state = *review_;
    close_review_detail_worker();
    // Must come before the reader goes, because the source holds a reference to it.
    state.source.reset();
    for (const auto& [id, view] : instruments_) {
        if (InstrumentWidget* widget = instrument_widget_of(view.widget)) {
            if (auto* target = capability<ExactSampleTarget>(*widget)) target->set_exact_provider({});
        }
    }
    // Moved out before closing, so the state has no reader even if close throws, and the local
    // destroys the object on either path.
    std::unique_ptr<storage::AbstractReader> reader = std::move(state.reader);
    if (!reader) return;
    try {
        reader->close();
    } catch (const std::exception& e) {
        log.error("Failed to close reviewed capture: {}", e.what());
    }
}

void MainWindow::connect_review_detail(const std::string& instrument_id) {
    const View* view = instruments_.find(instrument_id);
    if (!view || !view->widget || !has_signal(view->widget, DETAIL_SIGNAL)) return;
    // The signal carries channel, range and budget but not which instrument sent it; the relay
    // holds that id and puts it in front of the other arguments.
    auto* relay = new ReviewDetailRelay(
        QString::fromStdString(instrument_id),
        [this](const QString& id, const QString& channel_id, double t_start, double t_end, int budget) {
            on_review_detail_requested(id, channel_id, t_start, t_end, budget);
        },
        view->widget);
    connect_optional_signal(view->widget, DETAIL_SIGNAL, relay, "forward(QString,double,double,int)");
}

void MainWindow::on_review_detail_requested(const QString& instrument_id, const QString& channel_id, double t_start,
                                            double t_end, int budget) {
    if (!review_ || !review_->source || !registry_) return;
    const View* view = instruments_.find(instrument_id.toStdString());
    const ChannelPtr channel = registry_->channel(channel_id.toStdString());
    if (!view || !channel) return;
    if (InstrumentWidget* widget = instrument_widget_of(view->widget)) {
        if (const auto* detail = capability<ReviewDetailTarget>(*widget)) {
            const auto meta = detail->review_meta(channel_id);
            // Only a channel whose meta says it cannot be refined is turned away; one without meta
            // still gets its read.
            if (meta && !meta->refinable) return;
        }
    }
    // Made and connected once, then shared by later requests. Connecting on each request would
    // deliver every result several times.
    if (!review_->detail_signals) {
        review_->detail_signals = new review::ReviewDetailSignals(this);
        connect(review_->detail_signals.data(), &review::ReviewDetailSignals::ready, this,
                &MainWindow::on_review_detail_ready);
    }
    review_->source->request_detail(review_->detail_signals, instrument_id, channel_id, *channel, t_start, t_end,
                                    budget);
}

void MainWindow::on_review_detail_ready(const QString& instrument_id, const QString& channel_id, double t_start,
                                        double t_end, const storage::Series& series) {
    // The result arrives after the request has returned, and the instrument may have been removed
    // meanwhile, so it is looked up again by id and the result dropped if it is gone.
    const View* view = instruments_.find(instrument_id.toStdString());
    if (!view) return;
    InstrumentWidget* widget = instrument_widget_of(view->widget);
    if (!widget) return;
    if (auto* target = capability<ReviewDetailTarget>(*widget))
        target->apply_review_detail(channel_id, t_start, t_end, series.times, samples_as_doubles(series.values));
}

}  // namespace kelvara::ui
