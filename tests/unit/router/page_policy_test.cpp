// The pages' security policy and how a request path finds its file.
#include <gtest/gtest.h>

#include "core/router/page_policy.hpp"

using namespace corvanta::core;

// Pins the text of the pages' security policy and the steps from a request path to a file and its
// type. The policy string is checked by length, then with a media port and with script hashes,
// each of which may widen one directive only. The path tests then cover decoding, the order of
// fallback files and the type by extension.
TEST(PagePolicy, PolicyTextIsTheFixedOne) {
    EXPECT_EQ(content_security_policy().size(), 432u);
}

TEST(PagePolicy, MediaEndpointJoinsOnlyMediaSources) {
    const std::string plain = content_security_policy();
    const std::string with = content_security_policy(40123);
    EXPECT_NE(with.find("media-src 'self' asset: http://asset.localhost plugin-asset: "
                        "http://plugin-asset.localhost http://127.0.0.1:40123; "),
              std::string::npos);
    // Nothing else changes: the origin appears once, and taking it out gives the plain policy.
    EXPECT_EQ(with.find("127.0.0.1"), with.rfind("127.0.0.1"));
    // Cutting the origin out again must restore the plain policy byte for byte. Had the origin
    // been missing, find would give npos and erase would throw, failing the test.
    std::string back = with;
    back.erase(back.find(" http://127.0.0.1:40123"), std::string(" http://127.0.0.1:40123").size());
    EXPECT_EQ(back, plain);
}

TEST(PagePolicy, HashesExtendOnlyScriptSources) {
    const std::string policy = content_security_policy();
    std::string header = page_policy_header(policy, {"'sha256-A'", "'sha256-B'"});
    EXPECT_NE(header.find("script-src 'self' 'sha256-A' 'sha256-B'; "), std::string::npos);
    EXPECT_NE(header.find("style-src 'self' 'unsafe-inline'; "), std::string::npos);
    // The search starts at style-src, as the hashes rightly stand earlier, in script-src. A hash
    // among the style sources would make browsers ignore 'unsafe-inline' there.
    EXPECT_EQ(header.find("sha256", header.find("style-src")), std::string::npos);
    EXPECT_EQ(page_policy_header(policy, {}), policy);
}

TEST(PagePolicy, SelfIsAddedBeforeHashesWhenMissing) {
    EXPECT_EQ(page_policy_header("script-src 'none'; object-src 'none'", {"'sha256-A'"}),
              "script-src 'none' 'self' 'sha256-A'; object-src 'none'");
}

// Escapes are decoded once, a malformed one such as %zz stays as written, a trailing slash is
// dropped, and an empty path means the index. Dot segments are decoded but not collapsed.
TEST(PagePolicy, RequestPaths) {
    struct Case {
        const char* uri;
        const char* path;
    } cases[] = {
        {"/", "/index.html"},     {"", "/index.html"},          {"/popout", "/popout"},
        {"/popout/", "/popout"},  {"/a%20b.js", "/a b.js"},     {"/bad%zz", "/bad%zz"},
        {"/%2e%2e/x", "/../x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asset_request_path(c.uri), c.path) << c.uri;
    EXPECT_EQ(asset_path_candidates("/popout"),
              (std::vector<std::string>{"/popout", "/popout.html", "/popout/index.html", "/index.html"}));
}

// The extension is matched without regard to case, and a dot in a folder name does not count.
TEST(PagePolicy, MimeTypesByExtension) {
    EXPECT_EQ(mime_type_for("/index.html"), "text/html");
    EXPECT_EQ(mime_type_for("/vendor/xterm/xterm.JS"), "text/javascript");
    EXPECT_EQ(mime_type_for("/styles.css"), "text/css");
    EXPECT_EQ(mime_type_for("/no.ext/file"), "application/octet-stream");
}
