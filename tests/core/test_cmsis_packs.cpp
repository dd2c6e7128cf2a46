// Device packs against a local mirror folder: the index states, lookup and
// ranking, and installation with its failures and texts.
#include "core/packs/cmsis_packs.h"
#include "core/packs/pack_descriptions.h"
#include "core/packs/pack_index_file.h"
#include "core/elf/firmware_fixtures.h"
#include "support/log_capture.h"
#include "support/pack_mirror.h"
#include "support/pack_sandbox.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::MirrorPack;
using testing::pack_error_of;
using testing::PackSandbox;
using Names = std::vector<std::string>;

// Name under which the pack code logs. The captured messages are asked for by this name, so the
// tests that count warnings or look for an info line pass the same string.
const std::string LOG = "core.cmsis_packs";

// An index written straight to the cache: (device, vendor, pack, version).
void write_index(const fs::path& path, const std::vector<std::array<std::string, 4>>& rows) {
    // Rows with the same vendor, pack and version are how one pack comes to cover several devices,
    // because the index is keyed by device name and not by pack.
    packs::PackIndex index;
    // The fourth text of the pack reference, the memories and the algorithms stay empty. Lookup
    // and ranking work from the device, vendor, pack and version alone.
    for (const auto& r : rows) index.add(r[0], packs::PackDevice{{r[1], r[2], r[3], ""}, {}, {}});
    packs::write_index_file(path, index);
}

// Five devices in two packs, three and two, and the failure text that counts the devices of the
// index depends on that sum. Two F405 parts beside one F407 let a pattern match some of a pack's
// devices and leave out the rest. The three empty members are the files, the algorithm XML and the
// memory XML, which PackAlgorithm fills in.
const std::vector<MirrorPack> F4_AND_F2{
    {"Keil", "STM32F4xx_DFP", "2.17.1", {"STM32F405RGTx", "STM32F405VGTx", "STM32F407VGTx"}, {}, {}, {}},
    {"Keil", "STM32F2xx_DFP", "2.9.0", {"STM32F205RGTx", "STM32F207ZGTx"}, {}, {}, {}},
};

// Missing and Unreadable are kept apart because they are reported differently: an absent file is
// silent, while a file that is there but yields no devices logs a single warning with its path and
// the reason.
TEST(PackIndexState, FromTheFileOnDisk) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // absent: no file
        IndexState state;
        const char* warning;  // the start of the WARNING, or empty
    };
    // In the million-bracket case the offsets 0 to 255 open the 256 allowed levels, so the bracket
    // at offset 256 is the one refused and the other brackets are never descended into. In the
    // exponent case the ten decimals take -2147483639 down to -2147483649, one below the smallest
    // 32-bit integer, and the index must still open as Ok.
    const std::vector<Case> cases{
        {"no file", std::nullopt, IndexState::Missing, ""},
        {"zero bytes (a write cut short)", "", IndexState::Unreadable, "could not be read (IndexReadError: "},
        {"empty object", "{}", IndexState::Unreadable, "is present but empty"},
        {"truncated", R"({"STM32F405RGTx": {"from_pack": {"vendor": "Keil", "pa)", IndexState::Unreadable,
         "could not be read (IndexReadError: "},
        {"not an object", "[1, 2]", IndexState::Unreadable, "could not be read (IndexReadError: "},
        {"one device",
         R"({"STM32F405RGTx": {"from_pack": {"vendor": "Keil", "pack": "STM32F4xx_DFP", "version": "2.17.1"}}})",
         IndexState::Ok, ""},
        // What a damaged or planted file can hold: nesting that would exhaust
        // a recursive reader's stack, an exponent that overflows a naive one.
        {"a million open arrays", std::string(1000000, '['), IndexState::Unreadable,
         "could not be read (IndexReadError: Nesting deeper than 256 levels. at offset 256)"},
        {"a huge exponent",
         R"({"STM32F405RGTx": {"from_pack": {"vendor": "Keil", "pack": "STM32F4xx_DFP", "version": "2.17.1"},)"
         R"( "memory": [{"name": "IRAM1", "start": 0.0000000001e-2147483639, "size": 1}]}})",
         IndexState::Ok, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sandbox for each case, so that an index file written by one case cannot be found
        // by the "no file" check or by a later case.
        PackSandbox sandbox;
        // Tests the optional and not the text: the zero bytes case holds an empty string, which
        // still creates a file, and that is what separates it from the case with no file.
        if (c.content) testing::write_file(sandbox.index_path(), *c.content);
        testing::LogCapture log;
        const auto opened = open_index();
        EXPECT_EQ(opened.state, c.state);
        // The path is filled in for the failed states too, since the warning and the error texts
        // have to name the file.
        EXPECT_EQ(opened.cache.index_path, sandbox.index_path());
        const auto warnings = log.messages(LOG, log::Level::Warning);
        // Looks at the first character of the C string, so an empty literal means that no warning
        // at all may be logged.
        if (*c.warning) {
            // Has to stop the test on a mismatch, because the checks below index the first
            // warning.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_TRUE(warnings[0].starts_with("The CMSIS pack index at " + sandbox.index_path().string()))
                << warnings[0];
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
            EXPECT_TRUE(warnings[0].ends_with("it will be rebuilt")) << warnings[0];
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }
    EXPECT_EQ(index_state_name(IndexState::Ok), "ok");
    EXPECT_EQ(index_state_name(IndexState::Missing), "missing");
    EXPECT_EQ(index_state_name(IndexState::Unreadable), "unreadable");
}

