// The repository download against a loopback server of the test's own: the archive after a
// redirect, the site's refusals, the size cap announced and unannounced, the redirects that are
// not followed, and no credential sent whatever the environment offers.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/plugins/github.hpp"
#include "tests/integration/plugins/zip_support.hpp"
#include "tests/integration/test_support.hpp"
#include "tests/integration/loopback_http.hpp"

using namespace corvanta;
using namespace corvanta::test;

namespace {
namespace github_download_test {

// Serves a small plugin archive, or a broken answer, from a loopback HTTP server and checks what
// the repository download makes of it. Each download case goes through one helper that parses the
// repository text, downloads with a fresh client and folds success or failure into a single
// string, so an expectation compares the exact wording. The server's record of requests then shows
// what was asked and how often. The last test covers a closed port and how the API base is read
// from the environment.
const std::string k_manifest = R"({"id": "clock", "name": "Clock", "version": "1.0.0", "main": "init.luau", "apiVersion": 1, "slot": "topbar"})";

// Everything sits under one top folder, which the download has to see past to find plugin.json.
// The folder entry is not counted as a file: four entries go in and the tests expect "loaded clock
// 3".
std::string fixture_zipball() {
    return zip_build({{"acme-tools-1a2b/", "", ZipItem::Kind::Folder},
                      zip_item("acme-tools-1a2b/README.md", "# tools"),
                      zip_item("acme-tools-1a2b/plugin.json", k_manifest),
                      zip_item("acme-tools-1a2b/init.luau", "return 1\n")});
}

// The text must parse to a repository: std::get throws for any other kind of source. A parse error
// and a download error come back the same way, as the bare message.
std::string downloaded(const std::string& text, const std::string& api_base) {
    auto parsed = core::plugin_source_parse(text, [](std::string_view) { return false; });
    if (!parsed)
        return parsed.error();
    const auto loaded = host::repository_download(std::get<core::RepositorySource>(*parsed),
                                                  host::http_client_build(test::ceiling(std::chrono::seconds(20))), api_base);
    return loaded ? "loaded " + loaded->id + " " + std::to_string(loaded->files.size()) : loaded.error();
}

TEST(RepositoryDownload, FollowsOneRedirectToTheArchiveAndSendsNoCredential) {
    TempFolder home;
    // A netrc entry for the very host asked would be sent if the client read it.
    file_write(home / ".netrc", "machine 127.0.0.1 login someone password hunter2\n");
    // Set after the .netrc is written and before the client is built. The folder is declared
    // first, so it outlives the override that points at it.
    EnvOverride home_env("HOME", home.path().c_str());
    const std::string zipball = fixture_zipball();
    LoopbackHttp server([&](const HttpSeen& seen, HttpReply& reply) {
        if (seen.target == "/repos/acme/tools/zipball/main")
            reply.send(http_answer("302 Found", "", "Location: /codeload/acme/tools/main.zip\r\n"));
        else if (seen.target == "/codeload/acme/tools/main.zip")
            reply.send(http_answer("200 OK", zipball, "Content-Type: application/zip\r\n"));
        else
            reply.send(http_answer("404 Not Found", "{}"));
    });
    EXPECT_EQ(downloaded("acme/tools@main", server.base()), "loaded clock 3");
    // Copied before the second download below, so the count is two: the API address and the
    // archive it redirects to.
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& request : seen) {
        EXPECT_EQ(request.header("user-agent"), "Corvanta");
        EXPECT_FALSE(request.header("authorization"));
        EXPECT_FALSE(request.header("cookie"));
    }
    // The same zip is served again, but now only the widgets folder of branch main counts, and the
    // plugin.json one level up is not taken instead.
    EXPECT_EQ(downloaded("https://github.com/acme/tools/tree/main/widgets", server.base()),
              "there is no plugin.json in widgets");
}

// Repository texts without an @ref ask for an address ending in /zipball, with no branch after it,
// which is what the handler matches on.
TEST(RepositoryDownload, EachRefusalOfTheSite) {
    LoopbackHttp server([](const HttpSeen& seen, HttpReply& reply) {
        if (seen.target.ends_with("/limited/zipball"))
            reply.send(http_answer("403 Forbidden", R"({"message": "API rate limit exceeded"})"));
        else if (seen.target.ends_with("/gone/zipball"))
            reply.send(http_answer("404 Not Found", "{}"));
        else if (seen.target.ends_with("/broken/zipball"))
            reply.send(http_answer("500 Internal Server Error", ""));
        else if (seen.target.ends_with("/announced/zipball"))
            reply.send("HTTP/1.1 200 OK\r\nContent-Length: 33554433\r\nConnection: close\r\n\r\nPK");
        else if (seen.target.ends_with("/unannounced/zipball") || seen.target.ends_with("/exact/zipball")) {
            // 33554432 is 32 * 1024 * 1024, the largest size accepted; the other is one byte more.
            // Neither answer states a length, so the cap has to be kept by counting what arrives.
            const std::size_t size = seen.target.ends_with("/exact/zipball") ? 33554432 : 33554433;
            reply.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            reply.send(std::string(size, 'z'));
        } else if (seen.target.ends_with("/cut/zipball")) {
            // Promises 1000 bytes and closes after two, which must not pass for a complete
            // archive.
            reply.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nPK");
        } else if (seen.target.ends_with("/plain/zipball")) {
            reply.send(http_answer("302 Found", "", "Location: http://example.invalid/x.zip\r\n"));
        } else if (seen.target.ends_with("/file/zipball")) {
            reply.send(http_answer("302 Found", "", "Location: file:///etc/passwd\r\n"));
        }
    });
    EXPECT_EQ(downloaded("acme/limited", server.base()),
              "GitHub is refusing the download — anonymous requests are rate limited to 60 an hour, so this usually "
              "clears on its own");
    EXPECT_EQ(downloaded("acme/gone", server.base()), "acme/gone is private, or is not there");
    EXPECT_EQ(downloaded("acme/broken", server.base()), "GitHub answered 500 for acme/broken");
    EXPECT_EQ(downloaded("acme/announced", server.base()), "acme/announced is larger than a plugin repository should be");
    EXPECT_EQ(downloaded("acme/unannounced", server.base()),
              "acme/unannounced is larger than a plugin repository should be");
    // Reaching the zip reader at all shows that the cap let these bytes through; a run of z is
    // then no archive.
    EXPECT_EQ(downloaded("acme/exact", server.base()), "that is not a readable zip") << "32 MiB exactly is read";
    EXPECT_EQ(downloaded("acme/cut", server.base()), "the download stopped part way");
    EXPECT_EQ(downloaded("acme/plain", server.base()), "could not reach GitHub for acme/plain");
    EXPECT_EQ(downloaded("acme/file", server.base()), "could not reach GitHub for acme/file");
    // Nine downloads, one request each, so no refusal was retried either.
    EXPECT_EQ(server.seen().size(), 9u) << "no redirect away from the loopback API was followed";
}

TEST(RepositoryDownload, NoAnswerAndTheApiBaseFromTheEnvironment) {
    std::string closed_base;
    {
        // Lives only long enough to be given a port; the address is kept after the server is gone.
        LoopbackHttp closed([](const HttpSeen&, HttpReply&) {});
        closed_base = closed.base();
    }
    EXPECT_EQ(downloaded("acme/tools", closed_base), "could not reach GitHub for acme/tools");

    {
        // A loopback address is accepted and loses its trailing slash, so paths can be appended to
        // it.
        EnvOverride api("CORVANTA_REPOSITORY_API", "http://127.0.0.1:9/");
        EXPECT_EQ(host::repository_api_base(), "http://127.0.0.1:9");
    }
    {
        // Any host that is not loopback is ignored in favour of the public API.
        EnvOverride api("CORVANTA_REPOSITORY_API", "http://example.invalid");
        EXPECT_EQ(host::repository_api_base(), "https://api.github.com");
    }
    EnvOverride api("CORVANTA_REPOSITORY_API", nullptr);
    EXPECT_EQ(host::repository_api_base(), "https://api.github.com");
}

}  // namespace github_download_test
}  // namespace
