#pragma once
// A hand-built tree of debugging information entries behind the DwarfReader
// interface, for shapes no compiler emits (loops, dangling references, odd
// forms, missing sizes) and for exact offsets.
#include "core/elf/dwarf_reader.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace kelvara::testing {

class SyntheticDwarf final : public elf::DwarfReader {
public:
    // A compile unit whose header is at `header_offset`; returns its top entry.
    std::uint64_t unit(std::uint64_t header_offset, int version = 5);
    // A child of `parent`; at `offset` when given, else after the last entry of the unit.
    std::uint64_t add(std::uint64_t parent, int tag, std::uint64_t offset = 0);

    void set_udata(std::uint64_t die, unsigned at, std::uint64_t value, unsigned form = DW_FORM_udata);
    void set_sdata(std::uint64_t die, unsigned at, std::int64_t value, unsigned form = DW_FORM_sdata);
    void set_string(std::uint64_t die, unsigned at, std::string text);
    void set_block(std::uint64_t die, unsigned at, std::vector<std::uint8_t> bytes);
    // A reference written in `form`: unit-relative forms store the target
    // offset minus the unit header's offset, others the target offset.
    void set_ref(std::uint64_t die, unsigned at, std::uint64_t target, unsigned form = DW_FORM_ref4);
    // A reference attribute with a raw encoded value.
    void set_raw_ref(std::uint64_t die, unsigned at, std::uint64_t value, unsigned form);

    // Conveniences for common entries.
    std::uint64_t base_type(std::uint64_t parent, const std::string& name, unsigned encoding, std::uint64_t size);
    std::uint64_t wrap(std::uint64_t parent, int tag, std::uint64_t target, const std::string& name = "");
    std::uint64_t member(std::uint64_t parent, const std::string& name, std::uint64_t type, std::uint64_t offset);
    // A variable at a static address (DW_OP_addr).
    std::uint64_t variable(std::uint64_t parent, const std::string& name, std::uint64_t type, std::uint32_t address);

    std::vector<elf::Die> units() const override;
    int unit_version(const elf::Die& die) const override;
    std::uint64_t unit_header_offset(const elf::Die& die) const override;
    int tag(const elf::Die& die) const override;
    std::optional<elf::AttrValue> attribute(const elf::Die& die, unsigned name) const override;
    std::vector<elf::Die> children(const elf::Die& die) const override;
    std::optional<elf::Die> die_at(std::uint64_t offset) const override;

private:
    struct Node {
        int tag = 0;
        std::uint64_t unit_header = 0;
        int version = 5;
        std::map<unsigned, elf::AttrValue> attrs;
        std::vector<std::uint64_t> children;
    };
    Node& node(std::uint64_t offset);

    std::map<std::uint64_t, Node> nodes_;
    std::vector<std::uint64_t> units_;
    std::map<std::uint64_t, std::uint64_t> next_offset_;  // per unit header
    std::deque<std::string> strings_;
    std::deque<std::vector<std::uint8_t>> blocks_;
};

}  // namespace kelvara::testing
