/*
 * Finds the variables that cannot get samples and spreads that state to the calculated variables
 * that read them. in_base_set decides what a channel is on its own account, and a depth-first walk
 * over calculated inputs does the rest. The walk keeps one mark per channel, shared by all
 * starting points, so work done for one variable is reused for the next.
 */
#include "core/variables/availability.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvara {
namespace {

// Judges a channel without looking at its inputs. When a recorded check is given it replaces the
// source test: an acquired channel with a source but no recording is in the set, and one without a
// source but with a recording is not.
bool in_base_set(const Channel& channel, const std::set<std::string>& problems, const RecordedNameCheck& recorded) {
    if (channel.is_constant()) return false;
    if (channel.is_calculated()) return problems.count(channel.id) > 0;
    if (recorded) return !recorded(channel.qualified_name);
    return !channel.source.has_value();
}

}  // namespace

std::set<std::string> resolve_unavailable(const std::set<std::string>& problems, const ChannelMap* channels,
                                          const RecordedNameCheck& recorded) {
    if (!channels) return problems;
    std::set<std::string> result;
    for (const std::string& id : problems) {
        if (!channels->contains(id)) result.insert(id);
    }

    // Each channel's answer once; calculated inputs are walked depth first
    // with an explicit stack, so long chains cannot exhaust the call stack.
    enum class Mark { Visiting, Available, Unavailable };
    std::unordered_map<std::string, Mark> marks;
    auto answer_of = [&](const std::string& root) -> bool {
        struct Frame {
            const Channel* channel;
            std::size_t next_input = 0;
            bool unavailable = false;
        };
        std::vector<Frame> stack;
        // Settles constants, acquired channels and base-set members at once, since their inputs do
        // not matter. Only a calculated channel not yet marked gets a frame.
        auto enter = [&](const std::string& id, bool& known_unavailable) -> bool {
            // True when a frame was pushed; otherwise known_unavailable holds the answer.
            const ChannelPtr* ptr = channels->find(id);
            if (!ptr) {
                known_unavailable = true;
                return false;
            }
            if (const auto it = marks.find(id); it != marks.end()) {
                known_unavailable = it->second == Mark::Unavailable;  // Visiting: on the path, counts as available
                return false;
            }
            const Channel& channel = **ptr;
            if (in_base_set(channel, problems, recorded) || !channel.is_calculated()) {
                const bool bad = in_base_set(channel, problems, recorded);
                marks[id] = bad ? Mark::Unavailable : Mark::Available;
                known_unavailable = bad;
                return false;
            }
            marks[id] = Mark::Visiting;
            stack.push_back(Frame{&channel});
            return true;
        };
        bool root_answer = false;
        if (!enter(root, root_answer)) return root_answer;
        while (!stack.empty()) {
            Frame& top = stack.back();
            // One unavailable input decides the answer, so the remaining inputs are skipped. They
            // stay unmarked unless reached another way, and the outer loop over the registry
            // settles them.
            if (top.unavailable || top.next_input == top.channel->calc_inputs.size()) {
                const bool bad = top.unavailable;
                marks[top.channel->id] = bad ? Mark::Unavailable : Mark::Available;
                stack.pop_back();
                if (stack.empty()) return bad;
                // Passes the finished channel's answer to the channel that reads it, which is now
                // on top of the stack.
                stack.back().unavailable = stack.back().unavailable || bad;
                continue;
            }
            const std::string& input = top.channel->calc_inputs[top.next_input++];
            bool input_bad = false;
            // enter may push a frame and so invalidate the reference top, which is why the stack
            // is asked again. The input reference points into the channel, not the stack, and
            // stays valid.
            if (!enter(input, input_bad) && input_bad) stack.back().unavailable = true;
        }
        return false;
    };
    for (const auto& [id, channel] : *channels) {
        if (answer_of(id)) result.insert(id);
    }
    return result;
}

}  // namespace kelvara
