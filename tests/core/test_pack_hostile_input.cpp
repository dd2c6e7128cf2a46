// Device packs from a server or a cache that does not play fair: names and
// addresses that would reach outside the pack cache, archives that inflate
// far beyond their size, and descriptions built to cost minutes of work.
// Each goes through the real entry point and comes back as a clear error.
#include "core/elf/firmware_fixtures.h"
#include "core/packs/cmsis_packs.h"
#include "core/packs/pack_descriptions.h"
#include "core/packs/pack_index_file.h"
#include "support/log_capture.h"
#include "support/pack_mirror.h"
#include "support/pack_sandbox.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::MirrorPack;
using testing::pack_error_of;
using testing::PackSandbox;

const std::string LOG = "core.cmsis_packs";
constexpr const char* SERVER = "https://packs.test/";

// A pack server behind the fetcher: every address under SERVER answers the
// text stored for the rest of the address; every address asked is noted.
struct FakeServer {
    std::map<std::string, std::string> files;
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

    packs::PackFetcher fetcher() const {
        return [files = files, asked = asked](const std::string& url, const fs::path& destination) {
            asked->push_back(url);
            const auto it = url.starts_with(SERVER) ? files.find(url.substr(std::string(SERVER).size())) : files.end();
            if (it == files.end()) throw packs::DownloadError("HTTPError", "HTTP 404 (Not Found) from " + url);
            testing::write_file(destination, it->second);
        };
    }
};

// Every file under root that lies outside the given folders.
std::vector<std::string> files_outside(const fs::path& root, const std::vector<fs::path>& folders) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const bool inside = std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) {
            return entry.path().string().starts_with(f.string() + "/");
        });
        if (!inside) out.push_back(fs::relative(entry.path(), root).string());
    }
    return out;
}

std::string pdsc_entry(const std::string& url, const std::string& vendor, const std::string& pack,
                       const std::string& version) {
    return "    <pdsc url=\"" + url + "\" vendor=\"" + vendor + "\" name=\"" + pack + "\" version=\"" + version + "\"/>\n";
}

TEST(PackHostileIndex, NamesAndAddressesFromTheIndexNeverLeaveTheCache) {
    testing::TempDir root{"kelvara-pack-hostile"};
    const fs::path data = root.path() / "home" / "data" / "cache";
    const fs::path outside = root.path() / "outside";
    // Files an entry could reach if its address were read as a local path.
    testing::write_file(outside / "Keil.Local_DFP.pdsc",
                        testing::pack_description_xml({"Keil", "Local_DFP", "1.0.0", {"LOCAL1"}, {}, {}, {}}, ""));
    const MirrorPack good{"Keil", "Good_DFP", "1.0.0", {"GOOD1"}, {}, {}, {}};

    struct Entry {
        const char* why;
        std::string pdsc;
        std::string warning;  // the part of the WARNING that names what was wrong
    };
    const std::vector<Entry> hostile{
        {"a vendor that climbs", pdsc_entry(SERVER, "../../escaped", "P", "1.0.0"),
         "(vendor \"../../escaped\", pack \"P\", version \"1.0.0\") is left out: the vendor name \"../../escaped\" is "
         "not a plain name"},
        {"a pack with a backslash", pdsc_entry(SERVER, "Keil", "..\\..\\x", "1.0.0"),
         "the pack name \"..\\..\\x\" is not a plain name"},
        {"an absolute pack", pdsc_entry(SERVER, "Keil", "/tmp/abs", "1.0.0"), "the pack name \"/tmp/abs\" is not a plain name"},
        {"a version that climbs", pdsc_entry(SERVER, "Keil", "P", "../../../1"),
         "the version \"../../../1\" is not a plain version"},
        {"a dot version", pdsc_entry(SERVER, "Keil", "P", ".."), "the version \"..\" is not a plain version"},
        {"a local folder", pdsc_entry(outside.string() + "/", "Keil", "Local_DFP", "1.0.0"),
         "UnsafeAddress: \"" + outside.string() + "/Keil.Local_DFP.pdsc\" is a local path"},
        {"a file address", pdsc_entry("file://" + outside.string() + "/", "Keil", "Local_DFP", "1.0.1"),
         "UnsafeAddress: \"file://" + outside.string() + "/Keil.Local_DFP.pdsc\" is a local path"},
        {"plain http", pdsc_entry("http://packs.test/", "Keil", "Plain_DFP", "1.0.0"),
         "UnsafeAddress: \"http://packs.test/Keil.Plain_DFP.pdsc\" is not an https address"},
    };
    std::string pidx = "<?xml version=\"1.0\"?>\n<index>\n  <pindex>\n" + pdsc_entry(SERVER, "Keil", "Good_DFP", "1.0.0");
    for (const auto& e : hostile) pidx += e.pdsc;
    pidx += "  </pindex>\n</index>\n";

    FakeServer server;
    server.files["index.pidx"] = pidx;
    server.files["Keil.Good_DFP.pdsc"] = testing::pack_description_xml(good, SERVER);
    // What the hostile names would be served as, were they asked for.
    for (const char* name : {"../../escaped.P.pdsc", "Keil...\\..\\x.pdsc", "Keil./tmp/abs.pdsc", "Keil.P.pdsc",
                             "Keil.Plain_DFP.pdsc"}) {
        server.files[name] = testing::pack_description_xml({"Keil", "P", "1.0.0", {"HOSTILE1"}, {}, {}, {}}, SERVER);
    }
    configure_packs(PackManagerConfig{std::string(SERVER) + "index.pidx", fs::path(), data, server.fetcher()});

    testing::LogCapture log;
    update_pack_index();
    const auto opened = open_index();
    std::vector<std::string> devices;
    for (const auto& [name, device] : opened.index.devices()) devices.push_back(name);
    EXPECT_EQ(devices, std::vector<std::string>{"GOOD1"});
    EXPECT_EQ(*server.asked, (std::vector<std::string>{std::string(SERVER) + "index.pidx",
                                                       std::string(SERVER) + "Keil.Good_DFP.pdsc"}));
    const auto warnings = log.messages(LOG, log::Level::Warning);
    ASSERT_EQ(warnings.size(), hostile.size());
    for (std::size_t i = 0; i < hostile.size(); ++i) EXPECT_THAT(warnings[i], HasSubstr(hostile[i].warning)) << hostile[i].why;
    EXPECT_EQ(files_outside(root.path(), {data, outside}), std::vector<std::string>{});
    configure_packs(PackManagerConfig{default_pack_index_url(), std::nullopt, {}, {}});
}