// A pattern may start matching in the middle of a name, and several patterns work as alternatives:
// a device counts as soon as one of them fits.
TEST(PackLookup, GlobsMatchAnywhereWithoutRegardToCase) {
    struct Case {
        Names patterns;
        Names devices;
    };
    const Names all{"STM32F205RGTx", "STM32F405RGTx", "STM32F407VGTx", "XSTM32F405"};
    // XSTM32F405 shows that the start is not anchored, yet "32F4*Tx" passes it over because
    // nothing in it supplies the "Tx". "F40[!5]" leaves the F407 out of the two F40x parts with a
    // "Tx". An X in a pattern is a plain letter, so "STM32F2XX*" finds nothing. An empty pattern
    // matches no device, where a match-anywhere rule could have made it match them all, and an
    // unclosed bracket finds nothing without raising an error.
    const std::vector<Case> cases{
        {{"STM32F405*"}, {"STM32F405RGTx", "XSTM32F405"}},
        {{"stm32f405*"}, {"STM32F405RGTx", "XSTM32F405"}},
        {{"F405*"}, {"STM32F405RGTx", "XSTM32F405"}},
        {{"STM32F2??*"}, {"STM32F205RGTx"}},
        {{"STM32F40[57]VG*"}, {"STM32F407VGTx"}},
        {{"STM32F40[!5]*"}, {"STM32F407VGTx"}},
        {{"", "STM32F205*"}, {"STM32F205RGTx"}},
        {{""}, {}},
        {{"STM32F2XX*"}, {}},
        {{"32F4*Tx"}, {"STM32F405RGTx", "STM32F407VGTx"}},
        {{"[st"}, {}},
    };
    for (const Case& c : cases) {
        // Built once from the whole pattern list, then asked about one device at a time.
        const PackMatcher matches(c.patterns);
        Names got;
        for (const auto& d : all) {
            if (matches(d)) got.push_back(d);
        }
        // Names the case by its last pattern, because in the mixed case the first one is empty and
        // would print nothing useful.
        EXPECT_EQ(got, c.devices) << c.patterns.back();
    }
}

