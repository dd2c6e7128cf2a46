/*
 * Converts the pack index between its in-memory form and a JSON file. Reading checks size, syntax
 * and the outermost type strictly and throws IndexReadError, but below that it is lenient:
 * device_of builds each record through small typed getters that turn an absent or mistyped field
 * into an empty value. Writing builds the whole text in memory, then goes through a temporary
 * file. The key names in write_index_file and device_of must stay the same, because a key the
 * reader does not find raises no error and just reads as empty.
 */
#include "core/packs/pack_index_file.h"

#include "shared/json/json_read.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace kelvara::packs {
namespace {

using Value = rapidjson::Value;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Gives an empty string when the object is no object, the key is absent or the value is not a
// string. Passing the length keeps text after an embedded NUL.
std::string text_of(const Value& object, const char* key) {
    if (!object.IsObject()) return {};
    const auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength())
                                                           : std::string();
}

// IsUint accepts only whole numbers from 0 to 4294967295, so -1, 1.5 and "16" all give nullopt. A
// stored 0 is a real value, distinct from an absent one.
std::optional<std::uint32_t> number_of(const Value& object, const char* key) {
    if (!object.IsObject()) return std::nullopt;
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsUint()) return std::nullopt;
    return it->value.GetUint();
}

bool flag_of(const Value& object, const char* key) {
    if (!object.IsObject()) return false;
    const auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

// The pointer leads into the parsed document and is valid only while that document lives and is
// not changed.
const Value* array_of(const Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    const auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
}

// The braced lists below fill the record structs by position, so their order must follow the field
// order in pack_records.h. Swapping two fields of the same type there would still compile and
// would mix up the values.
PackDevice device_of(const Value& record) {
    PackDevice d;
    if (record.IsObject()) {
        if (const auto it = record.FindMember("from_pack"); it != record.MemberEnd()) {
            d.from_pack = {text_of(it->value, "vendor"), text_of(it->value, "pack"), text_of(it->value, "version"),
                           text_of(it->value, "url")};
        }
    }
    if (const Value* memories = array_of(record, "memory")) {
        for (const auto& m : memories->GetArray()) {
            const auto start = number_of(m, "start");
            const auto size = number_of(m, "size");
            // A region without a usable start or size is dropped, since a default of 0 would pass
            // for a real address; the other regions of the device are kept.
            if (!start || !size) continue;
            d.memories.push_back({text_of(m, "name"), text_of(m, "access"), *start, *size, flag_of(m, "default"),
                                  flag_of(m, "startup")});
        }
    }
    if (const Value* algorithms = array_of(record, "algorithms")) {
        for (const auto& a : algorithms->GetArray()) {
            const auto start = number_of(a, "start");
            const auto size = number_of(a, "size");
            if (!start || !size) continue;
            // The RAM fields stay optional: an algorithm without them is kept, with nullopt in
            // their place.
            d.algorithms.push_back({text_of(a, "file"), *start, *size, number_of(a, "ram_start"),
                                    number_of(a, "ram_size"), flag_of(a, "default")});
        }
    }
    return d;
}

void put(Writer& w, const char* key, const std::string& value) {
    w.Key(key);
    w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

}  // namespace

PackIndex read_index_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IndexReadError("the file cannot be opened");
    std::error_code ec;
    // Tested before the text is loaded, so an oversized file costs no memory. If the size cannot
    // be found out, reading goes on and the same limit is handed to the parser below.
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > MAX_INDEX_FILE_BYTES) {
        throw IndexReadError(fmt::format("the file is larger than {} MB", MAX_INDEX_FILE_BYTES / 1000000));
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document doc;
    const JsonParseResult parsed =
        parse_json_document(doc, text, JsonSpecials::Refused, JsonLimits{MAX_INDEX_FILE_BYTES, MAX_JSON_DEPTH});
    if (parsed.IsError()) throw IndexReadError(fmt::format("{} at offset {}", parsed.reason(), parsed.Offset()));
    if (!doc.IsObject()) throw IndexReadError("the index is not a JSON object");
    PackIndex index;
    for (const auto& member : doc.GetObject()) {
        // A member whose value is not an object is still added, as a device with no memories or
        // algorithms.
        index.add(std::string(member.name.GetString(), member.name.GetStringLength()), device_of(member.value));
    }
    return index;
}

void write_index_file(const std::filesystem::path& path, const PackIndex& index) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    // Follows the order of devices(), so the file lists the devices in the order the index holds
    // them.
    for (const auto& [name, d] : index.devices()) {
        w.Key(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
        w.StartObject();
        w.Key("from_pack");
        w.StartObject();
        put(w, "vendor", d.from_pack.vendor);
        put(w, "pack", d.from_pack.pack);
        put(w, "version", d.from_pack.version);
        put(w, "url", d.from_pack.url);
        w.EndObject();
        w.Key("memory");
        w.StartArray();
        for (const auto& m : d.memories) {
            w.StartObject();
            put(w, "name", m.name);
            put(w, "access", m.access);
            w.Key("start");
            w.Uint(m.start);
            w.Key("size");
            w.Uint(m.size);
            w.Key("default");
            w.Bool(m.is_default);
            w.Key("startup");
            w.Bool(m.startup);
            w.EndObject();
        }
        w.EndArray();
        w.Key("algorithms");
        w.StartArray();
        for (const auto& a : d.algorithms) {
            w.StartObject();
            put(w, "file", a.file);
            w.Key("start");
            w.Uint(a.start);
            w.Key("size");
            w.Uint(a.size);
            // Left out when unset, so that reading gives nullopt again; writing 0 would turn "not
            // given" into an address.
            if (a.ram_start) {
                w.Key("ram_start");
                w.Uint(*a.ram_start);
            }
            if (a.ram_size) {
                w.Key("ram_size");
                w.Uint(*a.ram_size);
            }
            w.Key("default");
            w.Bool(a.is_default);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndObject();
    std::error_code ec;
    // The result is not tested: a bare file name has an empty parent and needs no folder, and a
    // folder that could not be made causes the write below to fail.
    std::filesystem::create_directories(path.parent_path(), ec);
    // The temporary file lies in the same folder as the target, so the rename does not have to
    // cross file systems.
    const auto temp = std::filesystem::path(path.string() + ".part");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(buffer.GetString(), static_cast<std::streamsize>(buffer.GetSize()));
        // One test covers a failed open, a failed write and a failed flush, because the stream
        // keeps its error state. The enclosing block closes the file before it is renamed.
        if (!out.flush()) throw Error("The CMSIS pack index could not be written to " + temp.string());
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) throw Error("The CMSIS pack index could not be moved into place at " + path.string() + ": " + ec.message());
}

}  // namespace kelvara::packs