TEST(PackHostileIndex, ADescriptionsPackAddressIsNeverALocalPath) {
    testing::TempDir root{"kelvara-pack-hostile"};
    const MirrorPack pack{"Keil", "Good_DFP", "1.0.0", {"GOOD1"}, {}, {}, {}};
    testing::write_pack_mirror(root.path() / "elsewhere", {pack});
    FakeServer server;
    server.files["index.pidx"] = "<index><pindex>" + pdsc_entry(SERVER, "Keil", "Good_DFP", "1.0.0") + "</pindex></index>";
    // The description sends the pack download to a folder on this machine.
    server.files["Keil.Good_DFP.pdsc"] = testing::pack_description_xml(pack, (root.path() / "elsewhere").string() + "/");
    configure_packs(PackManagerConfig{std::string(SERVER) + "index.pidx", fs::path(), root.path() / "cache",
                                      server.fetcher()});
    const PackError e = pack_error_of([] { install_for_patterns({"GOOD1"}); });
    EXPECT_EQ(e.problem, "Could not download Keil.Good_DFP 1.0.0");
    EXPECT_EQ(e.detail, "UnsafeAddress: \"" + (root.path() / "elsewhere" / "Keil.Good_DFP.1.0.0.pack").string() +
                            "\" is a local path, and only the pack mirror folder is read from disk");
    EXPECT_FALSE(fs::exists(root.path() / "cache" / "Keil" / "Good_DFP" / "1.0.0.pack"));
    configure_packs(PackManagerConfig{default_pack_index_url(), std::nullopt, {}, {}});
}

