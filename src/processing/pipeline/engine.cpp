// Building the engine, live evaluation and the statefulness query.
#include "processing/pipeline/engine.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "shared/threading/recycling_pool.h"

#include <algorithm>
#include <unordered_set>

namespace kelvara::pipeline {

namespace {

const auto& engine_log() {
    static const auto log = kelvara::log::get_logger("processing.pipeline.engine");
    return log;
}

// Calculated channels ordered so that every calculated input comes before its
// readers: a depth-first walk in registry order, inputs in input order.
std::vector<const Channel*> dependency_order(const ChannelMap& channels) {
    enum class Mark { None, Visiting, Done };
    std::unordered_map<std::string, Mark> marks;
    std::vector<const Channel*> order;
    struct Frame {
        const Channel* ch;
        size_t next = 0;
    };
    for (const auto& [id, root] : channels) {
        if (!root->is_calculated() || marks[id] != Mark::None) continue;
        std::vector<Frame> stack{{root.get()}};
        marks[id] = Mark::Visiting;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < f.ch->calc_inputs.size()) {
                const std::string& in_id = f.ch->calc_inputs[f.next++];
                const ChannelPtr* in = channels.find(in_id);
                if (!in || !(*in)->is_calculated()) continue;
                Mark& m = marks[in_id];
                if (m == Mark::Visiting) {
                    throw CalcCycleError("Calculated variable cycle involving '" + (*in)->qualified_name + "'");
                }
                if (m == Mark::None) {
                    m = Mark::Visiting;
                    stack.push_back({in->get()});
                }
                continue;
            }
            marks[f.ch->id] = Mark::Done;
            order.push_back(f.ch);
            stack.pop_back();
        }
    }
    return order;
}

}  // namespace

CalcEngine::CalcEngine(const ChannelRegistry* registry, const CalcEngine* previous) : registry_(registry) {
    if (registry) build(registry->channel_map(), previous);
}

CalcEngine::CalcEngine(const ChannelMap& channels, const CalcEngine* previous) { build(channels, previous); }

void CalcEngine::build(const ChannelMap& channels, const CalcEngine* previous) {
    channels_ = channels;
    for (const Channel* calc : dependency_order(channels_)) {
        auto identifiers = input_identifiers(*calc, channels_);
        auto constants = constant_inputs(*calc, channels_);
        auto fingerprint = definition_fingerprint(*calc, identifiers, constants);
        CalcEvaluatorPtr ev;
        if (previous) {
            const CalcEvaluatorPtr old = previous->evaluator(calc->id);
            if (old && old->fingerprint() == fingerprint) ev = old;
        }
        if (!ev) {
            try {
                ev = std::make_shared<CalcEvaluator>(*calc, std::move(identifiers), std::move(constants),
                                                     std::move(fingerprint));
            } catch (const std::exception& e) {
                engine_log().error("Failed to compile calc '{}': {}", calc->qualified_name, describe_error_chain(e));
                continue;
            }
        }
        order_.push_back(ev);
        by_id_.insert_or_assign(calc->id, ev);
        pass_[calc->id];
        reach_[calc->id] = 0;
    }
    for (const auto& ev : order_) {
        std::vector<std::optional<std::string>> routes;
        for (const auto& in_id : ev->input_ids()) {
            if (auto it = by_id_.find(in_id); it != by_id_.end()) {
                routes.emplace_back(it->second->name());
            } else if (const ChannelPtr* ch = channels_.find(in_id)) {
                routes.emplace_back((*ch)->qualified_name);
            } else {
                routes.emplace_back(std::nullopt);
            }
        }
        input_routes_.push_back(std::move(routes));
    }
    // How many margin-widened reads separate each evaluator from its furthest
    // reader; readers come later in evaluation order.
    for (auto r = order_.rbegin(); r != order_.rend(); ++r) {
        const auto& ev = **r;
        for (size_t i = 0; i < ev.input_ids().size(); ++i) {
            auto it = reach_.find(ev.input_ids()[i]);
            if (it == reach_.end()) continue;
            const int step = ev.grid_input() == i ? 0 : 1;
            it->second = std::max(it->second, reach_[ev.channel_id()] + step);
        }
    }
    for (const auto& [id, ch] : channels_) {
        if (ch->is_constant()) constants_.emplace_back(ch->qualified_name, ch->constant_value);
    }
}

std::vector<std::string> CalcEngine::evaluation_order() const {
    std::vector<std::string> ids;
    for (const auto& ev : order_) ids.push_back(ev->channel_id());
    return ids;
}

CalcEvaluatorPtr CalcEngine::evaluator(const std::string& channel_id) const {
    auto it = by_id_.find(channel_id);
    return it == by_id_.end() ? nullptr : it->second;
}

std::vector<NamedSeries> CalcEngine::evaluate_live(const LiveInputs& available) {
    std::vector<NamedSeries> produced;
    evaluate_live(available, produced);
    return produced;
}

