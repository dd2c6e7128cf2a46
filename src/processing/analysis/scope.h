#pragma once
// An analysis scope: a range kind bound to one data source, the object every
// measurement engine is handed. Every operation is tolerant: a missing source,
// a missing capability, a kind the source cannot resolve now or an exception
// thrown by the source all read as "nothing selected", and no exception ever
// leaves a scope call (failures are logged at debug level on
// "processing.analysis.scope").
//
// Scopes live on the UI thread, like their sources.

#include "processing/analysis/source.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::analysis {

class AnalysisScope {
public:
    AnalysisScope() = default;
    explicit AnalysisScope(AnalysisRange kind, std::shared_ptr<AnalysisDataSource> source = nullptr)
        : kind_(kind), source_(std::move(source)) {}

    AnalysisRange kind() const { return kind_; }
    const std::shared_ptr<AnalysisDataSource>& source() const { return source_; }

    bool is_bound() const { return source_ != nullptr; }
    // A new scope with the same source and another kind.
    AnalysisScope with_kind(AnalysisRange kind) const { return AnalysisScope(kind, source_); }
    // A new scope with the same kind and another source.
    AnalysisScope bound_to(std::shared_ptr<AnalysisDataSource> source) const {
        return AnalysisScope(kind_, std::move(source));
    }

    // Whether the source can resolve this kind right now (false without a
    // source or without the capability).
    bool is_available() const;

    // These two do not require availability.
    std::vector<AnalysisSignal> signal_list() const;
    std::optional<double> time_origin() const;

    // Per-signal and paired reads: each answers its empty value while the kind
    // cannot be resolved.
    std::optional<SampleRange> resolve(const std::string& channel_id) const;
    // A limit of 0 means "no limit"; a non-zero limit reaches only sources that
    // accept one.
    std::optional<SampleWindow> window(const std::string& channel_id, std::size_t limit = 0) const;
    // The drawn values (through the window when the source has no samples
    // operation); never null, empty when nothing is selected.
    SampleArray samples(const std::string& channel_id) const;
    Fingerprint fingerprint(const std::string& channel_id) const;
    std::optional<TimeBounds> bounds(const std::vector<std::string>& channel_ids) const;
    Fingerprint pair_fingerprint(const std::string& x_channel, const std::string& y_channel) const;
    std::optional<PairedSamples> pair_window(const std::string& x_channel,
                                             const std::string& y_channel) const;

    // Equal when the kinds are equal and the sources are the same object.
    friend bool operator==(const AnalysisScope& a, const AnalysisScope& b) {
        return a.kind_ == b.kind_ && a.source_ == b.source_;
    }

private:
    AnalysisRange kind_ = AnalysisRange::Full;
    std::shared_ptr<AnalysisDataSource> source_;
};

}  // namespace kelvara::analysis
