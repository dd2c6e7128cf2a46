#pragma once
// Schedules spectrograms per signal over an analysis scope, the twin of the
// spectrum engine: the whole selection is read (no limit), and the settings'
// cache key is folded into every fingerprint.
//
// The complex bins are kept only for a signal whose picture shows phase,
// real or imaginary parts (the quantity given to collect); an amplitude
// picture holds the amplitude matrix alone. The quantity's need for them is
// one more fingerprint item, so switching to phase recomputes that signal
// once, and switching back frees the complex matrix.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "processing/analysis/engine_base.h"
#include "processing/analysis/scope.h"
#include "processing/analysis/spectral/spectrogram.h"

namespace kelvara::analysis {

struct SpectrogramJob {
    std::string channel_id;
    Fingerprint fingerprint;
    SpectrogramConfig config;
    SampleArray times;   // private copies: never written again
    SampleArray values;  // as drawn
    bool keep_coefficients = false;

    const std::string& id() const { return channel_id; }
    std::size_t size() const { return values ? values->size() : 0; }
};

Fingerprint key_fingerprint(const SpectrogramCacheKey& key);

class SpectrogramEngine : public EngineBase<SpectrogramJob, SpectrogramPtr> {
public:
    using Compute = std::function<SpectrogramPtr(const SpectrogramJob&)>;

    SpectrogramEngine() : EngineBase(empty_spectrogram()) {}

    Request collect(const std::optional<AnalysisScope>& scope, const std::vector<std::string>& channel_ids,
                    const std::optional<SpectrogramConfig>& config = std::nullopt,
                    std::optional<SpectrumQuantity> quantity = std::nullopt);

    static Results run(const Request& request, const Compute& compute = {});

    const SpectrogramPtr& spectrogram(const std::string& channel_id) const { return cached(channel_id); }
};

}  // namespace kelvara::analysis