void CalcEngine::evaluate_live(const LiveInputs& available, std::vector<NamedSeries>& produced) {
    using ArrayPool = RecyclingPool<std::vector<double>>;
    ArrayPool& pool = ArrayPool::instance();
    // Entries are overwritten in place; what this chunk did not fill is
    // dropped on every way out.
    size_t count = 0;
    const auto publish = [&](const std::string& name, const SharedArray<double>& t, const SharedArray<double>& v) {
        if (count < produced.size()) {
            NamedSeries& s = produced[count];
            s.name = name;
            s.t = t;
            s.v = v;
        } else {
            produced.push_back(NamedSeries{name, t, v});
        }
        ++count;
    };
    struct Trim {
        std::vector<NamedSeries>& produced;
        const size_t& count;
        ~Trim() { produced.erase(produced.begin() + static_cast<std::ptrdiff_t>(count), produced.end()); }
    } trim{produced, count};
    // The series of this chunk by routing name. The table is kept from chunk
    // to chunk (the same names come every time, so filling it allocates
    // nothing); an entry counts only when it was set for this chunk.
    ++live_chunk_;
    // An input of the chunk is read where it lies; a series made here is
    // held by its entry.
    const auto entry = [this](const std::string& name) -> LiveEntry& {
        auto it = live_pool_.find(name);
        if (it == live_pool_.end()) it = live_pool_.emplace(name, LiveEntry{}).first;
        it->second.chunk = live_chunk_;
        return it->second;
    };
    const auto set = [&](const std::string& name, const Series& series) { entry(name).series = &series; };
    const auto keep = [&](const std::string& name, Series series) -> const Series& {
        LiveEntry& e = entry(name);
        e.own = std::move(series);
        e.series = &e.own;
        return e.own;
    };
    const auto get = [this](const std::string& name) -> const Series* {
        const auto it = live_pool_.find(name);
        return it == live_pool_.end() || it->second.chunk != live_chunk_ ? nullptr : it->second.series;
    };
    // The chunk's arrays are let go on every way out, the table's room kept.
    struct Release {
        std::unordered_map<std::string, LiveEntry>& pool;
        ~Release() {
            for (auto& [name, e] : pool) {
                e.series = nullptr;
                if (e.own.t || e.own.v) e.own = Series{};
            }
        }
    } release{live_pool_};

    // The chunk's samples are asked from memory all at once, up front,
    // rather than one array at a time as the stages come to them.
    const auto prefetch = [](const SharedArray<double>& array) {
        if (!array) return;
        const auto* bytes = reinterpret_cast<const char*>(array->data());
        const auto* end = reinterpret_cast<const char*>(array->data() + array->size());
        for (; bytes < end; bytes += 64) __builtin_prefetch(bytes);
    };
    const SharedArray<double>* grid = nullptr;
    for (const auto& [name, series] : available) {
        set(name, series);
        prefetch(series.t);
        prefetch(series.v);
        if (!grid && series.t && !series.t->empty()) grid = &series.t;
    }
    if (grid) {
        for (const auto& [name, value] : constants_) {
            auto lease = pool.take();
            lease->assign((*grid)->size(), value);
            const Series& made = keep(name, Series{*grid, ArrayPool::share(std::move(lease))});
            publish(name, made.t, made.v);
        }
    }

    std::vector<const Series*>& inputs = live_inputs_;
    std::vector<std::span<const double>>& values = live_values_;
    for (size_t k = 0; k < order_.size(); ++k) {
        CalcEvaluator& ev = *order_[k];
        const auto& routes = input_routes_[k];
        inputs.clear();
        bool missing = false;
        for (const auto& route : routes) {
            const Series* found = route ? get(*route) : nullptr;
            if (found == nullptr) {
                missing = true;
                break;
            }
            inputs.push_back(found);
        }
        if (missing || !ev.grid_input() || inputs.empty()) continue;
        const SharedArray<double> t = inputs.front()->t;
        if (!t) continue;
        values.clear();
        for (const Series* in : inputs) {
            if (!in->v || in->v->size() != t->size()) break;
            values.emplace_back(*in->v);
        }
        if (values.size() != inputs.size()) continue;

        // A fresh array from the pool: one handed out before may still be
        // held by its readers, and is never written again.
        auto out = pool.take();
        size_t dropped = 0;
        try {
            dropped = ev.run_into(*t, values, *out);
        } catch (const std::exception& e) {
            engine_log().error("Calc '{}' live eval failed: {}", ev.name(), describe_error_chain(e));
            continue;
        }
        // Unchanged timestamps are shared rather than copied.
        SharedArray<double> out_t = t;
        if (dropped > 0) {
            auto kept = pool.take();
            kept->assign(t->begin() + static_cast<std::ptrdiff_t>(std::min(dropped, t->size())), t->end());
            out_t = ArrayPool::share(std::move(kept));
        }
        const Series& result = keep(ev.name(), Series{std::move(out_t), ArrayPool::share(std::move(out))});
        if (result.size() > 0) publish(ev.name(), result.t, result.v);
    }
}

bool CalcEngine::is_stateful(const std::string& channel_id) const {
    // A walk over the calculated inputs, each visited once (shared inputs
    // would otherwise be walked once per path).
    std::unordered_set<std::string> seen{channel_id};
    std::vector<std::string> todo{channel_id};
    while (!todo.empty()) {
        const auto ev = evaluator(todo.back());
        todo.pop_back();
        if (!ev) continue;
        if (ev->stateful()) return true;
        for (const auto& in_id : ev->input_ids()) {
            if (seen.insert(in_id).second) todo.push_back(in_id);
        }
    }
    return false;
}

}  // namespace kelvara::pipeline