// An index in the cache that was planted or damaged names a pack that would
// leave the cache: it is never matched, installed or read from.
TEST(PackHostileIndex, UnsafeNamesInTheCachedIndexAreRefused) {
    PackSandbox sandbox;
    packs::PackIndex index;
    index.add("EVIL1", packs::PackDevice{{"../../evil", "P", "1.0.0", ""}, {}, {{"Flash/A.FLM", 0, 0x1000, 0x20000000, 0x1000, true}}});
    index.add("GOOD1", packs::PackDevice{{"Keil", "Good_DFP", "1.0.0", ""}, {}, {}});
    packs::write_index_file(sandbox.index_path(), index);

    testing::LogCapture log;
    const auto found = find_packs({"*1"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label(), "Keil.Good_DFP 1.0.0");
    EXPECT_TRUE(log.contains(LOG, log::Level::Warning,
                             "A pack in the CMSIS pack index is left out: the vendor name \"../../evil\" is not a plain "
                             "name (letters, digits, \"-\" and \"_\" only)"));

    const std::string hint =
        "The index may be damaged. Delete\n    " + sandbox.index_path().string() + "\nand let Kelvara rebuild it.";
    const PackError installing = pack_error_of([] { install({PackRef{"../../evil", "P", "1.0.0", {"EVIL1"}, false}}); });
    EXPECT_EQ(installing.problem, "The device pack's name cannot be used");
    EXPECT_EQ(installing.detail, "In the CMSIS pack index, the vendor name \"../../evil\" is not a plain name (letters, "
                                 "digits, \"-\" and \"_\" only), so it cannot name a file in the pack cache.");
    EXPECT_EQ(installing.hint, hint);
    const auto opened = open_index();
    const PackError reading = pack_error_of([&] { pack_flash_algorithm(opened, "EVIL1"); });
    EXPECT_EQ(reading.problem, "The device pack's name cannot be used");
    EXPECT_EQ(files_outside(sandbox.root(), {sandbox.data(), sandbox.mirror()}), std::vector<std::string>{});
}

// An index whose text escapes half a surrogate pair (a damaged or foreign
// file) reads with the replacement character in its place; the program
// writes that back and reads its own file again.
TEST(PackHostileIndex, ALoneSurrogateInTheIndexReadsAndWritesBack) {
    testing::TempDir dir;
    const fs::path path = dir.file("index.json");
    testing::write_file(path, R"({"STM32\udc00X": {"from_pack": {"vendor": "Keil", "pack": "P\ud800", )"
                              R"("version": "1.0.0", "url": ""}, "memory": [], "algorithms": []}})");
    const packs::PackIndex first = packs::read_index_file(path);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.devices()[0].first, "STM32\xEF\xBF\xBDX");
    EXPECT_EQ(first.devices()[0].second.from_pack.pack, "P\xEF\xBF\xBD");
    packs::write_index_file(path, first);
    const packs::PackIndex again = packs::read_index_file(path);
    EXPECT_EQ(again.devices(), first.devices());
}

