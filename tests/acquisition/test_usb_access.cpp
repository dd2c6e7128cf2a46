// The Linux USB access check over a fake sysfs and device tree, with the
// permission test injected (the tests run as root).
#include "acquisition/drivers/usb_access.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace kelvara::acquisition::drivers {
namespace {

namespace fs = std::filesystem;

// The ids and numbers are text, written to sysfs as given, so a case can carry a trailing newline
// or a bus number that does not parse.
struct FakeDevice {
    std::string name;
    std::string vendor;
    std::string product;
    std::string bus;
    std::string dev;
    bool node = true;
};

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// tmp comes first because the default values of sysfs and dev are built from its path, and members
// are initialised in declaration order.
struct Tree {
    kelvara::testing::TempDir tmp;
    fs::path sysfs = tmp.path() / "sys";
    fs::path dev = tmp.path() / "dev";
    std::set<fs::path> blocked_nodes;

    Tree() { fs::create_directories(sysfs); }
    // Writes the four sysfs attributes, then an empty device node. With node false or a number
    // that does not parse it stops before the node, and accessible then has no effect.
    void add(const FakeDevice& d, bool accessible) {
        write(sysfs / d.name / "idVendor", d.vendor);
        write(sysfs / d.name / "idProduct", d.product);
        write(sysfs / d.name / "busnum", d.bus);
        write(sysfs / d.name / "devnum", d.dev);
        if (!d.node) return;
        int bus = 0, devnum = 0;
        try {
            bus = std::stoi(d.bus);
            devnum = std::stoi(d.dev);
        } catch (...) {
            return;
        }
        // Node names are padded to three digits: bus 1, device 5 becomes dev/001/005.
        char b[8], n[8];
        std::snprintf(b, sizeof b, "%03d", bus);
        std::snprintf(n, sizeof n, "%03d", devnum);
        const auto node = dev / b / n;
        write(node, "");
        if (!accessible) blocked_nodes.insert(node);
    }
    // The result holds a pointer to this Tree, so it must not outlive it. A path that was never
    // blocked counts as accessible, even one that does not exist.
    AccessPredicate predicate() const {
        return [this](const fs::path& p) { return !blocked_nodes.contains(p); };
    }
};

TEST(UsbAccess, NamesKnownProbesWhoseNodeCannotBeOpened) {
    Tree t;
    t.add({"1-1", "0483\n", "3748\n", "1", "5"}, false);      // ST-LINK/V2, blocked
    t.add({"1-2", "0483", "3748", "1", "7"}, false);          // a second one: named once in the hint
    t.add({"1-3", "0D28", "0204", "1", "9"}, true);           // DAPLink, upper-case id, accessible
    t.add({"2-1", "046d", "c52b", "2", "3"}, false);          // a mouse: not a probe
    // std::stoi throws on "x2", so this device gets its sysfs files but no node.
    t.add({"2-2", "0483", "374b", "x2", "4"}, false);         // bus number is not a number
    t.add({"2-3", "0483", "3752", "2", "6", false}, false);   // no device node
    t.add({"3-1", "0483", "374f", "3", "12"}, false);         // ST-LINK/V3, blocked
    // The list has one entry per blocked device, so ST-LINK/V2 appears twice here, while the hint
    // below names each model once.
    EXPECT_EQ(blocked_probes(t.sysfs, t.dev, t.predicate()),
              (std::vector<std::string>{"ST-LINK/V2", "ST-LINK/V2", "ST-LINK/V3"}));
    const auto hint = access_hint(t.sysfs, t.dev, t.predicate());
    ASSERT_TRUE(hint);
    EXPECT_EQ(*hint,
              "A debug probe (ST-LINK/V2, ST-LINK/V3) is plugged in, but this account is not allowed to open it. "
              "Install the USB access rules (the .deb does this by itself; from the tarball run "
              "`sudo udev/install-udev-rules.sh`), then unplug and replug the probe.");
}

TEST(UsbAccess, NoHintWhenNothingIsBlocked) {
    Tree t;
    t.add({"1-1", "0483", "3748", "1", "5"}, true);
    EXPECT_TRUE(blocked_probes(t.sysfs, t.dev, t.predicate()).empty());
    EXPECT_FALSE(access_hint(t.sysfs, t.dev, t.predicate()));
    // A sysfs folder that does not exist must give an empty list, not an exception.
    EXPECT_TRUE(blocked_probes(t.tmp.path() / "missing", t.dev, t.predicate()).empty());
}

}  // namespace
}  // namespace kelvara::acquisition::drivers
