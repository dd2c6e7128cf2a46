/*
 * Derives what a symbol's row shows and where it hangs in the tree. The label functions format
 * address, type and size, with a separate numeric key so that sizes sort by value. node_chain()
 * splits a qualified name into the nodes from the top level down to the symbol, using the array
 * counts to insert range groups into long arrays.
 */
#include "ui/panels/variables/symbol_labels.h"

namespace kelvara::ui {

// Pads to eight digits, so 0x1f40 reads "0x00001F40"; longer addresses keep all their digits. The
// prefix is added after upper-casing and keeps its small x.
QString address_text(std::uint64_t address) {
    return QStringLiteral("0x") +
           QString::number(static_cast<qulonglong>(address), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString type_label(const ElfSymbol& symbol) {
    QString text = QString::fromUtf8(symbol_type_name(symbol.type));
    if (symbol.bitfield) {
        // Both ends are inclusive: offset 3 and width 2 give "[3:4]".
        const int first = symbol.bitfield->bit_offset();
        text += QStringLiteral(" [%1:%2]").arg(first).arg(first + symbol.bitfield->bit_width() - 1);
    }
    return text;
}

QString size_label(const ElfSymbol& symbol) {
    if (symbol.bitfield) return QStringLiteral("%1/8").arg(symbol.bitfield->bit_width());
    return QString::number(symbol.size_bytes);
}

double size_sort_key(const ElfSymbol& symbol) {
    // A fraction of a byte, so a 3-bit field sorts as 0.375, below a one-byte symbol.
    if (symbol.bitfield) return symbol.bitfield->bit_width() / 8.0;
    return static_cast<double>(symbol.size_bytes);
}

namespace {

// The decimal integer a subscript's inner text spells, or absent.
std::optional<std::int64_t> subscript_index(QStringView inner) {
    // Eighteen digits always fit into 64 bits, so the sum below cannot overflow.
    if (inner.isEmpty() || inner.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (QChar c : inner) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

}  // namespace

std::vector<NodeEntry> node_chain(const QString& qualified_name, const QHash<QString, std::int64_t>& array_counts) {
    std::vector<NodeEntry> chain;
    // Grows along the name and is the full path of the latest node, which makes it both the node's
    // key and the lookup key for array counts.
    QString key;
    const QStringView name(qualified_name);
    for (QStringView segment : name.split(QLatin1Char('.'))) {
        const qsizetype bracket = segment.indexOf(QLatin1Char('['));
        const QStringView base = bracket < 0 ? segment : segment.left(bracket);
        if (!base.isEmpty()) {
            key = key.isEmpty() ? base.toString() : key + QLatin1Char('.') + base.toString();
            chain.push_back({key, base.toString(), std::nullopt});
        }
        qsizetype pos = bracket;
        while (pos >= 0 && pos < segment.size()) {
            const qsizetype close = segment.indexOf(QLatin1Char(']'), pos + 1);
            if (close < 0) break;
            const QStringView subscript = segment.mid(pos, close - pos + 1);
            const auto index = subscript_index(subscript.mid(1, subscript.size() - 2));
            const auto count = array_counts.constFind(key);
            if (index && count != array_counts.constEnd() && *count > ARRAY_SUBGROUP) {
                // With a group size of 100, index 130 of 150 elements gives lo 100 and hi 149, as
                // the last group ends with the array.
                const std::int64_t lo = (*index / ARRAY_SUBGROUP) * ARRAY_SUBGROUP;
                const std::int64_t hi = std::min(lo + ARRAY_SUBGROUP - 1, *count - 1);
                const QString range = QStringLiteral("[%1-%2]").arg(lo).arg(hi);
                chain.push_back({key + range, range, static_cast<double>(lo)});
            }
            // The range is left out of the running key, so an element's key is the same with or
            // without a group above it. A further subscript then looks up its count under this
            // element's key.
            key.append(subscript);
            chain.push_back({key, subscript.toString(), std::nullopt});
            pos = segment.indexOf(QLatin1Char('['), close + 1);
        }
    }
    return chain;
}

}  // namespace kelvara::ui
