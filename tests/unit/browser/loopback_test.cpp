// Addresses that reach the dashboard's own servers on this machine, however the host is written.
#include <gtest/gtest.h>

#include "core/browser/loopback.hpp"

using namespace corvanta::core;

namespace {
namespace loopback_test {

TEST(BrowserPortRefused, LoopbackHostsOnAnOwnPortInEveryForm) {
    const std::set<std::uint16_t> own = {5123, 80};
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:5123/hook", true},
        {"http://localhost:5123", true},
        {"HTTPS://LOCALHOST:5123/", true},
        {"http://localhost.:5123/", true},
        {"http://0.0.0.0:5123/", true},
        {"http://[::1]:5123/", true},
        {"http://[::]:5123/", true},
        {"http://[::ffff:7f00:1]:5123/", true},        // 127.0.0.1 as an IPv4-mapped address
        {"http://[0:0:0:0:0:ffff:127.9.9.9]:5123/", true},
        {"http://127.200.1.3:5123/", true},
        {"http://127.1:5123/", true},                  // forms a URL parser reads as IPv4
        {"http://0x7f.1:5123/", true},
        {"http://2130706433:5123/", true},
        {"http://0177.0.0.1:5123/", true},
        {"http://x.localhost:5123/", true},
        {"http://user:pw@127.0.0.1:5123/x?y", true},
        {"http://127.0.0.1/", true},                   // the default port of http
        {"http://127.0.0.1:5124/", false},
        {"https://127.0.0.1/", false},                 // 443 is not one of ours
        {"http://128.0.0.1:5123/", false},
        {"http://[::2]:5123/", false},
        {"http://[::ffff:808:808]:5123/", false},
        {"http://example.com:5123/", false},
        {"http://127.0.0.1.example:5123/", false},
        {"http://localhostx:5123/", false},
        {"ws://127.0.0.1:5123/", false},               // not an address a tile loads
        {"http://127.0.0.1:99999/", false},
    };
    for (const auto& [address, refused] : cases)
        EXPECT_EQ(browser_port_refused(address, own), refused) << address;
}

TEST(BrowserHostLoopback, HostsThatAreNotNumbersOrNamesOfThisMachine) {
    for (const char* host : {"1.2.3.4.5", "127.0.0.256", "999999999999", "[::1", "[1::2::3]", "[:::1]", "[::1:]",
                             "[fe80::1]", "", "."})
        EXPECT_FALSE(browser_host_loopback(host)) << host;
}

}  // namespace loopback_test
}  // namespace
