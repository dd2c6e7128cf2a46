// The shared text handle stands where a string field did: copies share one
// text, comparisons and conversions read as the string, clearing one handle
// leaves the others intact.
#include "shared/text/shared_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

TEST(SharedText, CopiesShareOneTextAndReadAsTheString) {
    SharedText path = std::string("/fw/build/app.elf");
    SharedText copy = path;
    EXPECT_EQ(copy.data(), path.data());  // one text, not two
    EXPECT_EQ(copy, path);
    EXPECT_EQ(copy, "/fw/build/app.elf");
    EXPECT_EQ(copy, std::string("/fw/build/app.elf"));
    EXPECT_EQ(copy, std::string_view("/fw/build/app.elf"));
    EXPECT_FALSE(copy == "/fw/build/other.elf");
    EXPECT_EQ(SharedText("a"), SharedText(std::string("a")));  // equal by content
    const std::string& as_string = copy;
    EXPECT_EQ(as_string.size(), 17u);
    std::ostringstream out;
    out << copy;
    EXPECT_EQ(out.str(), "/fw/build/app.elf");

    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy, "");
    EXPECT_EQ(path, "/fw/build/app.elf");
    SharedText moved = std::move(path);
    EXPECT_EQ(moved, "/fw/build/app.elf");
    moved = "next.elf";
    EXPECT_EQ(moved.str(), "next.elf");
    EXPECT_EQ(SharedText(), SharedText(""));
}

TEST(SharedText, HandlesCopiedAndDroppedOnManyThreads) {
    const SharedText digest = std::string(64, 'a');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                SharedText copy = digest;
                SharedText other = copy;
                copy.clear();
                ASSERT_EQ(other.size(), 64u);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(digest, std::string(64, 'a'));
}

}  // namespace
}  // namespace kelvara
