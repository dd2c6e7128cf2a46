// Which variables nothing can supply: the base rules per kind (the ELF rule
// live, the capture rule in review), propagation through calculated
// variables, unknown ids and circular definitions.
#include "core/variables/availability.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelvara {
namespace {

ChannelPtr acquired(const std::string& id, bool with_source = true) {
    Channel c;
    c.id = id;
    c.qualified_name = "fw/" + id;
    if (with_source) {
        ElfSymbol symbol;
        symbol.qualified_name = c.qualified_name;
        symbol.address = 0x20000000;
        symbol.size_bytes = 4;
        symbol.type = SymbolType::UINT32;
        c.source = ChannelSource(symbol);
    }
    return std::make_shared<const Channel>(std::move(c));
}

ChannelPtr calc(const std::string& id, std::vector<std::string> inputs) {
    Channel c;
    c.id = id;
    c.kind = std::string(KIND_CALCULATED);
    c.qualified_name = "calc:" + id;
    c.calc_inputs = std::move(inputs);
    return std::make_shared<const Channel>(std::move(c));
}

ChannelPtr constant(const std::string& id) {
    Channel c;
    c.id = id;
    c.kind = std::string(KIND_CONSTANT);
    c.qualified_name = "const:" + id;
    return std::make_shared<const Channel>(std::move(c));
}

ChannelMap map_of(const std::vector<ChannelPtr>& channels) {
    ChannelMap map;
    for (const ChannelPtr& c : channels) map.insert_or_assign(c->id, c);
    return map;
}

TEST(Availability, LiveRuleFollowsTheElfThroughCalculatedVariables) {
    // gone: no source; c1 reads gone; c2 reads c1; c3 reads ok and k; c4
    // reads a deleted input; c5 is broken itself; c6 reads c5.
    const ChannelMap channels = map_of({acquired("ok"), acquired("gone", false), constant("k"),
                                        calc("c1", {"gone"}), calc("c2", {"c1", "k"}), calc("c3", {"ok", "k"}),
                                        calc("c4", {"deleted"}), calc("c5", {"ok"}), calc("c6", {"c5"})});
    const std::set<std::string> problems{"c5", "stray_member"};
    EXPECT_EQ(resolve_unavailable(problems, &channels),
              (std::set<std::string>{"gone", "c1", "c2", "c4", "c5", "c6", "stray_member"}));
}

TEST(Availability, ReviewRuleAsksTheCaptureNotTheElf) {
    const ChannelMap channels = map_of({acquired("recorded", false), acquired("unrecorded", true), constant("k"),
                                        calc("sum", {"recorded", "k"}), calc("diff", {"unrecorded"})});
    const RecordedNameCheck capture = [](const std::string& name) { return name == "fw/recorded"; };
    EXPECT_EQ(resolve_unavailable({}, &channels, capture), (std::set<std::string>{"unrecorded", "diff"}));
    // Live, the same registry is judged by its sources.
    EXPECT_EQ(resolve_unavailable({}, &channels), (std::set<std::string>{"recorded", "sum"}));
}

TEST(Availability, WithoutARegistryTheProblemsAreTheAnswer) {
    EXPECT_EQ(resolve_unavailable({"a", "b"}, nullptr), (std::set<std::string>{"a", "b"}));
}

TEST(Availability, CircularDefinitionsEndAndLongChainsDoNotRecurse) {
    // a and b read each other: the report already names them as problems.
    const ChannelMap cycle = map_of({calc("a", {"b"}), calc("b", {"a"}), calc("top", {"a"}), acquired("x")});
    EXPECT_EQ(resolve_unavailable({"a", "b"}, &cycle), (std::set<std::string>{"a", "b", "top"}));
    // Not yet reported as problems, the walk still ends, and meeting the
    // start again on its own path counts as available.
    EXPECT_EQ(resolve_unavailable({}, &cycle), (std::set<std::string>{}));

    std::vector<ChannelPtr> chain{acquired("root", false)};
    for (int i = 0; i < 100000; ++i) {
        chain.push_back(calc("n" + std::to_string(i), {i == 0 ? "root" : "n" + std::to_string(i - 1)}));
    }
    const ChannelMap long_chain = map_of(chain);
    EXPECT_EQ(resolve_unavailable({}, &long_chain).size(), chain.size());
}

}  // namespace
}  // namespace kelvara