// A pack that covers more of the matched devices comes first, and equal counts are settled by the
// label text, which begins with the vendor.
TEST(PackLookup, RankedByMatchedDevicesThenLabel) {
    PackSandbox sandbox;
    // Five of these rows match "STM32F405*". The two F4 rows merge into one reference with two
    // devices, Beta and Alpha have one each, and the row with an empty version is dropped, which
    // leaves three packs. Beta is written before Alpha, so its place behind Alpha cannot come from
    // the order of the rows.
    write_index(sandbox.index_path(), {
                                          {"STM32F405RGTx", "Keil", "STM32F4xx_DFP", "2.17.1"},
                                          {"STM32F405VGTx", "Keil", "STM32F4xx_DFP", "2.17.1"},
                                          {"STM32F405RG", "Beta", "Board_BSP", "1.0.0"},
                                          {"STM32F405OEM", "Alpha", "Board_BSP", "1.0.0"},
                                          {"STM32F405XX", "Keil", "NoVersion", ""},
                                          {"STM32F205RGTx", "Keil", "STM32F2xx_DFP", "2.9.0"},
                                      });
    // One byte that is no archive is enough for the installed flag: it follows from the presence
    // of the file under vendor, pack and version, and the contents are not examined here. A broken
    // file left at this path would therefore pass for an installed pack.
    testing::write_file(sandbox.data() / "Keil" / "STM32F4xx_DFP" / "2.17.1.pack", "x");
    const auto found = find_packs({"STM32F405*"});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (PackRef{"Keil", "STM32F4xx_DFP", "2.17.1", {"STM32F405RGTx", "STM32F405VGTx"}, true}));
    EXPECT_EQ(found[0].label(), "Keil.STM32F4xx_DFP 2.17.1");
    EXPECT_EQ(found[1], (PackRef{"Alpha", "Board_BSP", "1.0.0", {"STM32F405OEM"}, false}));
    EXPECT_EQ(found[2], (PackRef{"Beta", "Board_BSP", "1.0.0", {"STM32F405RG"}, false}));
    // The family name's placeholder pattern finds the F2 devices.
    const auto f2 = find_packs({"STM32F2??*"});
    ASSERT_EQ(f2.size(), 1u);
    EXPECT_EQ(f2[0].pack, "STM32F2xx_DFP");
    EXPECT_TRUE(find_packs({"STM32H7*"}).empty());
    // An empty pattern list means no packs, not the whole index.
    EXPECT_TRUE(find_packs({}).empty());
}

// The complete path from an empty cache: no index on disk, so it is fetched first, then the
// patterns are looked up in it, and the matching pack is fetched and registered.
TEST(PackInstall, MissingIndexIsRebuiltThenTheFamilyPackInstalled) {
    PackSandbox sandbox(F4_AND_F2);
    Names stages;
    testing::LogCapture log;
    const auto installed = install_for_patterns({"STM32F405*"}, [&](const std::string& s) { stages.push_back(s); });
    // The exact list also proves the order and that no stage is announced for the F2 pack, which
    // the pattern does not match.
    EXPECT_EQ(stages, (Names{"Downloading the CMSIS pack index", "Downloading Keil.STM32F4xx_DFP 2.17.1"}));
    ASSERT_EQ(installed.size(), 1u);
    // The reference lists the matched devices and not the pack's whole range: the F407 is in the
    // same pack but missing here. The installed flag is already true on return.
    EXPECT_EQ(installed[0], (PackRef{"Keil", "STM32F4xx_DFP", "2.17.1", {"STM32F405RGTx", "STM32F405VGTx"}, true}));
    EXPECT_TRUE(fs::is_regular_file(sandbox.data() / "Keil" / "STM32F4xx_DFP" / "2.17.1.pack"));
    // In the cache the description carries the version in its file name, unlike in the mirror,
    // where it is just the vendor and the pack.
    EXPECT_TRUE(fs::is_regular_file(sandbox.data() / "Keil.STM32F4xx_DFP.2.17.1.pdsc"));
    EXPECT_FALSE(fs::exists(sandbox.data() / "Keil" / "STM32F2xx_DFP")) << "only the one pack is installed";
    EXPECT_EQ(open_index().state, IndexState::Ok);
    const auto devices = registered_pack_devices();
    // Registered devices are listed in lower case, so the search has to use the lower-case name.
    // An upper-case one would not be found.
    EXPECT_NE(std::find(devices.begin(), devices.end(), "stm32f405rgtx"), devices.end());

    // Everything already there: nothing fetched, nothing returned.
    stages.clear();
    // The stage list was cleared above, so whatever it holds now comes from this second call. The
    // index is on disk and the pack is in place, so the call returns an empty list: the result
    // tells what was newly installed, not what is available.
    EXPECT_TRUE(install_for_patterns({"STM32F405*"}, [&](const std::string& s) { stages.push_back(s); }).empty());
    EXPECT_TRUE(stages.empty());
    EXPECT_TRUE(log.contains(LOG, log::Level::Info, "CMSIS pack already installed: Keil.STM32F4xx_DFP 2.17.1"));
}

