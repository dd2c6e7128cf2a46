/*
 * Answers questions about the samples of one range kind by forwarding them to the bound data
 * source and turning failures into empty answers. The per-range reads first call is_available and
 * then go through ask, which casts the source to the needed capability, runs the given lambda and
 * logs what it throws. pair_window follows the same steps by hand and also replaces null arrays.
 * Nothing is cached here, so availability and data are asked of the source again on each call.
 */
#include "processing/analysis/scope.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"

#include <exception>
#include <string_view>

namespace kelvara::analysis {

namespace {

// The logger is created on first use. log_failure makes that call inside its own try, so a throw
// from get_logger is swallowed there and creation is tried again next time.
const log::Logger& scope_log() {
    static const auto logger = log::get_logger("processing.analysis.scope");
    return logger;
}

// Must be called while an exception is being handled: the bare throw re-raises that exception to
// read its type, and with none active it would end the program through std::terminate.
void log_failure(const std::string& message) {
    // This text remains for exceptions that do not derive from std::exception.
    std::string what = "unknown error";
    try {
        throw;
    } catch (const std::exception& e) {
        what = describe_error_chain(e);
    } catch (...) {
    }
    try {
        scope_log().log_exception(log::Level::Debug, message, what);
    } catch (...) {
        // Logging must never turn a tolerated failure into an escaping one.
    }
}

// Calls `fn` with the capability `Cap` of `source`; the empty answer when the
// source lacks it or throws (then `failure()` gives the debug log text).
template <typename Cap, typename R, typename Fn, typename Failure>
R ask(const AnalysisDataSource* source, R empty, Fn&& fn, Failure&& failure) {
    // A null source also casts to null, so an unbound scope and a missing capability share one
    // exit. The cast has to be dynamic because the capabilities inherit AnalysisDataSource
    // virtually, and static_cast cannot go down through a virtual base.
    const auto* cap = dynamic_cast<const Cap*>(source);
    if (cap == nullptr) return empty;
    try {
        return fn(*cap);
    } catch (...) {
        // The message is built only after a failure, so successful reads skip the string work.
        // Building it can itself throw, for example when memory runs out, hence the second try.
        try {
            log_failure(failure());
        } catch (...) {
        }
        return empty;
    }
}

std::string with_id(std::string_view text, const std::string& id) {
    std::string out(text);
    out += id;
    return out;
}

}  // namespace

bool AnalysisScope::is_available() const {
    return ask<RangeSupportSource>(
        source_.get(), false, [&](const RangeSupportSource& s) { return s.supports(kind_); },
        [] { return std::string("scope availability check failed"); });
}

std::vector<AnalysisSignal> AnalysisScope::signal_list() const {
    return ask<SignalListSource>(
        source_.get(), std::vector<AnalysisSignal>{},
        [](const SignalListSource& s) { return s.signal_list(); },
        [] { return std::string("scope accessor signals failed"); });
}

std::optional<double> AnalysisScope::time_origin() const {
    return ask<TimeOriginSource>(
        source_.get(), std::optional<double>{}, [](const TimeOriginSource& s) { return s.time_origin(); },
        [] { return std::string("scope accessor time_origin failed"); });
}

std::optional<SampleRange> AnalysisScope::resolve(const std::string& channel_id) const {
    if (!is_available()) return std::nullopt;
    return ask<IndexRangeSource>(
        source_.get(), std::optional<SampleRange>{},
        [&](const IndexRangeSource& s) { return s.index_range(channel_id, kind_); },
        [&] { return with_id("scope resolve failed for ", channel_id); });
}

std::optional<SampleWindow> AnalysisScope::window(const std::string& channel_id, std::size_t limit) const {
    if (!is_available()) return std::nullopt;
    return ask<WindowSource>(
        source_.get(), std::optional<SampleWindow>{},
        [&](const WindowSource& s) -> std::optional<SampleWindow> {
            if (limit != 0) {
                // A source without this capability falls through to the plain read, so the caller
                // may get more than limit samples.
                if (const auto* limited = dynamic_cast<const LimitedWindowSource*>(&s)) {
                    return limited->window_limited(channel_id, kind_, limit);
                }
            }
            return s.window(channel_id, kind_);
        },
        [&] { return with_id("scope window read failed for ", channel_id); });
}

SampleArray AnalysisScope::samples(const std::string& channel_id) const {
    if (!is_available()) return empty_samples();
    auto failure = [&] { return with_id("scope sample read failed for ", channel_id); };
    SampleArray out;
    // The drawn-sample capability wins when present. If its read throws, out stays null and the
    // result is empty; the window path is not tried as a second chance.
    if (dynamic_cast<const DrawnSampleSource*>(source_.get()) != nullptr) {
        out = ask<DrawnSampleSource>(
            source_.get(), SampleArray{},
            [&](const DrawnSampleSource& s) { return s.samples(channel_id, kind_); }, failure);
    } else {
        out = ask<WindowSource>(
            source_.get(), SampleArray{},
            [&](const WindowSource& s) -> SampleArray {
                auto w = s.window(channel_id, kind_);
                return w ? w->drawn() : SampleArray{};
            },
            failure);
    }
    // Null here stands for a failed read, a missing capability, an absent window or a null array
    // from the source.
    return out ? out : empty_samples();
}

Fingerprint AnalysisScope::fingerprint(const std::string& channel_id) const {
    if (!is_available()) return EMPTY_FINGERPRINT;
    return ask<FingerprintSource>(
        source_.get(), EMPTY_FINGERPRINT,
        [&](const FingerprintSource& s) { return s.fingerprint(channel_id, kind_); },
        [&] { return with_id("scope fingerprint failed for ", channel_id); });
}

std::optional<TimeBounds> AnalysisScope::bounds(const std::vector<std::string>& channel_ids) const {
    if (!is_available()) return std::nullopt;
    return ask<BoundsSource>(
        source_.get(), std::optional<TimeBounds>{},
        [&](const BoundsSource& s) { return s.bounds(channel_ids, kind_); },
        [] { return std::string("scope bounds unavailable"); });
}

Fingerprint AnalysisScope::pair_fingerprint(const std::string& x_channel,
                                            const std::string& y_channel) const {
    if (!is_available()) return EMPTY_FINGERPRINT;
    return ask<PairFingerprintSource>(
        source_.get(), EMPTY_FINGERPRINT,
        [&](const PairFingerprintSource& s) { return s.pair_fingerprint(x_channel, y_channel, kind_); },
        [] { return std::string("scope pair fingerprint failed"); });
}

std::optional<PairedSamples> AnalysisScope::pair_window(const std::string& x_channel,
                                                        const std::string& y_channel) const {
    if (!is_available()) return std::nullopt;
    const auto* cap = dynamic_cast<const PairWindowSource*>(source_.get());
    if (cap == nullptr) return std::nullopt;
    SampleArray xs;
    SampleArray ys;
    try {
        auto pairs = cap->pair_window(x_channel, y_channel, kind_);
        if (!pairs) return std::nullopt;
        xs = std::move(pairs->xs);
        ys = std::move(pairs->ys);
    } catch (...) {
        log_failure("scope pair window read failed");
        return std::nullopt;
    }
    // Each side is repaired on its own, so a source that fills only xs yields them beside an empty
    // ys.
    return PairedSamples{xs ? std::move(xs) : empty_samples(), ys ? std::move(ys) : empty_samples()};
}

}  // namespace kelvara::analysis
