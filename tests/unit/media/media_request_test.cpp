// The media endpoint's address form and the Host it answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/media/media_request.hpp"

using namespace corvanta::core;

namespace {
namespace media_request_test {

// Checks how a media address is split into key and path, how one is built, and which Host value is
// accepted. Reading takes the key up to the second slash, drops the query and percent-decodes the
// rest, which must then be an absolute path. Building is the inverse, so a made address must read
// back to the same key and path. The Host check is separate and compares against one port.
TEST(MediaTarget, KeyAndDecodedPath) {
    struct Case {
        const char* target;
        std::optional<std::pair<const char*, const char*>> read;
    };
    // Only the slash after the key separates, so /k3y//plain/path.mp3 keeps its own leading slash.
    // A plus stays a plus and dot segments are not resolved. An empty key, a relative or empty
    // path, a broken or cut-off escape and an encoded NUL each give no result.
    const Case cases[] = {
        {"/k3y/%2Fhome%2Fu%2Fclip.mp4", std::pair{"k3y", "/home/u/clip.mp4"}},
        {"/k3y/%2Fhome%2Fu%2Fclip.mp4?v=1712345678901", std::pair{"k3y", "/home/u/clip.mp4"}},
        {"/k3y/%2fa%20b%2F%C3%A9.wav", std::pair{"k3y", "/a b/\xC3\xA9.wav"}},
        {"/k3y//plain/path.mp3", std::pair{"k3y", "/plain/path.mp3"}},
        {"/k3y/%2Fa+b.ogg", std::pair{"k3y", "/a+b.ogg"}},
        {"/k3y/%2Fa%2F..%2Fb.mp4", std::pair{"k3y", "/a/../b.mp4"}},  // the scope is exact: no such entry
        {"/k3y/relative.mp4", std::nullopt},
        {"/k3y/", std::nullopt},
        {"/k3y", std::nullopt},
        {"//%2Fa.mp4", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"k3y/%2Fa.mp4", std::nullopt},
        {"/k3y/%2Fa%zz.mp4", std::nullopt},
        {"/k3y/%2Fa%4", std::nullopt},
        {"/k3y/%2Fa%", std::nullopt},
        {"/k3y/%2Fa%00.mp4", std::nullopt},
        {"/k3y/?v=1", std::nullopt},
    };
    for (const Case& one : cases) {
        const auto read = media_target_read(one.target);
        ASSERT_EQ(read.has_value(), one.read.has_value()) << one.target;
        if (!read)
            continue;
        EXPECT_EQ(read->key, one.read->first) << one.target;
        EXPECT_EQ(read->path, one.read->second) << one.target;
    }
}

TEST(MediaTarget, TheFormThePagesMakeReadsBack) {
    // The name holds ? # & and % on purpose: unless they are escaped, reading would cut the path
    // at its own question mark or decode its percent sign.
    const std::string path = "/home/u/My Clips/été #1?&%.mp4";
    const std::string target = media_target_make("abc", path);
    EXPECT_EQ(target, "/abc/%2Fhome%2Fu%2FMy%20Clips%2F%C3%A9t%C3%A9%20%231%3F%26%25.mp4");
    const auto read = media_target_read(target + "?v=3");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->key, "abc");
    EXPECT_EQ(read->path, path);
}

TEST(MediaHost, OnlyTheAddressThePagesAreGiven) {
    // The match is on the exact text: a leading zero in the port, a trailing space or another name
    // for the same machine is refused. The last row stands for a request without a Host.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"127.0.0.1:4100", true},       {"127.0.0.1:4101", false},   {"localhost:4100", false},
        {"127.0.0.1", false},           {"127.0.0.1:04100", false},  {"127.0.0.1:4100 ", false},
        {"[::1]:4100", false},          {"evil.test:4100", false},   {"127.0.0.1:4100.evil", false},
        {"", false},                    {std::nullopt, false},
    };
    for (const auto& [host, allowed] : cases) {
        const auto view = host ? std::optional<std::string_view>(*host) : std::nullopt;
        EXPECT_EQ(media_host_allowed(view, 4100), allowed) << host.value_or("(none)");
    }
}

}  // namespace media_request_test
}  // namespace
