#pragma once
// A small folder of CMSIS packs as a pack server publishes them: the pack
// index (index.pidx), each pack's description ({vendor}.{pack}.pdsc) and the
// pack archives ({vendor}.{pack}.{version}.pack, ZIP files holding the
// description and any further files). Header-only; libzip writes the archives.
// Reading a pack or file back: file_contents.h, included here.
#include "support/file_contents.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::testing {

struct MirrorPack {
    std::string vendor;
    std::string pack;
    std::string version;
    std::vector<std::string> devices;  // device names, each a <device> of one family
    // Extra files inside the archive: (path, bytes).
    std::vector<std::pair<std::string, std::string>> files;
    // The family's flash algorithm entry, if any (attributes of <algorithm>).
    std::string algorithm_xml;
    std::string memory_xml;
};

inline std::string pack_description_xml(const MirrorPack& p, const std::string& url) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package schemaVersion=\"1.4\">\n  <vendor>" +
                      p.vendor + "</vendor>\n  <name>" + p.pack + "</name>\n  <url>" + url +
                      "</url>\n  <releases><release version=\"" + p.version +
                      "\">release</release></releases>\n  <devices>\n    <family Dfamily=\"" + p.pack +
                      "\" Dvendor=\"Test:1\">\n" + p.memory_xml + p.algorithm_xml;
    for (const auto& d : p.devices) xml += "      <device Dname=\"" + d + "\"/>\n";
    xml += "    </family>\n  </devices>\n</package>\n";
    return xml;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A ZIP archive of (name, bytes) entries.
inline void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::filesystem::remove(path);
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) throw std::runtime_error("cannot create " + path.string());
    for (const auto& [name, bytes] : entries) {
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("cannot add " + name);
        }
    }
    if (zip_close(z) != 0) throw std::runtime_error("cannot write " + path.string());
}

// Writes the packs into folder; `url` is the folder's address as the index
// and descriptions name it (empty: entries without an address).
inline void write_pack_mirror(const std::filesystem::path& folder, const std::vector<MirrorPack>& packs,
                              const std::string& url = {}) {
    std::filesystem::create_directories(folder);
    std::string pidx = "<?xml version=\"1.0\"?>\n<index schemaVersion=\"1.1.0\">\n  <vendor>Test</vendor>\n  <pindex>\n";
    for (const auto& p : packs) {
        pidx += "    <pdsc url=\"" + url + "\" vendor=\"" + p.vendor + "\" name=\"" + p.pack + "\" version=\"" +
                p.version + "\"/>\n";
        const std::string description = pack_description_xml(p, url);
        write_file(folder / (p.vendor + "." + p.pack + ".pdsc"), description);
        auto entries = p.files;
        entries.emplace_back(p.vendor + "." + p.pack + ".pdsc", description);
        write_zip(folder / (p.vendor + "." + p.pack + "." + p.version + ".pack"), entries);
    }
    pidx += "  </pindex>\n</index>\n";
    write_file(folder / "index.pidx", pidx);
}

}  // namespace kelvara::testing
