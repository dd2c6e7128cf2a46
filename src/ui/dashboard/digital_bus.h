#pragma once
// Which members of one Digital Plot form a bus: small sibling fields of one
// struct or union, shown under one foldable header row. For a struct made
// only of bit fields on consecutive bytes it also tells where each member's
// bits sit in one combined number. Computed afresh from the member list and
// the registry whenever the membership changes; never stored.
#include "core/elf/parser.h"
#include "core/variables/calc_graph.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::ui {

// A member groups only when it carries fewer bits than this.
inline constexpr std::int64_t GROUP_MAX_BITS = 8;

inline constexpr std::string_view BUS_KIND_STRUCT = "struct";
inline constexpr std::string_view BUS_KIND_UNION = "union";

// One bus of a Digital Plot.
struct DigitalBusGroup {
    // The members' qualified name without its last dotted segment.
    std::string parent_name;
    // The last dotted segment of parent_name.
    std::string label;
    // "struct" or "union".
    std::string kind;
    // The bus members on the instrument, in instrument order.
    std::vector<std::string> member_ids;
    // (global bit offset, bit width) per member, in member_ids order, when the
    // members combine into one number; absent otherwise.
    std::optional<std::vector<std::pair<int, int>>> member_bits;

    friend bool operator==(const DigitalBusGroup&, const DigitalBusGroup&) = default;
};

// One member's share of its bus's combined value: the member's value cut to
// its `width` low bits (a negative value of a signed field as its two's
// complement, so a 2-bit field holding -1 gives the bits 11) times 2 to the
// power of `offset`. A value that is not finite stays so. Exact for widths up
// to 53 bits (a bus member carries fewer than 8).
double bus_member_share(double value, int offset, int width);

// Bits a channel carries: its bit field's width, else its symbol's size in
// bits; absent for a channel without a source (calculated, constant).
std::optional<std::int64_t> channel_bit_width(const Channel& channel);

// The buses among `member_ids` (instrument order), ordered by the first
// appearance of their parent. Ids the channels do not hold are skipped.
std::vector<DigitalBusGroup> compute_bus_groups(const ChannelMap& channels, const elf::SymbolMap& symbols,
                                                const std::vector<std::string>& member_ids);
std::vector<DigitalBusGroup> compute_bus_groups(const ChannelRegistry& registry,
                                                const std::vector<std::string>& member_ids);

}  // namespace kelvara::ui
