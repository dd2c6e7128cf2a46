/*
 * Answers questions about the graph formed by calculated channels and their inputs: whether it has
 * a cycle, whether each calculated channel can be evaluated, who uses a channel, and which
 * channels nothing uses. Cycle tests first turn ids into indices and then search the index graph.
 * StatusWalker follows inputs by id and keeps its answers, so calc_statuses shares one walker over
 * the whole registry. The walks use explicit stacks or work lists, not recursion.
 */
#include "core/variables/calc_graph.h"

#include <fmt/format.h>

#include <unordered_map>
#include <utility>

namespace kelvara::calc_graph {
namespace {

// Null for an id the registry does not hold; callers that dereference the result directly must
// already know that the id exists.
const Channel* find_channel(const ChannelMap& channels, const std::string& id) {
    const ChannelPtr* ch = channels.find(id);
    return ch ? ch->get() : nullptr;
}

bool is_calc(const ChannelMap& channels, const std::string& id) {
    const Channel* ch = find_channel(channels, id);
    return ch && ch->is_calculated();
}

// Depth-first search for a cycle over nodes given by index, with explicit
// stack frames so a long chain cannot exhaust the call stack.
bool graph_has_cycle(const std::vector<std::vector<std::size_t>>& edges) {
    // kNew is unvisited, kOpen is on the current path, and kDone is fully explored without finding
    // a cycle. Keeping kOpen and kDone apart stops two paths to the same node from being mistaken
    // for a cycle.
    enum : unsigned char { kNew, kOpen, kDone };
    std::vector<unsigned char> mark(edges.size(), kNew);
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // node, next edge
    for (std::size_t root = 0; root < edges.size(); ++root) {
        if (mark[root] != kNew) continue;
        mark[root] = kOpen;
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next == edges[node].size()) {
                mark[node] = kDone;
                stack.pop_back();
                continue;
            }
            // The edge counter advances before emplace_back below, which can move the stack's
            // storage and invalidate node and next.
            const std::size_t to = edges[node][next++];
            // An edge to an open node closes a loop. With edges 0 to 1 and 1 to 0, node 0 is still
            // open when node 1 points back at it. A node that points at itself is caught the same
            // way.
            if (mark[to] == kOpen) return true;
            if (mark[to] == kNew) {
                mark[to] = kOpen;
                stack.emplace_back(to, 0);
            }
        }
    }
    return false;
}

// Builds the index graph and searches it. Either both pointers are null, which tests the registry
// as it stands, or both are set, and then inputs replaces whatever the channel id currently reads.
bool cycle_with(const ChannelMap& channels, const std::string* id, const std::vector<std::string>* inputs) {
    std::vector<std::string> nodes;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& [cid, ch] : channels) {
        if (ch->is_calculated()) {
            index.emplace(cid, nodes.size());
            nodes.push_back(cid);
        }
    }
    // Adds the node for a channel that is not in the registry yet, or is there but is not
    // calculated, so that proposed inputs can be tested before they are stored.
    if (id && !index.contains(*id)) {
        index.emplace(*id, nodes.size());
        nodes.push_back(*id);
    }
    std::vector<std::vector<std::size_t>> edges(nodes.size());
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const std::vector<std::string>& ins =
            (id && nodes[n] == *id) ? *inputs : find_channel(channels, nodes[n])->calc_inputs;
        for (const std::string& in : ins) {
            auto it = index.find(in);
            // Inputs without a node are skipped: they are unknown or not calculated, and nothing
            // leads on from them, so they cannot be part of a cycle.
            if (it != index.end()) edges[n].push_back(it->second);
        }
    }
    return graph_has_cycle(edges);
}

// Examines calculated channels input by input. A channel's answer never
// depends on the chain that reached it once it is complete (a walk that meets
// a channel still open has found a cycle, and every channel on it is in
// error whichever way it is reached), so each answer is kept and reused.
class StatusWalker {
public:
    // Keeps a reference to the map, which must outlive the walker. The map must also stay
    // unchanged while the walker is in use, because finished answers and the cycle result are
    // cached.
    explicit StatusWalker(const ChannelMap& channels) : channels_(channels) {}