// The list of registered devices is worked out from what lies in the cache, so packs that another
// run put there count without an install call in this one.
TEST(PackInstall, DevicesOfPacksInstalledEarlierAreListed) {
    PackSandbox sandbox(F4_AND_F2);
    // Brings the index and the descriptions into the cache but no packs, which is why the pack
    // itself has to be copied below.
    update_pack_index();
    // As an earlier run left it: the F2 pack in the cache, nothing registered here.
    std::filesystem::create_directories(sandbox.data() / "Keil" / "STM32F2xx_DFP");
    // The mirror keeps packs side by side under one long name, while the cache nests them as
    // vendor, then pack, then version. The copy has to translate between the two or the pack would
    // not be recognised.
    fs::copy_file(sandbox.mirror() / "Keil.STM32F2xx_DFP.2.9.0.pack",
                  sandbox.data() / "Keil" / "STM32F2xx_DFP" / "2.9.0.pack");
    const auto devices = registered_pack_devices();
    EXPECT_NE(std::find(devices.begin(), devices.end(), "stm32f205rgtx"), devices.end());
    EXPECT_EQ(std::find(devices.begin(), devices.end(), "stm32f407vgtx"), devices.end())
        << "the F4 pack's description is there but the pack is not";
}

// install takes ready references and so skips the pattern lookup. With the description already in
// the cache it goes straight to the pack.
TEST(PackInstall, DescriptionAlreadyPresentDownloadsWithoutRebuildingTheIndex) {
    PackSandbox sandbox(F4_AND_F2);
    update_pack_index();
    Names stages;
    const auto got = install({PackRef{"Keil", "STM32F2xx_DFP", "2.9.0", {"STM32F205RGTx"}, false}},
                             [&](const std::string& s) { stages.push_back(s); });
    // A single stage: an index download in front of it would mean that the description in the
    // cache had been ignored.
    EXPECT_EQ(stages, Names{"Downloading Keil.STM32F2xx_DFP 2.9.0"});
    ASSERT_EQ(got.size(), 1u);
    // The reference was passed in with the flag false, so the returned one has been updated.
    EXPECT_TRUE(got[0].installed);
}

// The hint expected when reading from a mirror folder fails, be it for the index or for a pack. It
// is built from the sandbox because the folder differs from run to run, and its line breaks and
// indentation are part of the compared text.
std::string mirror_hint(const PackSandbox& sandbox) {
    return "The mirror folder\n    " + sandbox.mirror().string() +
           "\nmust hold the pack index (index.pidx), the pack descriptions and the packs side by side. Check the "
           "folder set under Edit \u2192 Preferences\u2026 (Device pack mirror folder), or clear it to download from "
           "the pack index.";
}

