#include "core/packs/pack_descriptions.h"

#include <QString>
#include <QXmlStreamReader>

#include <charconv>
#include <memory>

namespace kelvara::packs {
namespace {

// Deeper nesting than any description uses is refused.
constexpr int MAX_DEPTH = 32;

struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<Node>> children;
    std::string text;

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

std::unique_ptr<Node> read_tree(const std::string& xml, const char* what) {
    QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size())));
    auto root = std::make_unique<Node>();
    std::vector<Node*> stack{root.get()};
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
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
        } else if (token == QXmlStreamReader::Characters && stack.size() > 1) {
            stack.back()->text += reader.text().toString().trimmed().toStdString();
        }
    }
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

// A level's own memory and algorithm entries added to what it inherits; a
// memory of the same name replaces the inherited one.
Properties with_level(Properties props, const Node& level) {
    for (const auto& c : level.children) {
        if (c->name == "memory") {
            PackMemory m;
            m.name = c->attribute("name");
            if (m.name.empty()) m.name = c->attribute("id");
            m.access = c->attribute("access");
            const auto start = parse_pack_number(c->attribute("start"));
            const auto size = parse_pack_number(c->attribute("size"));
            if (!start || !size) continue;
            m.start = *start;
            m.size = *size;
            m.is_default = truthy(c->attribute("default"));
            m.startup = truthy(c->attribute("startup"));
            std::erase_if(props.memories, [&](const PackMemory& old) { return !m.name.empty() && old.name == m.name; });
            props.memories.push_back(std::move(m));
        } else if (c->name == "algorithm") {
            PackAlgorithm a;
            a.file = c->attribute("name");
            const auto start = parse_pack_number(c->attribute("start"));
            const auto size = parse_pack_number(c->attribute("size"));
            if (a.file.empty() || !start || !size) continue;
            a.start = *start;
            a.size = *size;
            a.ram_start = parse_pack_number(c->attribute("RAMstart"));
            a.ram_size = parse_pack_number(c->attribute("RAMsize"));
            a.is_default = truthy(c->attribute("default"));
            std::erase_if(props.algorithms, [&](const PackAlgorithm& old) { return old.file == a.file; });
            props.algorithms.push_back(std::move(a));
        }
    }
    return props;
}

void walk(const Node& node, const Properties& inherited, const FromPack& from,
          std::vector<std::pair<std::string, PackDevice>>& out) {
    const Properties props = with_level(inherited, node);
    std::string name;
    if (node.name == "device") name = node.attribute("Dname");
    if (node.name == "variant") name = node.attribute("Dvariant");
    if (!name.empty()) out.emplace_back(name, PackDevice{from, props.memories, props.algorithms});
    for (const auto& c : node.children) {
        if (c->name == "family" || c->name == "subFamily" || c->name == "device" || c->name == "variant") {
            walk(*c, props, from, out);
        }
    }
}

}  // namespace

std::optional<std::uint32_t> parse_pack_number(const std::string& text) {
    std::string_view s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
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
        for (const auto& c : devices->children) {
            if (c->name == "family") walk(*c, {}, from, out);
        }
    }
    return out;
}

void PackIndex::add(std::string name, PackDevice device) {
    if (const auto it = by_name_.find(name); it != by_name_.end()) {
        devices_[it->second].second = std::move(device);
        return;
    }
    by_name_.emplace(name, devices_.size());
    devices_.emplace_back(std::move(name), std::move(device));
}

const PackDevice* PackIndex::find(const std::string& name) const {
    const auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &devices_[it->second].second;
}

}  // namespace kelvara::packs
