// Device packs fetched over HTTP from a loopback fake of a pack server: the
// whole installation, and a missing file, a pack cut short and a pack that
// is no archive, each with the failure text the user sees.
#include "core/packs/cmsis_packs.h"
#include "support/fake_pack_server.h"
#include "support/pack_mirror.h"
#include "support/temp_dir.h"
#include "ui/main_window/target/pack_http_fetcher.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvara::ui {
namespace {

namespace fs = std::filesystem;
using testing::FakePackServer;
using testing::MirrorPack;

// Installs packs from a loopback server whose folder holds two small packs, and checks what lands
// in a cache under the same temporary directory. SetUp writes the mirror, then points the pack
// configuration at the server's index. The tests call install_for_patterns and compare the
// requests, stages, errors and files on disk. That configuration is set by a free function and
// outlives a test, so TearDown puts the default back. The offline test has no fixture and does
// both steps itself, against a port where nothing listens.
class PackDownload : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_pack_mirror(dir_.path() / "server",
                                   {{"Keil", "STM32F4xx_DFP", "2.17.1", {"STM32F405RGTx", "STM32F407VGTx"}, {}, {}, {}},
                                    {"Keil", "STM32F2xx_DFP", "2.9.0", {"STM32F205RGTx"}, {}, {}, {}}},
                                   server_.url());
        PackManagerConfig config;
        config.index_url = server_.url() + "index.pidx";
        // An engaged but empty path, which is a different state of the optional from the nullopt
        // that TearDown passes.
        config.mirror_folder = fs::path();
        config.data_dir = dir_.path() / "cache";
        config.fetcher = http_pack_fetcher(5000);
        configure_packs(config);
    }
    void TearDown() override { configure_packs(PackManagerConfig{default_pack_index_url(), std::nullopt, {}, {}}); }

    // Returns a copy of the error so its fields can be compared after the catch. With nothing
    // thrown it records a non-fatal failure and returns a placeholder, so the remaining cases
    // still run.
    PackError failure_of(const std::vector<std::string>& patterns) {
        try {
            install_for_patterns(patterns);
        } catch (const PackError& e) {
            return e;
        }
        ADD_FAILURE() << "no PackError";
        return PackError("none");
    }
    fs::path cached_pack(const std::string& pack, const std::string& version) const {
        return dir_.path() / "cache" / "Keil" / pack / (version + ".pack");
    }

    // Declared before server_, whose initialiser reads dir_.path(). Members are destroyed in
    // reverse, so the server goes before its folder does.
    testing::TempDir dir_{"kelvara-pack-download"};
    FakePackServer server_{dir_.path() / "server"};
};

TEST_F(PackDownload, IndexDescriptionsAndThePackComeOverHttp) {
    std::vector<std::string> stages;
    // Of the three devices in the mirror only STM32F205RGTx fits the pattern, so exactly one pack
    // is expected.
    const auto got = install_for_patterns({"STM32F2??*"}, [&](const std::string& s) { stages.push_back(s); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].label(), "Keil.STM32F2xx_DFP 2.9.0");
    EXPECT_EQ(stages, (std::vector<std::string>{"Downloading the CMSIS pack index", "Downloading Keil.STM32F2xx_DFP 2.9.0"}));
    // Both descriptions are requested, in the mirror's order, but only the matching pack's
    // archive. Comparing the whole list would also show a repeated request.
    EXPECT_EQ(server_.requests(), (std::vector<std::string>{"index.pidx", "Keil.STM32F4xx_DFP.pdsc",
                                                            "Keil.STM32F2xx_DFP.pdsc", "Keil.STM32F2xx_DFP.2.9.0.pack"}));
    EXPECT_EQ(testing::file_contents(cached_pack("STM32F2xx_DFP", "2.9.0")),
              testing::file_contents(dir_.path() / "server" / "Keil.STM32F2xx_DFP.2.9.0.pack"));
}

TEST_F(PackDownload, FailuresNameTheirCause) {
    struct Case {
        const char* name;
        std::function<void(FakePackServer&)> arrange;
        std::string problem;
        std::string detail_start;
    };
    const std::string pack = "Keil.STM32F4xx_DFP.2.17.1.pack";
    const std::vector<Case> cases{
        {"the index is missing", [](FakePackServer& s) { s.not_found("index.pidx"); },
         "Could not download the CMSIS pack index", "HTTPError: HTTP 404 (Not Found) from " + server_.url() + "index.pidx"},
        {"the pack is missing", [&](FakePackServer& s) { s.not_found(pack); }, "Could not download Keil.STM32F4xx_DFP 2.17.1",
         "HTTPError: HTTP 404 (Not Found) from " + server_.url() + pack},
        {"the pack is cut short", [&](FakePackServer& s) { s.truncate(pack); },
         "Could not download Keil.STM32F4xx_DFP 2.17.1", "IncompleteDownload: received "},
        {"the pack is no archive",
         [&](FakePackServer&) { testing::write_file(dir_.path() / "server" / pack, "<html>moved</html>"); },
         "Could not download Keil.STM32F4xx_DFP 2.17.1",
         "BadArchive: Keil.STM32F4xx_DFP 2.17.1 is not a pack archive ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file cached by an earlier case could otherwise hide this one's failure. Removing a
        // folder that does not exist is no error.
        fs::remove_all(dir_.path() / "cache");
        // Has to come before arrange, or the 404 set for the pack in the second case would still
        // apply in the third. The last case overwrites the pack in the server's folder and the
        // loop never writes the mirror again, so cases that need the intact pack belong before it.
        server_.serve_all();
        c.arrange(server_);
        const PackError e = failure_of({"STM32F405*"});
        EXPECT_EQ(e.problem, c.problem);
        EXPECT_TRUE(e.detail.starts_with(c.detail_start)) << e.detail;
        EXPECT_EQ(e.hint, "Check the network connection and try again.");
        EXPECT_FALSE(fs::exists(cached_pack("STM32F4xx_DFP", "2.17.1")));
        // A failed download may leave neither the finished file nor a partial one beside it.
        EXPECT_FALSE(fs::exists(cached_pack("STM32F4xx_DFP", "2.17.1").string() + ".part"));
    }
}

TEST(PackDownloadOffline, ARefusedConnectionIsNoNetwork) {
    testing::TempDir dir{"kelvara-pack-offline"};
    quint16 port = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, so a
        // later connection to that number is refused.
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    PackManagerConfig config;
    config.index_url = "http://127.0.0.1:" + std::to_string(port) + "/index.pidx";
    config.mirror_folder = fs::path();
    config.data_dir = dir.path();
    config.fetcher = http_pack_fetcher(5000);
    configure_packs(config);
    try {
        install_for_patterns({"STM32F405*"});
        ADD_FAILURE() << "no failure";
    } catch (const PackError& e) {
        EXPECT_EQ(e.problem, "Could not download the CMSIS pack index \u2014 no network");
        EXPECT_TRUE(e.detail.starts_with("NetworkError: Connection refused")) << e.detail;
    }
    configure_packs(PackManagerConfig{default_pack_index_url(), std::nullopt, {}, {}});
}

}  // namespace
}  // namespace kelvara::ui