// Each block has its own sandbox and provokes one failure at a chosen stage. The problem, the
// detail and the hint are checked separately because they answer different questions: what failed,
// why, and what the user can do.
TEST(PackInstall, FailuresAndTheirTexts) {
    {
        SCOPED_TRACE("no pack after a rebuild");
        PackSandbox sandbox(F4_AND_F2);
        // There is no index yet, so this call rebuilds it first and only then finds that nothing
        // matches. That earlier rebuild decides the wording of the hint.
        const auto e = pack_error_of([] { install_for_patterns({"STM32H7*"}); });
        EXPECT_EQ(e.problem, "No CMSIS pack covers this device");
        // The 5 is the three F4 devices plus the two F2 devices of the sandbox's packs.
        EXPECT_EQ(e.detail, "Nothing in the CMSIS pack index matches STM32H7*.\n\nThe index on this machine lists 5 "
                            "devices (" + sandbox.index_path().string() + ").");
        EXPECT_TRUE(e.hint.starts_with("The index was just rebuilt and still does not mention this part."));
        EXPECT_TRUE(e.hint.ends_with("installed by hand into\n    " + sandbox.data().string()));
        // With the index already there, the hint offers a fresh download.
        const auto again = pack_error_of([] { install_for_patterns({"STM32H7*"}); });
        EXPECT_TRUE(again.hint.starts_with("The index may be short: it is fetched one vendor at a time"));
        EXPECT_NE(again.hint.find("Flash the target again and Kelvara will offer to download the index afresh."),
                  std::string::npos);
    }
    {
        SCOPED_TRACE("a clean fetch that leaves no file");
        PackSandbox sandbox(F4_AND_F2);
        // Done while the mirror is still configured, so that the index and descriptions are in
        // place and the failure below falls on the pack download.
        update_pack_index();
        PackManagerConfig config = pack_config();
        // With the mirror cleared, the address and the fetcher below become the source. The rest
        // of the configuration is copied from the sandbox and keeps its data folder.
        config.mirror_folder = fs::path();
        config.index_url = "https://packs.invalid/index.pidx";
        // Returns normally without writing the target file. Success is therefore judged by the
        // file being there and not by the lack of an exception.
        config.fetcher = [](const std::string&, const fs::path&) {};
        configure_packs(config);
        const auto e = pack_error_of([] { install_for_patterns({"STM32F205*"}); });
        EXPECT_EQ(e.problem, "The device pack could not be downloaded");
        EXPECT_EQ(e.detail, "Keil.STM32F2xx_DFP 2.9.0 was requested from the vendor's server, which reported no error "
                            "but delivered no file. A pack the vendor has withdrawn or moved does this.");
        EXPECT_EQ(e.hint, "Check the network connection and try again. The pack can also be installed by hand into\n"
                          "    " + sandbox.data().string());
    }
    {
        SCOPED_TRACE("a refused connection is offline");
        // The sandbox holds no index, so the very first fetch is the one that fails and the
        // problem text names the index, not a pack.
        PackSandbox sandbox;
        PackManagerConfig config = pack_config();
        config.mirror_folder = fs::path();
        config.index_url = "https://packs.invalid/index.pidx";
        config.fetcher = [](const std::string&, const fs::path&) {
            // The kind and the message are joined with a colon to form the detail, and this kind
            // is what leads to the "no network" wording.
            throw packs::DownloadError("NetworkError", "Connection refused");
        };
        configure_packs(config);
        const auto e = pack_error_of([] { install_for_patterns({"STM32F405*"}); });
        EXPECT_EQ(e.problem, "Could not download the CMSIS pack index \u2014 no network");
        EXPECT_EQ(e.detail, "NetworkError: Connection refused");
        EXPECT_TRUE(e.hint.starts_with("Downloading a device pack needs a connection to the vendor's server."));
    }
    {
        SCOPED_TRACE("a pack that is no archive");
        PackSandbox sandbox(F4_AND_F2);
        // Replaces the pack after the mirror was written. The index and the descriptions are still
        // good, so lookup succeeds and the fault shows when the pack is opened.
        testing::write_file(sandbox.mirror() / "Keil.STM32F4xx_DFP.2.17.1.pack", "<html>moved</html>");
        const auto e = pack_error_of([] { install_for_patterns({"STM32F405*"}); });
        EXPECT_EQ(e.problem, "Could not read Keil.STM32F4xx_DFP 2.17.1 from the pack mirror folder");
        // Compares the beginning only, up to the bracket, since the reason inside it is not pinned
        // here.
        EXPECT_TRUE(e.detail.starts_with("BadArchive: Keil.STM32F4xx_DFP 2.17.1 is not a pack archive (")) << e.detail;
        EXPECT_EQ(e.hint, mirror_hint(sandbox));
        // A rejected file must not stay under its final name, where its mere presence would make
        // it count as installed. The partial file has to go as well.
        EXPECT_FALSE(fs::exists(sandbox.data() / "Keil" / "STM32F4xx_DFP" / "2.17.1.pack"));
        EXPECT_FALSE(fs::exists(sandbox.data() / "Keil" / "STM32F4xx_DFP" / "2.17.1.pack.part"));
    }
    {
        // A mirror folder is read, not downloaded from: it is what is named.
        SCOPED_TRACE("a mirror folder without a pack index");
        PackSandbox sandbox(F4_AND_F2);
        // The index is the first thing read from the mirror, so the intact packs beside it are
        // never reached.
        fs::remove(sandbox.mirror() / "index.pidx");
        const auto e = pack_error_of([] { install_for_patterns({"STM32F405*"}); });
        EXPECT_EQ(e.problem, "Could not read the CMSIS pack index from the pack mirror folder");
        EXPECT_EQ(e.detail, "FileNotFound: " + (sandbox.mirror() / "index.pidx").string() + " does not exist");
        EXPECT_EQ(e.hint, mirror_hint(sandbox));
    }
    {
        SCOPED_TRACE("no pack index configured");
        PackSandbox sandbox;
        // Neither an index address nor a mirror folder is set. That alone makes packs unavailable,
        // even though a data folder is given, and the cache folder is then reported as empty.
        configure_packs(PackManagerConfig{"", fs::path(), sandbox.data(), {}});
        EXPECT_FALSE(packs_available());
        EXPECT_EQ(cache_dir(), "");
        const auto e = pack_error_of([] { install_for_patterns({"STM32F405*"}); });
        EXPECT_EQ(e.problem, "Device packs cannot be installed in this build");
        EXPECT_EQ(e.hint, "Install the device's CMSIS pack with the vendor's tools, or choose a device that is already "
                          "installed in the Flash Target window.");
    }
}

