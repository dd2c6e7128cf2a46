/*
 * Turns the XML of a pack index and of pack descriptions into plain records, and keeps devices in
 * an index by name. Both parsers first read the text into a small tree of elements, then pick what
 * they need from it. For a description, a recursive walk goes down from each family, passes memory
 * and algorithm entries on to the levels below, and records a device wherever a device or variant
 * has a name. Input that is malformed or beyond the limits throws PackFormatError, while a single
 * entry with unusable values is just skipped.
 */
#include "core/packs/pack_descriptions.h"

#include <QString>
#include <QXmlStreamReader>

#include <charconv>
#include <memory>
#include <unordered_map>

namespace kelvara::packs {
namespace {

// Deeper nesting than any description uses is refused.
constexpr int MAX_DEPTH = 32;
// The work one description may cost is bounded: the XML tokens read, and the
// memory and algorithm entries that the walk of its devices copies (every
// level passes what it inherits on). The largest vendor descriptions stay
// far below both; a description beyond them is refused, not read for minutes.
constexpr long MAX_TOKENS = 4'000'000;
constexpr long MAX_ENTRY_COPIES = 1'000'000;
// One level, or one device, with more entries than this is not a device.
constexpr std::size_t MAX_ENTRIES_PER_DEVICE = 512;

// An XML element with its attributes and child elements; text between tags is not kept. Children
// are held by pointer so that a node's address stays the same while its parent's list grows, which
// the stack in read_tree depends on.
struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<Node>> children;

    // An absent attribute and an empty one both give an empty string, so callers treat them alike.
    std::string attribute(const char* key) const {
        for (const auto& [k, v] : attributes) {
            if (k == key) return v;
        }
        return {};
    }
    const Node* child(const char* key) const {
        for (const auto& c : children) {
            if (c->name == key) return c.get();
        }
        return nullptr;
    }
};

// Gives a nameless holder whose first child is the document element. The stack holds the path of
// open elements, with the holder at the bottom, so a new element becomes a child of whatever is on
// top.
std::unique_ptr<Node> read_tree(const std::string& xml, const char* what) {
    // The byte array only refers to the caller's string without copying it, so xml has to stay
    // unchanged while the reader is in use.
    QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size())));
    auto root = std::make_unique<Node>();
    std::vector<Node*> stack{root.get()};
    long tokens = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (++tokens > MAX_TOKENS) {
            throw PackFormatError(std::string("The ") + what + " is larger than any pack description (more than " +
                                  std::to_string(MAX_TOKENS) + " XML items)");
        }
        if (token == QXmlStreamReader::DTD) {
            // Entities declared here could expand a small file into a huge one.
            throw PackFormatError(std::string("The ") + what + " declares a document type, which pack descriptions do not");
        }
        if (token == QXmlStreamReader::StartElement) {
            // The holder counts as one stack entry, so 32 nested elements pass and the 33rd is
            // refused. This also bounds the recursion of DeviceWalk::walk and of the tree's
            // destruction.
            if (static_cast<int>(stack.size()) > MAX_DEPTH) {
                throw PackFormatError(std::string("The ") + what + " nests deeper than a pack description does");
            }
            auto node = std::make_unique<Node>();
            node->name = reader.name().toString().toStdString();
            for (const auto& a : reader.attributes()) {
                node->attributes.emplace_back(a.name().toString().toStdString(), a.value().toString().toStdString());
            }
            Node* raw = node.get();
            stack.back()->children.push_back(std::move(node));
            stack.push_back(raw);
        } else if (token == QXmlStreamReader::EndElement) {
            stack.pop_back();
        }
    }
    // The loop also ends when the reader hits an error, so without this check a truncated file
    // would pass as a shorter, complete one.
    if (reader.hasError()) {
        throw PackFormatError(std::string("The ") + what + " is not well-formed XML (line " +
                              std::to_string(reader.lineNumber()) + ": " + reader.errorString().toStdString() + ")");
    }
    if (root->children.empty()) throw PackFormatError(std::string("The ") + what + " is empty");
    return root;
}

bool truthy(const std::string& s) { return s == "1" || s == "true"; }

struct Properties {
    std::vector<PackMemory> memories;
    std::vector<PackAlgorithm> algorithms;
};

