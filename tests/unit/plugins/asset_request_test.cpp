// A page's request for a plugin asset: the handle in its path, its one byte range, what the answer
// says before its body, the media endpoint's address form for handles, and the pages' policy that
// lets them load it.
#include <gtest/gtest.h>

#include <string>

#include "core/media/media_request.hpp"
#include "core/plugins/asset_request.hpp"
#include "core/router/page_policy.hpp"
#include "tests/fuzz/plugin_asset_request_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

using namespace corvanta::core;

namespace {
namespace asset_request_test {

std::string header(const MediaHead& head, std::string_view name) {
    for (const auto& [key, value] : head.headers)
        if (key == name)
            return value;
    return "<none>";
}

TEST(AssetRequest, HandleFromPath) {
    // A handle is refused when nothing follows the slashes, when a slash sits inside it, when an
    // escape is cut short or not hexadecimal, and when a decoded byte is not allowed in handles.
    // "/a%2Fb" shows that decoding cannot bring a slash in. The last entry is one character over
    // the longest handle.
    const std::string refused[] = {"",       "/",   "//",     "/abc/def", "/%zz", "/%4", "/%",
                                   "/%C3%A9", "/%FF", "/a%2Fb", "/a.b",     "/" + std::string(129, 'a')};
    for (const auto& path : refused)
        EXPECT_EQ(asset_handle_from_path(path), std::nullopt) << path;
    // Characters are judged after decoding, so %41 counts as "A". Any run of leading slashes is
    // dropped, and a path without one reads the same way.
    EXPECT_EQ(asset_handle_from_path("/%41bc"), "Abc");
    EXPECT_EQ(asset_handle_from_path("///0123abcdef_-"), "0123abcdef_-");
    EXPECT_EQ(asset_handle_from_path("abc"), "abc");
    // 128 characters is the longest handle accepted; with the 129 above this pins both sides of
    // the limit.
    EXPECT_EQ(asset_handle_from_path("/" + std::string(128, 'a')), std::string(128, 'a'));
}

TEST(AssetRequest, RangeHeaders) {
    using R = std::optional<AssetRange>;
    // Blanks and tabs around the numbers and a single plus sign are tolerated, while the unit must
    // be lower-case "bytes". Suffix ranges, lists and reversed bounds yield nullopt.
    // 18446744073709551615 is the largest 64-bit value and passes; one more must be refused in
    // either position, since wrapping would turn it into 0.
    const std::pair<std::string, R> cases[] = {
        {"bytes=0-", AssetRange{0, std::nullopt}},
        {"bytes=100-199", AssetRange{100, 199}},
        {"  bytes= 10 - 20 ", AssetRange{10, 20}},
        {"bytes=\t5\t-\t5", AssetRange{5, 5}},
        {"bytes=+5-+9", AssetRange{5, 9}},
        {"bytes=18446744073709551615-", AssetRange{18446744073709551615u, std::nullopt}},
        {"bytes=-500", std::nullopt},
        {"bytes=0-1,5-6", std::nullopt},
        {"bytes=9-3", std::nullopt},
        {"items=0-5", std::nullopt},
        {"Bytes=0-5", std::nullopt},
        {"bytes=abc-", std::nullopt},
        {"bytes=5", std::nullopt},
        {"bytes=1--2", std::nullopt},
        {"bytes=++1-", std::nullopt},
        {"bytes=+-1", std::nullopt},
        {"bytes=18446744073709551616-", std::nullopt},
        {"bytes=0-18446744073709551616", std::nullopt},
        {"bytes=0-1\x7f", std::nullopt},
        {"bytes=0-1\r", std::nullopt},
        {"bytes=0-\xC3\xA9", std::nullopt},
    };
    for (const auto& [value, wanted] : cases)
        EXPECT_EQ(asset_range_read(value), wanted) << value;
}

TEST(AssetRequest, AnswersAreCutAtFourMebibytes) {
    constexpr std::uint64_t video = 10'485'760;
    // A body is at most 4194304 bytes, and the last byte named is offset + length - 1: from 100
    // that gives 100 + 4194304 - 1 = 4194403. From 8388608 only 10485760 - 8388608 = 2097152 bytes
    // remain, so the file's end decides instead. A file over the limit is answered with 206 even
    // when no range was asked for; an empty one without a range gets 200.
    struct Case {
        std::uint64_t size;
        std::optional<AssetRange> range;
        int status;
        std::uint64_t offset, length;
        std::string content_range;
    } cases[] = {
        {100, std::nullopt, 200, 0, 100, "<none>"},
        {100, AssetRange{0, std::nullopt}, 206, 0, 100, "bytes 0-99/100"},
        {100, AssetRange{99, 5000}, 206, 99, 1, "bytes 99-99/100"},
        {video, std::nullopt, 206, 0, 4'194'304, "bytes 0-4194303/10485760"},
        {video, AssetRange{100, 199}, 206, 100, 100, "bytes 100-199/10485760"},
        {video, AssetRange{100, 99'999'999}, 206, 100, 4'194'304, "bytes 100-4194403/10485760"},
        {video, AssetRange{8'388'608, std::nullopt}, 206, 8'388'608, 2'097'152, "bytes 8388608-10485759/10485760"},
        {0, std::nullopt, 200, 0, 0, "<none>"},
    };
    for (const auto& one : cases) {
        const MediaHead head = asset_answer_head("video/webm", one.size, one.range);
        const std::string what = std::to_string(one.size) + " " + one.content_range;
        EXPECT_EQ(head.status, one.status) << what;
        EXPECT_EQ(head.offset, one.offset) << what;
        EXPECT_EQ(head.length, one.length) << what;
        EXPECT_EQ(head.mime, "video/webm") << what;
        EXPECT_EQ(header(head, "Content-Range"), one.content_range) << what;
        EXPECT_EQ(header(head, "Content-Length"), std::to_string(one.length)) << what;
    }
    const MediaHead head = asset_answer_head("image/png", 100, AssetRange{0, 9});
    // The checks below index the headers, so a wrong count has to end the test here. They also fix
    // the order, with Content-Range last.
    ASSERT_EQ(head.headers.size(), 4u);
    EXPECT_EQ(head.headers[0], (std::pair<std::string, std::string>{"Accept-Ranges", "bytes"}));
    EXPECT_EQ(head.headers[1].first, "Content-Length");
    EXPECT_EQ(head.headers[2], (std::pair<std::string, std::string>{"Cache-Control", "private, max-age=31536000, immutable"}));
    EXPECT_EQ(head.headers[3].first, "Content-Range");
}

TEST(AssetRequest, RangesAtOrPastTheEndAreUnsatisfiable) {
    for (auto [size, start] : {std::pair<std::uint64_t, std::uint64_t>{100, 100}, {100, 5000}, {0, 0}}) {
        const MediaHead head = asset_answer_head("image/png", size, AssetRange{start, std::nullopt});
        EXPECT_EQ(head.status, 416);
        EXPECT_EQ(head.length, 0u);
        EXPECT_EQ(head.mime, "");
        EXPECT_EQ(header(head, "Content-Range"), "bytes */" + std::to_string(size));
    }
    const MediaHead plain = asset_answer_plain(404);
    EXPECT_EQ(plain.status, 404);
    EXPECT_TRUE(plain.headers.empty());
    EXPECT_EQ(plain.mime, "");
}

TEST(AssetRequest, MediaEndpointNamedForm) {
    const auto named = media_named_read("/0123abcd?k=secret");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->key, "secret");
    EXPECT_EQ(named->path, "/0123abcd");
    // The key is found behind other parameters, and the first "k" wins over a later one.
    EXPECT_EQ(media_named_read("/%41bc?v=1&k=secret&k=other")->key, "secret");
    // An empty key is still read as a key; comparing it with the right one is not the reader's
    // part.
    EXPECT_EQ(media_named_read("/h?k=")->key, "");
    // Each address breaks one rule: a "k" parameter must exist under exactly that name, the handle
    // must not be empty, and the path is one slash and one segment. "//h" is refused here although
    // asset_handle_from_path drops extra slashes. In "v=k=s" the "k=" belongs to the value of "v".
    for (const char* other : {"/h", "/?k=s", "/key/h?k=s", "//h?k=s", "h?k=s", "/h?kk=s", "/h?v=k=s"})
        EXPECT_EQ(media_named_read(other), std::nullopt) << other;
}

TEST(AssetRequest, PagesMayLoadWhatTheSchemeAndTheEndpointServe) {
    const std::string policy = content_security_policy(40123);
    // Cuts one directive out of the policy, from its name up to the next semicolon. For a last
    // directive without a semicolon the length becomes npos - at, which substr clamps to the end
    // of the string. A missing directive gives an empty string, so the searches for a source in it
    // fail.
    auto directive = [&](std::string_view name) {
        const std::size_t at = policy.find(std::string(name) + " ");
        return at == std::string::npos ? std::string() : policy.substr(at, policy.find(';', at) - at);
    };
    // The leading space makes each source match at the start of a token and not in the middle of
    // another address.
    for (const char* source : {" plugin-asset:", " http://plugin-asset.localhost"}) {
        EXPECT_NE(directive("img-src").find(source), std::string::npos) << source;
        EXPECT_NE(directive("media-src").find(source), std::string::npos) << source;
    }
    // The port comes from the argument of content_security_policy. The loopback endpoint belongs
    // to media-src and must stay out of img-src.
    EXPECT_NE(directive("media-src").find(" http://127.0.0.1:40123"), std::string::npos);
    EXPECT_EQ(directive("img-src").find("127.0.0.1"), std::string::npos);
}

// Pieces that matter to both readers: range syntax, a number one past 64 bits, whole and broken
// escapes, and bytes that are not valid UTF-8 on their own.
const std::string k_fragments[] = {"bytes=", "-", ",", " ", "\t", "+", "0", "9", "18446744073709551616", "%",
                                   "%41", "%zz", "/", "_", "\x7f", "\xC3", "\xFF"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::plugin_asset_request_one>;

TEST(AssetRequestFuzz, SeedsAndMutationsNeverFault) {
    // Demands at least three from the replay, so the test cannot pass on a missing or empty seed
    // set.
    EXPECT_GE(corvanta::test::fuzz_replay("plugin_asset_request", k_fragments, one), 3u);
    // Two long inputs: a number far beyond 64 bits, and a path made of nothing but broken escapes.
    one("bytes=" + std::string(100000, '9') + "-");
    one("/" + std::string(100000, '%'));
}

}  // namespace asset_request_test
}  // namespace