TEST(PackInstall, RebuiltIndexThatComesOutEmptyIsAFailure) {
    // The pack is published properly but lists no devices, so the rebuilt index has no entries.
    // Such an index opens as Unreadable, just like the empty object in the state test, and the
    // rebuild is reported as failed.
    PackSandbox sandbox({{"Keil", "Empty_DFP", "1.0.0", {}, {}, {}, {}}});
    const auto e = pack_error_of([] { update_pack_index(); });
    EXPECT_EQ(e.problem, "The CMSIS pack index could not be rebuilt");
    EXPECT_EQ(e.detail, "The download finished but the index it wrote is unreadable. Two downloads running at once "
                        "will do this.");
    EXPECT_EQ(e.hint, "Try again. If it keeps happening, delete\n    " + sandbox.index_path().string() +
                          "\nand let Kelvara rebuild it.");
}

TEST(PackAlgorithm, TheInstalledDevicesAlgorithmComesOutOfItsPack) {
    const std::string algo = kelvara::testing::firmware_path("test_flash_algo.elf");
    KELVARA_REQUIRE_FIRMWARE(algo);
    // The archive stores the file with a forward slash while the description names it with a
    // backslash. Both have to lead to the same archive member.
    MirrorPack pack{"Kelvara", "TestBoard_DFP", "1.0.0", {"KELVARA_RAMFLASH"}, {{"Flash/RamFlash.FLM", testing::file_contents(algo)}},
                    "      <algorithm name=\"Flash\\RamFlash.FLM\" start=\"0x21100000\" size=\"0x10000\" "
                    "RAMstart=\"0x21010000\" RAMsize=\"0x2000\" default=\"1\"/>\n",
                    "      <memory name=\"IRAM1\" access=\"rwx\" start=\"0x21000000\" size=\"0x10000\"/>\n"};
    PackSandbox sandbox({pack});
    update_pack_index();
    const auto before = open_index();
    // The description already lists the algorithm, but the archive it must come from is absent.
    // That throws, whereas a device the index does not know gives an empty result, as the end of
    // this test shows.
    EXPECT_THROW(pack_flash_algorithm(before, "KELVARA_RAMFLASH"), PackError) << "not installed yet";
    ASSERT_EQ(install_for_patterns({"KELVARA_RAM*"}).size(), 1u);
    const auto opened = open_index();
    // Asked for in lower case although the pack spells the device in capitals.
    const auto a = pack_flash_algorithm(opened, "kelvara_ramflash");
    ASSERT_TRUE(a);
    // The folder part of the path in the description is dropped from the name.
    EXPECT_EQ(a->name, "RamFlash.FLM");
    EXPECT_EQ(a->load_address, 0x21010000u);
    // The stack starts at the top of the RAM the description grants: 0x21010000 plus 0x2000 is
    // 0x21012000.
    EXPECT_EQ(a->stack_top, 0x21012000u);
    EXPECT_EQ(a->flash_start, 0x21100000u);
    EXPECT_EQ(a->sectors.size(), 16u);
    // The algorithm file ends up unpacked in a folder named after the version, next to the archive
    // of that version.
    EXPECT_TRUE(fs::is_regular_file(sandbox.data() / "Kelvara" / "TestBoard_DFP" / "1.0.0" / "Flash" / "RamFlash.FLM"));
    EXPECT_FALSE(pack_flash_algorithm(opened, "NO_SUCH_DEVICE"));
}

