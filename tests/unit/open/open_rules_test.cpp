// The checks in front of the open commands: which addresses go to the browser, what of them a log
// line may hold, which paths are handed on.
#include <gtest/gtest.h>

#include "core/open/open_rules.hpp"

using namespace corvanta::core;

namespace {
namespace open_rules_test {

// Checks three pure functions that judge an address or a path before it is opened. The first
// accepts web addresses, the second shortens an address for the log, and the third returns a
// reason for refusing a path, or nothing if it may go on.
TEST(OpenRules, OnlyWebAddressesGoToTheBrowserWhateverTheirCase) {
    const std::pair<std::string_view, bool> cases[] = {
        {"https://example.com/a?b", true}, {"HTTPS://Example.com", true}, {"HtTp://x", true},
        {"http://", true},                 {"https:/x", false},           {"https", false},
        {"file:///etc/passwd", false},     {"mailto:a@b.c", false},       {"javascript:alert(1)", false},
        {"", false},                       {" https://x", false},         {"httpx://y", false},
    };
    for (const auto& [address, web] : cases)
        EXPECT_EQ(address_is_web(address), web) << address;
}

TEST(OpenRules, LogFormKeepsSchemeAndHostOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"https://example.com/reset?token=abc#x", "https://example.com"},
        {"HTTPS://user:pw@Host.example:8443/p", "https://Host.example"},
        {"http://[::1]:8080/x", "http://[::1]"},
        {"http://a@b@evil.example/", "http://evil.example"},
        {"https://host?q=secret", "https://host"},
        {"http://", "http://"},
        {"mailto:someone@example.com", "mailto"},
        {"no scheme at all", ""},
        {"", ""},
    };
    for (const auto& [address, logged] : cases)
        EXPECT_EQ(address_for_log(address), logged) << address;
}

TEST(OpenRules, PathsMustBeWholeAndAbsolute) {
    EXPECT_EQ(path_refusal(""), "the path is empty");
    // The explicit length carries the NUL into the view.
    EXPECT_EQ(path_refusal(std::string_view("/srv/a\0/b", 9)), "the path holds a NUL character");
    EXPECT_EQ(path_refusal("-n"), "the path is not absolute");
    EXPECT_EQ(path_refusal("relative/dir"), "the path is not absolute");
    EXPECT_EQ(path_refusal("/home/u/R&D"), std::nullopt);
    EXPECT_EQ(path_refusal("/"), std::nullopt);
}

}  // namespace open_rules_test
}  // namespace