// Where packs come from is checked before anything is asked: https (plain
// http only to this machine), or the mirror folder; never a path that an
// address setting happens to name.
TEST(PackHostileIndex, TheConfiguredIndexAddressMustBeSecure) {
    testing::TempDir root{"kelvara-pack-address"};
    const struct {
        std::string url;
        std::string problem;  // empty: packs can be installed
    } cases[] = {
        {"https://packs.example/index.pidx", ""},
        {"http://127.0.0.1:8080/index.pidx", ""},
        {"http://packs.example/index.pidx", "is not an https address"},
        {"/srv/packs/index.pidx", "is not a web address (no \"://\")"},
        {"file:///srv/packs/index.pidx", "is not an https address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        configure_packs(PackManagerConfig{c.url, fs::path(), root.path(), {}});
        EXPECT_EQ(packs_available(), c.problem.empty());
        if (c.problem.empty()) continue;
        const PackError e = pack_error_of([] { install_for_patterns({"STM32F405*"}); });
        EXPECT_EQ(e.problem, "Device packs cannot be installed in this build");
        EXPECT_EQ(e.detail, "The CMSIS pack index address \"" + c.url + "\" " + c.problem +
                                ": packs are fetched over https only.");
    }
    configure_packs(PackManagerConfig{default_pack_index_url(), std::nullopt, {}, {}});
}

// A pack archive holding its description and one member of zeros, written
// over the pack of that name in the mirror; the zeros are made once, never
// copied.
void write_pack_with_zeros(const PackSandbox& sandbox, const MirrorPack& pack, const std::string& member,
                           std::size_t zeros) {
    std::vector<std::pair<std::string, std::string>> entries;
    entries.emplace_back(pack.vendor + "." + pack.pack + ".pdsc", testing::pack_description_xml(pack, ""));
    entries.emplace_back(member, std::string());
    entries.back().second.resize(zeros);
    testing::write_zip(sandbox.mirror() / (pack.vendor + "." + pack.pack + "." + pack.version + ".pack"), entries);
}

// A small pack whose members inflate far beyond it is refused before it
// takes its place in the cache. The fixture is built here: megabytes of
// zeros compress to a few kilobytes.
TEST(PackHostileArchive, APackThatInflatesFarBeyondItsSizeIsRefused) {
    const MirrorPack bomb{"Keil", "Bomb_DFP", "1.0.0", {"BOMB1"}, {}, {}, {}};
    PackSandbox sandbox({bomb});
    write_pack_with_zeros(sandbox, bomb, "Data/zeros.bin", 72u << 20);
    const auto packed = fs::file_size(sandbox.mirror() / "Keil.Bomb_DFP.1.0.0.pack");
    ASSERT_LT(packed, 1u << 20) << "the fixture is small";
    const PackError e = pack_error_of([] { install_for_patterns({"BOMB1"}); });
    EXPECT_EQ(e.problem, "Could not read Keil.Bomb_DFP 1.0.0 from the pack mirror folder");
    EXPECT_EQ(e.detail, "BadArchive: Keil.Bomb_DFP 1.0.0 is not a pack archive: its " + std::to_string(packed) +
                            " bytes would inflate to more than 67108864 bytes, more than any pack does");
    EXPECT_FALSE(fs::exists(sandbox.data() / "Keil" / "Bomb_DFP" / "1.0.0.pack"));
    EXPECT_FALSE(fs::exists(sandbox.data() / "Keil" / "Bomb_DFP" / "1.0.0.pack.part"));
}

TEST(PackHostileArchive, AFlashAlgorithmFileTooLargeForOneIsNotTakenOut) {
    const MirrorPack pack{"Keil", "Big_DFP", "1.0.0", {"BIG1"}, {},
                          "      <algorithm name=\"Flash\\Big.FLM\" start=\"0x08000000\" size=\"0x10000\" "
                          "RAMstart=\"0x20000000\" RAMsize=\"0x2000\" default=\"1\"/>\n",
                          "      <memory name=\"IRAM1\" access=\"rwx\" start=\"0x20000000\" size=\"0x10000\"/>\n"};
    PackSandbox sandbox({pack});
    write_pack_with_zeros(sandbox, pack, "Flash/Big.FLM", 17u << 20);
    ASSERT_EQ(install_for_patterns({"BIG1"}).size(), 1u);
    const auto opened = open_index();
    const PackError e = pack_error_of([&] { pack_flash_algorithm(opened, "BIG1"); });
    EXPECT_EQ(e.problem, "The device pack's flash algorithm file is too large");
    EXPECT_EQ(e.detail, "Flash/Big.FLM in " + (sandbox.data() / "Keil" / "Big_DFP" / "1.0.0.pack").string() +
                            " inflates to more than 16 MiB; no flash algorithm is this large.");
    EXPECT_FALSE(fs::exists(sandbox.data() / "Keil" / "Big_DFP" / "1.0.0" / "Flash" / "Big.FLM"));
}

// Descriptions built to cost minutes of work or gigabytes of memory are
// refused once they pass what any pack describes; what stays within is read.
TEST(PackHostileDescription, WorkPerDescriptionIsBounded) {
    const auto family = [](const std::string& levels) {
        return "<package><devices><family Dfamily=\"F\">" + levels + "</family></devices></package>";
    };
    const auto memories = [](int count, bool same_name) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += "<memory name=\"M" + std::to_string(same_name ? 0 : i) + "\" start=\"" + std::to_string(i) +
                   "\" size=\"4\"/>";
        }
        return out;
    };
    const auto devices = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += "<device Dname=\"D" + std::to_string(i) + "\"/>";
        return out;
    };
    struct Case {
        const char* name;
        std::string xml;
        std::string error;  // empty: read
        std::size_t devices = 0;
        std::size_t memories_each = 0;
    };
    const std::vector<Case> cases{
        {"512 entries on a device", family(memories(512, false) + devices(2)), "", 2, 512},
        {"one entry more", family(memories(513, false) + devices(1)),
         "The pack description gives a device more than 512 memory or algorithm entries"},
        {"one name given 2000 times replaces itself", family(memories(2000, true) + devices(1)), "", 1, 1},
        {"hundreds of entries times a thousand devices", family(memories(500, false) + devices(1100)),
         "The pack description describes more devices and memory than any pack does (over 1000000 entries)"},
        {"entities declared in a document type",
         "<?xml version=\"1.0\"?><!DOCTYPE package [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>" +
             family(devices(1)),
         "The pack description declares a document type, which pack descriptions do not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const auto read = packs::parse_pack_description(c.xml, {"V", "P", "1.0", ""});
            EXPECT_EQ(c.error, "");
            ASSERT_EQ(read.size(), c.devices);
            EXPECT_EQ(read.front().second.memories.size(), c.memories_each);
        } catch (const packs::PackFormatError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

}  // namespace
}  // namespace kelvara
