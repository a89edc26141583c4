// The pages' security policy and how a request path finds its file.
#include <gtest/gtest.h>

#include "core/router/page_policy.hpp"

using namespace corvanta::core;

TEST(PagePolicy, PolicyTextIsTheFixedOne) {
    EXPECT_EQ(content_security_policy.size(), 432u);
}

TEST(PagePolicy, HashesExtendOnlyScriptSources) {
    std::string header = page_policy_header(content_security_policy, {"'sha256-A'", "'sha256-B'"});
    EXPECT_NE(header.find("script-src 'self' 'sha256-A' 'sha256-B'; "), std::string::npos);
    EXPECT_NE(header.find("style-src 'self' 'unsafe-inline'; "), std::string::npos);
    EXPECT_EQ(header.find("sha256", header.find("style-src")), std::string::npos);
    EXPECT_EQ(page_policy_header(content_security_policy, {}), content_security_policy);
}

TEST(PagePolicy, SelfIsAddedBeforeHashesWhenMissing) {
    EXPECT_EQ(page_policy_header("script-src 'none'; object-src 'none'", {"'sha256-A'"}),
              "script-src 'none' 'self' 'sha256-A'; object-src 'none'");
}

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

TEST(PagePolicy, MimeTypesByExtension) {
    EXPECT_EQ(mime_type_for("/index.html"), "text/html");
    EXPECT_EQ(mime_type_for("/vendor/xterm/xterm.JS"), "text/javascript");
    EXPECT_EQ(mime_type_for("/styles.css"), "text/css");
    EXPECT_EQ(mime_type_for("/no.ext/file"), "application/octet-stream");
}