// Entries of which a later one replaces an earlier one of the same key (an
// empty key replaces nothing): the replaced entry is dropped and the new one
// goes last. Each entry added costs the same however many there are.
template <typename Entry>
class Replacing {
public:
    explicit Replacing(std::vector<Entry> inherited)
        : entries_(std::move(inherited)), live_(entries_.size(), true), count_(entries_.size()) {}

    // Replaced entries are only marked dead, which keeps the positions in by_key_ valid. With A
    // and B inherited, adding a new A marks position 0 dead, stores the new one at position 2 and
    // leaves the count at 2; take() then gives B, new A.
    void add(Entry entry) {
        if (!indexed_) {
            // Most levels add nothing: the keys are looked at only when one does.
            indexed_ = true;
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                if (!key_of(entries_[i]).empty()) by_key_[key_of(entries_[i])] = i;
            }
        }
        // This refers into entry, so it must not be used once entry has been moved into the list
        // below.
        const std::string& key = key_of(entry);
        if (!key.empty()) {
            const auto [it, fresh] = by_key_.try_emplace(key, entries_.size());
            if (!fresh) {
                live_[it->second] = false;
                --count_;
                it->second = entries_.size();
            }
        }
        entries_.push_back(std::move(entry));
        live_.push_back(true);
        // Only live entries count: at 512, a replacement goes down to 511 and back to 512 and
        // passes, while an entry with a new key makes 513 and throws.
        if (++count_ > MAX_ENTRIES_PER_DEVICE) {
            throw PackFormatError("The pack description gives a device more than " +
                                  std::to_string(MAX_ENTRIES_PER_DEVICE) + " memory or algorithm entries");
        }
    }
    // Moves the entries out, so the object is spent afterwards. When nothing was replaced, the
    // list is handed over whole.
    std::vector<Entry> take() {
        if (count_ == entries_.size()) return std::move(entries_);
        std::vector<Entry> out;
        out.reserve(count_);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (live_[i]) out.push_back(std::move(entries_[i]));
        }
        return out;
    }

private:
    static const std::string& key_of(const PackMemory& m) { return m.name; }
    static const std::string& key_of(const PackAlgorithm& a) { return a.file; }

    std::vector<Entry> entries_;
    std::vector<bool> live_;
    std::size_t count_ = 0;
    bool indexed_ = false;
    std::unordered_map<std::string, std::size_t> by_key_;
};

// A level's own memory and algorithm entries added to what it inherits; a
// memory of the same name replaces the inherited one.
Properties with_level(const Properties& inherited, const Node& level) {
    Replacing<PackMemory> memories(inherited.memories);
    Replacing<PackAlgorithm> algorithms(inherited.algorithms);
    for (const auto& c : level.children) {
        if (c->name == "memory") {
            PackMemory m;
            m.name = c->attribute("name");
            if (m.name.empty()) m.name = c->attribute("id");
            m.access = c->attribute("access");
            const auto start = parse_pack_number(c->attribute("start"));
            const auto size = parse_pack_number(c->attribute("size"));
            // An entry without a usable start or size is skipped before it is added, so it does
            // not displace an inherited memory of the same name.
            if (!start || !size) continue;
            m.start = *start;
            m.size = *size;
            m.is_default = truthy(c->attribute("default"));
            m.startup = truthy(c->attribute("startup"));
            memories.add(std::move(m));
        } else if (c->name == "algorithm") {
            PackAlgorithm a;
            a.file = c->attribute("name");
            const auto start = parse_pack_number(c->attribute("start"));
            const auto size = parse_pack_number(c->attribute("size"));
            if (a.file.empty() || !start || !size) continue;
            a.start = *start;
            a.size = *size;
            // The RAM area is optional: a missing or unreadable value leaves the field absent and
            // the algorithm is still kept.
            a.ram_start = parse_pack_number(c->attribute("RAMstart"));
            a.ram_size = parse_pack_number(c->attribute("RAMsize"));
            a.is_default = truthy(c->attribute("default"));
            algorithms.add(std::move(a));
        }
    }
    return {memories.take(), algorithms.take()};
}

