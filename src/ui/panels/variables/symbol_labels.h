#pragma once
// How the variable trees write a symbol's address, type and size, and how a
// qualified name is split into the nodes of a tree (members on ".", every
// subscript its own level, long arrays cut into ranges of 100 elements).
#include "shared/records/channel.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvara::ui {

// Arrays with more elements than this hang their elements under range nodes.
inline constexpr std::int64_t ARRAY_SUBGROUP = 100;

// "0x" and eight upper-case hexadecimal digits.
QString address_text(std::uint64_t address);
// The kind's name; a bit field adds " [first:last]" ("UINT32 [3:5]").
QString type_label(const ElfSymbol& symbol);
// Bytes as a decimal number; a bit field's width over 8 ("3/8").
QString size_label(const ElfSymbol& symbol);
// Bytes; a bit field's width divided by 8.
double size_sort_key(const ElfSymbol& symbol);

struct NodeEntry {
    QString key;    // the cumulative path ("motor.speed", "buf[3]", "buf[100-199]")
    QString label;  // the last segment ("speed", "[3]", "[100-199]")
    std::optional<double> sort_key;  // a range node's low index
};

// The chain of nodes from the root down to the name's own node. `array_counts`
// maps an array's key to its element count; arrays above ARRAY_SUBGROUP get
// range nodes (pass an empty map for none).
std::vector<NodeEntry> node_chain(const QString& qualified_name, const QHash<QString, std::int64_t>& array_counts);

}  // namespace kelvara::ui
