/*
 * Builds small channel registries and recorded series so that an engine test can state its setup
 * in a few lines. A test registers channels through EngineRegistry, gives the engine a pointer to
 * its `reg`, and passes data in either as live chunks or through a provider taken from Recording.
 * The providers refer back to the Recording they came from, so it has to outlive them. Ids double
 * as names throughout, which lets tests use one string for a channel, its inputs and its recorded
 * series.
 */
#pragma once
// A small registry of acquired, constant and calculated variables for engine
// tests, and helpers to feed recorded series to the engine.
#include "core/registry_fixtures.h"
#include "core/variables/channel_registry.h"
#include "processing/pipeline/engine.h"

#include <map>
#include <string>
#include <vector>

namespace kelvara::testing {

// Leaves the "vars" parameter out altogether when no names are given, so that the engine derives
// the identifiers from the inputs.
inline ProcessorConfig expr_stage(const std::string& text, std::vector<std::string> vars = {}) {
    ProcessorConfig c{"expression", {}};
    c.params.insert_or_assign("expr", JsonValue(text));
    if (!vars.empty()) {
        JsonValue::Array list;
        for (auto& v : vars) list.emplace_back(v);
        c.params.insert_or_assign("vars", JsonValue(std::move(list)));
    }
    return c;
}

inline ProcessorConfig plain_stage(const std::string& type, JsonValue::Object params = {}) {
    return ProcessorConfig{type, std::move(params)};
}

inline pipeline::Series make_series(std::vector<double> t, std::vector<double> v) {
    return {make_shared_array(std::move(t)), make_shared_array(std::move(v))};
}

// An absent series and an empty one both come back as an empty vector, so a test that must tell
// them apart has to look at the optional itself.
inline std::vector<double> values_of(const std::optional<pipeline::Series>& s) {
    return s ? *s->v : std::vector<double>{};
}
inline std::vector<double> times_of(const std::optional<pipeline::Series>& s) {
    return s ? *s->t : std::vector<double>{};
}

// Registry with acquired channels whose routing name equals their id.
class EngineRegistry {
public:
    ChannelRegistry reg{0};

    // The counter moves the last argument on by 4 for each channel, so no two acquired channels of
    // one registry get the same one: 0x20000000, then 0x20000004.
    void acquired(const std::string& id) { restore_channel(reg, id, id, 0x20000000 + 4 * next_++); }
    void constant(const std::string& id, double value) { reg.add_constant_channel(id, value, id); }
    void calc(const std::string& id, std::vector<std::string> inputs, std::vector<ProcessorConfig> stages) {
        CalcChannelSpec spec;
        spec.name = id;
        spec.inputs = std::move(inputs);
        spec.stages = std::move(stages);
        spec.channel_id = id;
        reg.add_calc_channel(spec);
    }
    // Sets only the stages in the edit and leaves its other fields as they are by default.
    void edit_stages(const std::string& id, std::vector<ProcessorConfig> stages) {
        CalcChannelEdit e;
        e.stages = std::move(stages);
        reg.update_calc_channel(id, e);
    }

private:
    int next_ = 0;
};

// Recorded series of acquired channels, by id; answers windows by time.
struct Recording {
    std::map<std::string, pipeline::Series> series;

    // The window is half open, lo <= t < hi, so adjoining windows share no sample: with times 0,
    // 1, 2 the window [1, 2) holds only 1. A NaN time fails both comparisons and is kept. With a
    // bound set, a window without samples is absent.
    pipeline::WindowProvider window() const {
        return [this](const Channel& ch, std::optional<double> lo, std::optional<double> hi)
                   -> std::optional<pipeline::Series> {
            auto it = series.find(ch.id);
            if (it == series.end()) return std::nullopt;
            // Without bounds the stored series is returned as it is, even when it has no samples.
            if (!lo && !hi) return it->second;
            std::vector<double> t, v;
            for (size_t i = 0; i < it->second.size(); ++i) {
                const double ti = (*it->second.t)[i];
                if ((lo && ti < *lo) || (hi && ti >= *hi)) continue;
                t.push_back(ti);
                v.push_back((*it->second.v)[i]);
            }
            if (t.empty()) return std::nullopt;
            return make_series(std::move(t), std::move(v));
        };
    }
    pipeline::InputProvider whole() const {
        return [this](const Channel& ch) -> std::optional<pipeline::Series> {
            auto it = series.find(ch.id);
            if (it == series.end()) return std::nullopt;
            return it->second;
        };
    }
};

}  // namespace kelvara::testing