// Walks the family tree, each level inheriting its parent's entries; every
// entry copied is charged to the budget.
class DeviceWalk {
public:
    DeviceWalk(const FromPack& from, std::vector<std::pair<std::string, PackDevice>>& out) : from_(from), out_(out) {}

    // A named device is recorded before its variants, and both end up in the output. A device
    // without a name is not recorded, but its variants still are, with what they inherit through
    // it.
    void walk(const Node& node, const Properties& inherited) {
        const Properties props = with_level(inherited, node);
        // The extra one makes levels without entries cost something too. A named device with 3
        // memories and 2 algorithms costs 6 here and 5 more for its record, 11 in all.
        charge(props.memories.size() + props.algorithms.size() + 1);
        std::string name;
        if (node.name == "device") name = node.attribute("Dname");
        if (node.name == "variant") name = node.attribute("Dvariant");
        if (!name.empty()) {
            charge(props.memories.size() + props.algorithms.size());
            out_.emplace_back(name, PackDevice{from_, props.memories, props.algorithms});
        }
        for (const auto& c : node.children) {
            if (c->name == "family" || c->name == "subFamily" || c->name == "device" || c->name == "variant") {
                walk(*c, props);
            }
        }
    }

private:
    void charge(std::size_t entries) {
        budget_ -= static_cast<long>(entries);
        if (budget_ < 0) {
            throw PackFormatError("The pack description describes more devices and memory than any pack does (over " +
                                  std::to_string(MAX_ENTRY_COPIES) + " entries)");
        }
    }

    // Held by reference, so the pack's identity and the output list must outlive the walk.
    const FromPack& from_;
    std::vector<std::pair<std::string, PackDevice>>& out_;
    long budget_ = MAX_ENTRY_COPIES;
};

}  // namespace

// Reads a whole decimal or 0x-prefixed number, with spaces and tabs around it allowed. "0x1F"
// gives 31 and "010" gives 10, as a leading zero does not mean octal. Empty text, a sign, trailing
// characters or a value above 32 bits, such as "4294967296", give nothing.
std::optional<std::uint32_t> parse_pack_number(const std::string& text) {
    std::string_view s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        // from_chars does not accept the prefix itself, even in base 16.
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::vector<IndexedPack> parse_pack_index(const std::string& xml) {
    const auto root = read_tree(xml, "pack index");
    const Node& index = *root->children.front();
    const Node* pindex = index.child("pindex");
    if (index.name != "index" || !pindex) throw PackFormatError("The pack index lists no packs (no <pindex>)");
    std::vector<IndexedPack> out;
    for (const auto& c : pindex->children) {
        if (c->name != "pdsc") continue;
        IndexedPack p{c->attribute("url"), c->attribute("vendor"), c->attribute("name"), c->attribute("version")};
        // Vendor, name and version are required; an entry without a url is still passed on.
        if (p.vendor.empty() || p.pack.empty() || p.version.empty()) continue;
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<std::pair<std::string, PackDevice>> parse_pack_description(const std::string& xml, const FromPack& from) {
    const auto root = read_tree(xml, "pack description");
    const Node& package = *root->children.front();
    if (package.name != "package") throw PackFormatError("The pack description has no <package>");
    std::vector<std::pair<std::string, PackDevice>> out;
    if (const Node* devices = package.child("devices")) {
        // One walk serves all families, so the budget covers the whole description and not each
        // family separately. A package without devices gives an empty list, not an error.
        DeviceWalk walk(from, out);
        for (const auto& c : devices->children) {
            if (c->name == "family") walk.walk(*c, {});
        }
    }
    return out;
}

// A name already present keeps its position and only its record is replaced, so the last one added
// wins.
void PackIndex::add(std::string name, PackDevice device) {
    if (const auto it = by_name_.find(name); it != by_name_.end()) {
        devices_[it->second].second = std::move(device);
        return;
    }
    // The name is copied here and the position taken before the next line moves the name and grows
    // the list.
    by_name_.emplace(name, devices_.size());
    devices_.emplace_back(std::move(name), std::move(device));
}

// Gives a pointer to the index's own record, or null for an unknown name. A later add of the same
// name overwrites what it points to.
const PackDevice* PackIndex::find(const std::string& name) const {
    const auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &devices_[it->second].second;
}

}  // namespace kelvara::packs