    CalcDiagnosis examine(const std::string& root_id) {
        const Channel* root = find_channel(channels_, root_id);
        if (!root) return CalcDiagnosis::error("Variable not found");
        if (!root->is_calculated()) return CalcDiagnosis::good();
        if (auto it = done_.find(root_id); it != done_.end()) return it->second;

        struct Frame {
            const Channel* ch;
            std::size_t next = 0;
        };
        std::vector<Frame> stack{{root}};
        on_chain_.insert(root_id);
        // Carries the answer of the frame just popped to its parent, which reads it in the next
        // round and clears it.
        std::optional<CalcDiagnosis> child;
        CalcDiagnosis last;
        while (!stack.empty()) {
            Frame& f = stack.back();
            std::optional<CalcDiagnosis> answer;
            if (child) {
                // next was advanced before the descent, so the input that was examined is at next
                // - 1.
                if (!child->ok()) answer = input_error(f.ch->calc_inputs[f.next - 1]);
                child.reset();
            }
            const Channel* descend = nullptr;
            // Inputs are taken in order and the first failure ends the loop, so the order of
            // calc_inputs decides which message a channel with several bad inputs gets.
            while (!answer && !descend && f.next < f.ch->calc_inputs.size()) {
                const std::string& in_id = f.ch->calc_inputs[f.next++];
                const Channel* in = find_channel(channels_, in_id);
                if (!in) {
                    answer = CalcDiagnosis::error("Missing input variable");
                } else if (in->is_calculated()) {
                    // The input is still being examined further down the stack, so this is a
                    // cycle. If A reads B and B reads A, examining A gives B the message that
                    // input A has an error, and A then gets the same about B.
                    if (on_chain_.contains(in_id)) {
                        answer = input_error(in_id);
                    } else if (auto it = done_.find(in_id); it != done_.end()) {
                        if (!it->second.ok()) answer = input_error(in_id);
                    } else {
                        descend = in;
                    }
                } else if (!in->is_constant() && !in->source) {
                    answer = CalcDiagnosis::error(fmt::format("Input '{}' is unavailable", in->display_name()));
                }
            }
            if (descend) {
                on_chain_.insert(descend->id);
                stack.push_back({descend});
                // f must not be used after the push, which may move the frames; the next round
                // takes a new reference to the top.
                continue;
            }
            // Reached without an answer only when every input passed. any_cycle looks at the whole
            // registry, not just this chain.
            if (!answer) answer = any_cycle() ? CalcDiagnosis::error("Circular reference") : CalcDiagnosis::good();
            on_chain_.erase(f.ch->id);
            done_.insert_or_assign(f.ch->id, *answer);
            // Overwritten for each finished frame. The root is at the bottom of the stack and
            // finishes last, so its answer is the one returned.
            last = *answer;
            stack.pop_back();
            child = std::move(answer);
        }
        return last;
    }

private:
    // The input must exist in the registry, since its display name is read without a test. Each
    // call passes an id that was found before.
    CalcDiagnosis input_error(const std::string& in_id) const {
        return CalcDiagnosis::error(fmt::format("Input '{}' has an error", find_channel(channels_, in_id)->display_name()));
    }
    bool any_cycle() {
        // Computed on first need and then kept, so a walker searches the graph for cycles at most
        // once.
        if (!cycle_) cycle_ = cycle_with(channels_, nullptr, nullptr);
        return *cycle_;
    }

    const ChannelMap& channels_;
    std::unordered_map<std::string, CalcDiagnosis> done_;
    std::unordered_set<std::string> on_chain_;
    std::optional<bool> cycle_;
};

}  // namespace

// Tests the whole graph with the proposed inputs in place, so a cycle among other channels also
// gives true. The registry itself is not changed.
bool would_cycle(const ChannelMap& channels, const std::string& id, const std::vector<std::string>& inputs) {
    return cycle_with(channels, &id, &inputs);
}

bool has_cycle(const ChannelMap& channels) { return cycle_with(channels, nullptr, nullptr); }

CalcDiagnosis calc_status(const ChannelMap& channels, const std::string& id) { return StatusWalker(channels).examine(id); }

// One walker serves all channels, so an input shared by many of them is examined once.
OrderedMap<std::string, CalcDiagnosis> calc_statuses(const ChannelMap& channels) {
    StatusWalker walker(channels);
    OrderedMap<std::string, CalcDiagnosis> out;
    for (const auto& [id, ch] : channels) {
        if (ch->is_calculated()) out.insert_or_assign(id, walker.examine(id));
    }
    return out;
}

// Direct users come in registry order. With transitive set, users of users are added in the order
// the work list yields them: if B reads A and C reads B, the users of A are B and C. A channel on
// a cycle can appear among its own users.
std::vector<ChannelPtr> calc_users(const ChannelMap& channels, const std::string& id, bool transitive) {
    // Users of every id, each user once per id, in registry order.
    std::unordered_map<std::string, std::vector<ChannelPtr>> users;
    for (const auto& [cid, ch] : channels) {
        if (!ch->is_calculated()) continue;
        std::unordered_set<std::string> seen;
        for (const std::string& in : ch->calc_inputs) {
            if (seen.insert(in).second) users[in].push_back(ch);
        }
    }
    auto users_of = [&users](const std::string& x) -> const std::vector<ChannelPtr>& {
        // A static empty list lets the lambda return a reference for an id that nobody reads.
        static const std::vector<ChannelPtr> none;
        auto it = users.find(x);
        return it == users.end() ? none : it->second;
    };
    if (!transitive) return users_of(id);

    std::vector<ChannelPtr> work = users_of(id);
    std::vector<ChannelPtr> collected;
    std::unordered_set<std::string> have;
    while (!work.empty()) {
        ChannelPtr ch = std::move(work.back());
        work.pop_back();
        // Skips a channel already collected. This keeps the result free of duplicates and ends the
        // loop when channels read each other.
        if (!have.insert(ch->id).second) continue;
        collected.push_back(ch);
        const auto& more = users_of(ch->id);
        work.insert(work.end(), more.begin(), more.end());
    }
    return collected;
}

// A channel counts as used when it is plotted or feeds a plotted calculated channel. If P is
// plotted and reads X and Q, and Q reads Y, then all four are in use; a calculated Z that only
// reads X is returned as unused.
std::vector<std::string> unused_channel_ids(const ChannelMap& channels,
                                            const std::unordered_set<std::string>& plotted) {
    // Everything a plotted calculated variable reads, over any number of steps.
    std::unordered_set<std::string> used;
    std::vector<std::string> work;
    for (const std::string& id : plotted) {
        if (is_calc(channels, id) && used.insert(id).second) work.push_back(id);
    }
    while (!work.empty()) {
        const std::string id = std::move(work.back());
        work.pop_back();
        for (const std::string& in : find_channel(channels, id)->calc_inputs) {
            // Every input is marked as used, but only calculated ones are queued, as only they
            // have inputs to follow. That also guarantees that the lookup above finds each queued
            // id.
            if (used.insert(in).second && is_calc(channels, in)) work.push_back(in);
        }
    }
    std::vector<std::string> unused;
    for (const auto& [id, ch] : channels) {
        if (!plotted.contains(id) && !used.contains(id)) unused.push_back(id);
    }
    return unused;
}

}  // namespace kelvara::calc_graph