// A debug adapter's own packs: a folder laid out as the pack cache is read in
// place, with nothing configured or installed, and only the packs whose
// archive is beside their description count.
TEST(PackFolder, InstalledPacksAreReadInPlaceWithNoPackManager) {
    const std::string algo = kelvara::testing::firmware_path("test_flash_algo.elf");
    KELVARA_REQUIRE_FIRMWARE(algo);
    PackSandbox sandbox;
    // Turns the pack manager off while the sandbox stays in use for its folders, so that nothing
    // below can depend on a configured source.
    configure_packs(PackManagerConfig{"", fs::path(), sandbox.data(), {}});
    ASSERT_FALSE(packs_available());
    const MirrorPack pack{"Kelvara", "Board_DFP", "1.0.0", {"STM32F103ZE_SIM"},
                          {{"Flash/Board.FLM", testing::file_contents(algo)}},
                          "      <algorithm name=\"Flash\\Board.FLM\" start=\"0x21100000\" size=\"0x10000\" "
                          "RAMstart=\"0x21010000\" RAMsize=\"0x2000\" default=\"1\"/>\n",
                          ""};
    // Its description is copied into the folder further down but its archive is not, which makes
    // it the pack that must be left out.
    const MirrorPack no_archive{"Other", "Gone_DFP", "2.0.0", {"STM32F103C8"}, {}, "", ""};
    const fs::path folder = sandbox.root() / "adapter-packs";
    testing::write_pack_mirror(sandbox.root() / "published", {pack, no_archive});
    fs::create_directories(folder / "Kelvara" / "Board_DFP");
    // The copy adds the version to the description's name, because the folder has to follow the
    // layout of the cache and not that of the mirror.
    fs::copy_file(sandbox.root() / "published" / "Kelvara.Board_DFP.pdsc", folder / "Kelvara.Board_DFP.1.0.0.pdsc");
    fs::copy_file(sandbox.root() / "published" / "Kelvara.Board_DFP.1.0.0.pack",
                  folder / "Kelvara" / "Board_DFP" / "1.0.0.pack");
    fs::copy_file(sandbox.root() / "published" / "Other.Gone_DFP.pdsc", folder / "Other.Gone_DFP.2.0.0.pdsc");

    const OpenedIndex opened = open_pack_folder(folder);
    EXPECT_EQ(opened.state, IndexState::Ok);
    ASSERT_EQ(opened.index.size(), 1u) << "a description without its pack is left out";
    EXPECT_EQ(opened.index.devices()[0].first, "STM32F103ZE_SIM");
    // No folder is passed here and the configured data folder is a different one, so the opened
    // index itself must lead back to the adapter's packs.
    const auto a = pack_flash_algorithm(opened, "stm32f103ze_sim");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "Board.FLM");
    EXPECT_EQ(a->flash_start, 0x21100000u);
    EXPECT_EQ(a->load_address, 0x21010000u);
    // Empty and not an exception: the device was left out when the folder was opened, so it is
    // simply unknown.
    EXPECT_FALSE(pack_flash_algorithm(opened, "STM32F103C8"));
    // The pack cache is another matter: nothing of the folder is registered there.
    EXPECT_TRUE(registered_pack_devices().empty());

    // A folder that does not exist is reported as a state and not thrown, so a caller may try a
    // folder without checking for it first.
    EXPECT_EQ(open_pack_folder(sandbox.root() / "no-such-folder").state, IndexState::Missing);
    EXPECT_EQ(open_pack_folder(sandbox.root() / "published").state, IndexState::Missing)
        << "a mirror's layout is not the cache's";
}

