// Which addresses the program may fetch from or send to: https with a host,
// plain http only to this machine. The build settings follow the same rule
// (tests/build_settings).
#include "shared/program/web_address.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(WebAddress, HttpsOrLoopbackHttpOnly) {
    const struct {
        const char* url;
        const char* problem;
    } cases[] = {
        {"https://kelvara.example/api/releases/latest.json", ""},
        {"HTTPS://Kelvara.Example", ""},
        {"https://user@kelvara.example:8443/x", ""},
        {"http://127.0.0.1:8080/latest.json", ""},
        {"http://LOCALHOST/x", ""},
        {"http://[::1]:9000/x", ""},
        {"http://kelvara.example/api/releases/latest.json", "is not an https address"},
        {"http://127.0.0.1.evil.example/x", "is not an https address"},
        {"http://localhost@evil.example/x", "is not an https address"},
        {"http://[::2]/x", "is not an https address"},
        {"ftp://kelvara.example/x", "is not an https address"},
        {"file:///etc/passwd", "is not an https address"},
        {"https:///x", "names no host"},
        {"/srv/releases/latest.json", "is not a web address (no \"://\")"},
        {"kelvara.example/latest.json", "is not a web address (no \"://\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(web_address_problem(c.url), c.problem) << c.url;
}

}  // namespace
}  // namespace kelvara
