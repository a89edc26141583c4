// The host of an address, the addresses a browser tile accepts, and escape removal from output.
#include <gtest/gtest.h>

#include "core/browser/url.hpp"
#include "core/terminals/ansi_strip.hpp"

using namespace corvanta::core;

namespace {
namespace url_test {

TEST(UrlHost, AuthorityWithoutUserPortAndPath) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"localhost:3000/x", "localhost"},
        {"User:pw@Host.EXAMPLE:1/a@b", "host.example"},  // "@" in the path is not user information
        {"a@b@c", "c"},
        {"[::1]:4000/", "[::1]"},
        {"[FE80::1", "[fe80"},  // no "]": cut at the first ":"
        {"x?q=1@y", "x"},
        {"", std::nullopt},
        {":80", std::nullopt},
        {"/path", std::nullopt},
        {"user@", std::nullopt},
    };
    for (const auto& [rest, expected] : cases)
        EXPECT_EQ(url_host(rest), expected) << rest;
}

TEST(BrowserUrlAllowed, OnlyHttpSchemesAndNoLocalhostSubdomains) {
    const std::pair<const char*, bool> cases[] = {
        {"http://example.com", true},    {"HTTPS://Example.com/x", true}, {"http://localhost:3000", true},
        {"ftp://example.com", false},    {"file:///etc/passwd", false},   {"example.com", false},
        {"http://", false},              {"http://app.localhost:3000", false},
        {"http://APP.LOCALHOST", false}, {"javascript://x", false},
        {"http://app.localhost./", false}, {"http://app.localhost..:80", false}, {"http://localhost.:3000", true},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(browser_url_allowed(address), expected) << address;
}

TEST(AnsiStrip, RemovesSequencesAndKeepsText) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\x1b[31mb\x1b[0m", "ab"},
        {"\x1b[1;32;40mgreen", "green"},
        {"x\x1b[12", "x"},             // unterminated: to the end
        {"x\x1b", "x"},                // lone escape at the end
        {"\x1b]0;title\x07rest", "0;title\x07rest"},  // ESC and "]" only
        {"a\x1b\u00e9b", "ab"},        // the character after ESC goes whole
        {"plain", "plain"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ansi_strip(text), expected);
}

}  // namespace url_test
}  // namespace