// A device gathers what its family and sub-family declare, and an entry of its own with the same
// name takes the place of the inherited one. A variant starts from the result.
TEST(PackDescriptions, DevicesInheritMemoryAndAlgorithms) {
    // The family declares 0x100000 bytes of IROM1 and the device narrows that to 0x80000, while
    // the algorithm is given at family level alone. The variant declares nothing, so whatever it
    // has was inherited.
    const std::string xml = R"(<package><devices><family Dfamily="F">
        <memory name="IROM1" access="rx" start="0x08000000" size="0x100000" default="1" startup="1"/>
        <algorithm name="Flash/F_1M.FLM" start="0x08000000" size="0x100000" RAMstart="0x20000000" RAMsize="4096" default="1"/>
        <subFamily DsubFamily="S"><device Dname="D1"><memory name="IROM1" start="0x08000000" size="0x80000"/>
          <variant Dvariant="D1Tx"/></device></subFamily></family></devices></package>)";
    const auto devices = packs::parse_pack_description(xml, {"V", "P", "1.0", ""});
    // A device with a variant still gets an entry of its own, and it comes ahead of the variant.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].first, "D1");
    EXPECT_EQ(devices[1].first, "D1Tx");
    const auto& d = devices[1].second;
    // One memory and not two: the entries are matched by name, so the device's IROM1 does not end
    // up beside the family's.
    ASSERT_EQ(d.memories.size(), 1u);
    EXPECT_EQ(d.memories[0].size, 0x80000u) << "the device's own entry replaces the family's";
    ASSERT_EQ(d.algorithms.size(), 1u);
    // RAMsize is written in decimal and the other numbers in hexadecimal, and both forms are read.
    // Unlike the extracted algorithm's name, the path keeps its folder here, since it is needed to
    // find the file in the archive.
    EXPECT_EQ(d.algorithms[0], (packs::PackAlgorithm{"Flash/F_1M.FLM", 0x08000000, 0x100000, 0x20000000, 4096, true}));
    EXPECT_THROW(packs::parse_pack_description("<package><devices>", {}), packs::PackFormatError);
    // This text is well-formed XML, so the rejection comes from its content and not from the XML
    // reader.
    EXPECT_THROW(packs::parse_pack_index("<index/>"), packs::PackFormatError);
}

}  // namespace
}  // namespace kelvara
