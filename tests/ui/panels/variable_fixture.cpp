/*
 * Fills a channel registry with acquired, memory, calculated and constant channels under fixed
 * ids, so a test can name a channel without searching for it. The add() helper covers the repeated
 * spec of a four-byte unsigned channel; sample_registry() adds the rest in place and shares
 * ownership with its caller. Later steps refer to earlier channels by id, as when "dir" is hidden
 * and then read as an input.
 */
#include "variable_fixture.h"

#include "core/variables/channel_registry.h"

namespace kelvara::ui::testing {
namespace {

void add(ChannelRegistry& reg, const std::string& id, const std::string& name, std::uint64_t address,
         const std::string& alias = {}) {
    DetachedChannelSpec spec;
    spec.qualified_name = name;
    spec.address = address;
    spec.size_bytes = 4;
    spec.type = SymbolType::UINT32;
    spec.channel_id = id;
    spec.alias = alias;
    reg.add_channel_detached(spec);
}

}  // namespace

std::shared_ptr<ChannelRegistry> sample_registry() {
    auto reg = std::make_shared<ChannelRegistry>(0);
    add(*reg, "rpm", "motor.speed.rpm", 0x20000010);
    add(*reg, "dir", "motor.speed.dir", 0x20000014);
    add(*reg, "third", "buf[3]", 0x20000100, "Third");
    MemoryChannelSpec mem;
    mem.name = "scratch";
    mem.address = 0x40001000;
    mem.channel_id = "mem";
    reg->add_memory_channel(mem);
    reg->set_hidden("dir", true);

    CalcChannelSpec sum;
    sum.name = "motor.speed.total";
    // Inputs are listed by channel id, not by the qualified names given above.
    sum.inputs = {"rpm", "dir"};
    sum.channel_id = "sum";
    ProcessorConfig expr;
    expr.type = "expression";
    expr.params.insert_or_assign("expr", JsonValue(std::string("a + b*2")));
    expr.params.insert_or_assign("vars", JsonValue(JsonValue::Array{JsonValue(std::string("a")),
                                                                    JsonValue(std::string("b"))}));
    sum.stages = {expr};
    reg->add_calc_channel(sum);

    CalcChannelSpec broken;
    broken.name = "RPM [motor]";
    // No channel here has this id, so the input has nothing to resolve to.
    broken.inputs = {"nowhere"};
    broken.channel_id = "broken";
    reg->add_calc_channel(broken);
    reg->add_constant_channel("Gain", 2.5, std::string("gain"));
    return reg;
}

void set_alias(ChannelRegistry& registry, const std::string& id, const std::string& alias) {
    // Just the alias is set; the other fields of the edit keep their defaults.
    ChannelEdit edit;
    edit.alias = alias;
    registry.edit_channel(id, edit);
}

}  // namespace kelvara::ui::testing
