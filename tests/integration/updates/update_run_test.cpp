// One update check against a loopback feed: manifests signed at test time by minisign with the
// fixtures' key, packages served, redirected, refused and tampered with; every published phase
// and what is left in the updates folder.
#include <sodium.h>
#include <sys/stat.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <map>

#include "core/updates/manifest.hpp"
#include "host/updates/update_run.hpp"
#include "tests/integration/test_support.hpp"
#include "tests/integration/loopback_http.hpp"

using namespace corvanta;
using core::Json;
using core::UpdatePhase;
namespace fs = std::filesystem;

namespace {
namespace update_run_test {

// Runs the updater's check from start to finish and records each state it publishes, then compares
// phases, messages and the files left in the updates folder. A map from request target to raw
// answer drives the loopback feed, so a test sets up manifest and package by filling it before the
// run. Manifests are signed by calling the minisign program with the fixture key, whose public
// half the updater is given. Updater state outlives a run, so cases that must not affect one
// another each take a fresh updater on the same feed and folder.
const fs::path k_fixtures = fs::path(CORVANTA_SOURCE_DIR) / "tests/fixtures/updates";

// The key is the second line of the file, after a comment line. With line breaks at 10 and 67 the
// text starts at 11 and is 67 - 10 - 1 = 56 characters long, without either break.
std::string fixture_key() {
    const std::string text = *test::file_text(k_fixtures / "test-key.pub");
    const std::size_t line = text.find('\n');
    return text.substr(line + 1, text.find('\n', line + 1) - line - 1);
}

std::string sha256_of(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return core::sha256_hex(digest);
}

// minisign's own signature over exactly `bytes`: plain Ed25519 with -l, over a hash without.
std::string minisign(const fs::path& folder, const std::string& bytes, bool plain = true) {
    // The count gives each message a file of its own, so several signatures made in one test's
    // folder do not collide.
    static int counter = 0;
    const fs::path message = folder / ("signed-" + std::to_string(++counter) + ".json");
    test::file_write(message, bytes);
    // Input comes from /dev/null so that a prompt cannot hang the test; output is dropped, which
    // leaves the exit status as the sign of failure.
    const std::string command = "minisign -S " + std::string(plain ? "-l " : "") + "-s '" +
                                (k_fixtures / "test-key.sec").string() + "' -m '" + message.string() + "' -x '" +
                                message.string() + ".minisig' </dev/null >/dev/null 2>&1";
    // Throws because the helper returns a string, and a fatal gtest assertion can be used only in
    // a function that returns void.
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("minisign could not sign");
    return *test::file_text(message.string() + ".minisig");
}

// Gives a coroutine without a result a value to return, so that the awaiting helper has something
// to hand back once the work is done.
boost::asio::awaitable<bool> to_end(boost::asio::awaitable<void> work) {
    co_await std::move(work);
    co_return true;
}

// The two lists run in step: the same index belongs to the same publication. The staged path is
// recorded apart because the status JSON does not contain it.
struct Published {
    std::vector<Json> statuses;
    std::vector<std::optional<std::string>> staged;
};

class UpdateRun : public ::testing::Test {
protected:
    test::TempFolder temp;
    fs::path updates = temp / "data" / "updates";
    boost::asio::thread_pool pool{2};
    host::BlockingRun blocking = [this](std::function<void()> job) { boost::asio::post(pool, std::move(job)); };
    std::map<std::string, std::string> routes;  // target -> whole answer
    // The map is looked up at each request, so routes may change between runs while the feed keeps
    // its address. A target without a route gets a 404 page.
    test::LoopbackHttp feed{[this](const test::HttpSeen& seen, test::HttpReply& reply) {
        const auto found = routes.find(seen.target);
        reply.send(found != routes.end() ? found->second : test::http_answer("404 Not Found", "<html>no</html>"));
    }};
    // Must stay below the feed and the folder: fresh() asks the feed for its address while the
    // fixture is still being built.
    std::shared_ptr<host::Updater> updater = fresh();

    // A new updater starts with no history. That matters in loops over cases, because a phase left
    // by one run can change the next: after Ready, a check does nothing.
    std::shared_ptr<host::Updater> fresh() {
        auto made = std::make_shared<host::Updater>();
        made->base_address = feed.base();
        made->public_key = fixture_key();
        made->loopback_http = true;
        made->client = host::http_client_build(std::chrono::seconds(1200));
        return made;
    }

    Published run() { return run_on(updater); }
    // The callback fills a local variable by reference, which holds because the run is awaited to
    // its end before the function returns.
    Published run_on(const std::shared_ptr<host::Updater>& target) {
        Published published;
        auto running = host::update_run(target, blocking, [&](const core::UpdateState& state) {
            published.statuses.push_back(core::update_status_json(state));
            published.staged.push_back(state.staged);
        }, updates);
        EXPECT_TRUE(test::await_now(to_end(std::move(running))));
        return published;
    }

    // The manifest for `signed_part`, signed over its compact form unless another text is given.
    void serve_manifest(const Json& signed_part, std::optional<std::string> signature = std::nullopt) {
        // The signature covers the compact bytes of the signed part, while the manifest is served
        // indented. A check over the bytes as received would therefore fail.
        Json manifest = Json::object();
        manifest["signature"] = signature ? *signature : minisign(temp.path(), core::manifest_signed_bytes(signed_part));
        manifest["signed"] = signed_part;
        routes["/v1/update/latest.json"] = test::http_answer("200 OK", manifest.dump(2), "Content-Type: application/json\r\n");
    }

    // The digest is taken from the package passed in, whatever the route later serves, so a test
    // makes a mismatch by serving something else. The accented note puts text beyond ASCII into
    // the signed bytes.
    Json offer(const std::string& version, const std::string& package, const std::string& path = "/p.zip") {
        return Json{{"version", version}, {"url", feed.url(path)}, {"sha256", sha256_of(package)}, {"notes", "é"}};
    }

    static std::vector<std::string> phases(const Published& published) {
        std::vector<std::string> names;
        for (const Json& status : published.statuses)
            names.push_back(status["state"]);
        return names;
    }

    // A missing folder lists as empty, so an empty result means that nothing was left, whether or
    // not the folder was ever made. Sorting makes the comparison independent of directory order.
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(updates, ignored))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(UpdateRun, StagesAVerifiedPackageAndRemovesOlderOnes) {
    const std::string package = "PK\x03\x04 the new install folder";
    // The signed address leads to the package through two redirects, both with relative locations.
    serve_manifest(offer("0.7.5", package, "/hop1"));
    routes["/hop1"] = test::http_answer("302 Found", "", "Location: /hop2\r\n");
    routes["/hop2"] = test::http_answer("301 Moved", "", "Location: /p.zip\r\n");
    routes["/p.zip"] = test::http_answer("200 OK", package);
    // Only this older package should disappear. The install log and the subfolder prove that the
    // clean-up does not simply empty the folder.
    test::file_write(updates / "Corvanta-Setup-0.7.3.zip", "old");
    test::file_write(updates / "install.log", "earlier install\n");
    fs::create_directories(updates / "kept-folder");

    const Published published = run();
    ASSERT_EQ(phases(published), (std::vector<std::string>{"checking", "downloading", "ready"}));
    EXPECT_EQ(published.statuses[1].dump(),
              R"({"state":"downloading","current":"0.7.4","version":"0.7.5","percent":0,"message":""})");
    EXPECT_EQ(published.statuses[2].dump(),
              R"({"state":"ready","current":"0.7.4","version":"0.7.5","percent":100,"message":""})");
    const fs::path staged = updates / "Corvanta-Setup-0.7.5.zip";
    // Index 2 is the ready state, the one that carries the path of the staged package.
    EXPECT_EQ(published.staged[2], staged.string());
    EXPECT_EQ(test::file_text(staged), package);
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"Corvanta-Setup-0.7.5.zip", "install.log", "kept-folder"}));
    struct stat info{};
    ASSERT_EQ(::stat(staged.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Neither request carries a user agent of the updater's own.
    for (const auto& seen : feed.seen())
        EXPECT_FALSE(seen.header("user-agent")) << seen.target;

    // Ready lasts: a second check neither asks the feed nor publishes.
    const std::size_t asked = feed.seen().size();
    // Uses the same updater again, whose state is still Ready from the run above.
    EXPECT_TRUE(run().statuses.empty());
    EXPECT_EQ(feed.seen().size(), asked);
}

TEST_F(UpdateRun, ManifestsThatAreNotTrustedChangeNothingElse) {
    const std::string package = "package";
    const Json signed_part = offer("0.7.5", package);
    const std::string good = minisign(temp.path(), core::manifest_signed_bytes(signed_part));
    // Same members and values in another order. The order is kept when the object is written out,
    // so the bytes differ from the signed ones and a good signature no longer fits.
    Json reordered = Json::object();
    reordered["url"] = signed_part["url"];
    reordered["version"] = signed_part["version"];
    reordered["sha256"] = signed_part["sha256"];
    reordered["notes"] = signed_part["notes"];
    // 73 bytes: one byte short of minisign's layout.
    std::string raw(74, '\0');
    {
        // The signature itself is the second line of minisign's output, below a comment line.
        const std::size_t start = good.find('\n') + 1;
        const std::string line = good.substr(start, good.find('\n', start) - start);
        std::size_t length = 0;
        // The buffer has exactly the 74 bytes of a full signature, so decoding succeeds only if
        // the line holds no more than that.
        ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), line.data(), line.size(),
                                    nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL), 0);
    }
    // The length macro counts the closing null character: 73 bytes encode to 100 characters, so
    // the string has 101 until the resize below removes the last one.
    std::string short_line(sodium_base64_ENCODED_LEN(73, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(short_line.data(), short_line.size(), reinterpret_cast<const unsigned char*>(raw.data()), 73,
                      sodium_base64_VARIANT_ORIGINAL);
    short_line.resize(short_line.size() - 1);

    struct Case {
        std::string body;
        std::string message;
    };
    const std::string not_ours = "the update manifest is not signed by this build's key";
    // Four of these carry real signatures that must still fail or were cut: over reordered
    // members, over a hash instead of the plain bytes, over the indented text, and one byte short.
    // The rest lack a readable manifest, a signed part or a signature string.
    const Case cases[] = {
        {"<html>maintenance</html>", "the update manifest is not JSON"},
        {R"({"signature":"x"})", "the update manifest is not signed"},
        {R"(["signed"])", "the update manifest is not signed"},
        {Json{{"signature", good}, {"signed", reordered}}.dump(), not_ours},
        {Json{{"signature", minisign(temp.path(), core::manifest_signed_bytes(signed_part), false)},
              {"signed", signed_part}}.dump(),
         not_ours},
        {Json{{"signature", minisign(temp.path(), signed_part.dump(2))}, {"signed", signed_part}}.dump(), not_ours},
        {Json{{"signed", signed_part}}.dump(), "the update manifest carries no signature"},
        {Json{{"signature", 5}, {"signed", signed_part}}.dump(), "the update manifest carries no signature"},
        {Json{{"signature", short_line}, {"signed", signed_part}}.dump(), "the update signature is the wrong length"},
    };
    routes["/p.zip"] = test::http_answer("200 OK", package);
    for (const auto& item : cases) {
        routes["/v1/update/latest.json"] = test::http_answer("200 OK", item.body);
        auto target = fresh();
        const Published published = run_on(target);
        ASSERT_EQ(phases(published), (std::vector<std::string>{"checking", "error"})) << item.body;
        EXPECT_EQ(published.statuses[1]["message"], item.message) << item.body;
        // The version inside a manifest that failed its check is not passed on to the page.
        EXPECT_TRUE(published.statuses[1]["version"].is_null());
    }
    // The package was there to fetch, so its absence from the requests shows that the signature is
    // settled before any download.
    for (const auto& seen : feed.seen())
        EXPECT_NE(seen.target, "/p.zip");
    EXPECT_TRUE(folder_names().empty());

    // The same check with the right manifest goes on from the error.
    serve_manifest(signed_part, good);
    EXPECT_EQ(phases(run()), (std::vector<std::string>{"checking", "downloading", "ready"}));
}

TEST_F(UpdateRun, VersionsThatAreNotNewerEndIdle) {
    // Build metadata does not make a version newer, and a release candidate comes before its
    // release. An empty text, a number and null also end idle rather than in an error.
    const Json offers[] = {Json("0.7.4"), Json("0.7.3"), Json("0.7.4+build.7"), Json("0.7.4-rc.1"), Json(""), Json(75), Json(nullptr)};
    for (const Json& version : offers) {
        // Built by hand because offer() takes only a text as version. The signature is good, so
        // the outcome depends on the version alone.
        Json signed_part{{"version", version}, {"url", feed.url("/p.zip")}, {"sha256", sha256_of("x")}};
        serve_manifest(signed_part);
        auto target = fresh();
        {
            // Leaves traces of an earlier failure, to show that "checking" drops the old message
            // and that the idle state drops the old version.
            std::lock_guard guard(target->lock);
            target->state.version = "0.7.9";
            target->state.phase = UpdatePhase::Error;
            target->state.message = "earlier";
        }
        const Published published = run_on(target);
        ASSERT_EQ(phases(published), (std::vector<std::string>{"checking", "idle"})) << version.dump();
        EXPECT_EQ(published.statuses[0]["message"], "");
        EXPECT_EQ(published.statuses[1].dump(),
                  R"({"state":"idle","current":"0.7.4","version":null,"percent":0,"message":""})");
    }
    EXPECT_TRUE(folder_names().empty());
}

TEST_F(UpdateRun, DownloadsThatDoNotMatchLeaveNothingBehind) {
    const std::string package = "the real package";
    struct Case {
        Json signed_part;
        std::string answer;  // served at /p.zip
        std::string message;
    };
    // The digest is right but written in capitals, and it is refused: the comparison is by exact
    // text.
    Json upper = offer("0.7.5", package);
    std::string digest = upper["sha256"];
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
    upper["sha256"] = digest;
    Json no_url = offer("0.7.5", package);
    no_url.erase("url");
    Json no_digest = offer("0.7.5", package);
    no_digest["sha256"] = 1;
    Json bad_name = offer("9.9.9/../../x", package);
    Json file_url = offer("0.7.5", package);
    file_url["url"] = "file:///etc/passwd";
    // Its route redirects to itself, so the download can end only by giving up on redirects.
    Json too_far = offer("0.7.5", package, "/loop");
    const std::string mismatch = "the downloaded installer does not match its signed digest";
    // A 404 page ends as a digest mismatch, like a package with one byte too many. The last answer
    // announces 100 bytes and sends five, which counts as an interruption instead.
    const Case cases[] = {
        {upper, test::http_answer("200 OK", package), mismatch},
        {offer("0.7.5", package), test::http_answer("404 Not Found", "<html>Not Found</html>"), mismatch},
        {offer("0.7.5", package), test::http_answer("200 OK", package + "x"), mismatch},
        {no_url, test::http_answer("200 OK", package), "the update manifest names no installer"},
        {no_digest, test::http_answer("200 OK", package), "the update manifest names no digest"},
        {file_url, "", "could not download the update"},
        {too_far, "", "could not download the update"},
        {offer("0.7.5", package), "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", "the download was interrupted"},
    };
    routes["/loop"] = test::http_answer("302 Found", "", "Location: /loop\r\n");
    for (const auto& item : cases) {
        serve_manifest(item.signed_part);
        routes["/p.zip"] = item.answer;
        auto target = fresh();
        const Published published = run_on(target);
        ASSERT_EQ(phases(published), (std::vector<std::string>{"checking", "downloading", "error"}))
            << item.signed_part.dump();
        EXPECT_EQ(published.statuses[2]["message"], item.message) << item.signed_part.dump();
        // The manifest passed its signature check, so unlike an untrusted one it leaves its
        // version in the error state. The percentage is back at 0 and no staged path is given.
        EXPECT_EQ(published.statuses[2]["version"], "0.7.5");
        EXPECT_EQ(published.statuses[2]["percent"], 0);
        EXPECT_FALSE(published.staged[2]);
        // Also shows that a partly written or mismatched download does not stay in the folder.
        EXPECT_TRUE(folder_names().empty()) << item.signed_part.dump();
    }

    // A version that would name a file elsewhere is refused before anything is downloaded.
    serve_manifest(bad_name);
    // There is no "downloading" phase in between, unlike in the cases above.
    const Published published = run();
    ASSERT_EQ(phases(published), (std::vector<std::string>{"checking", "error"}));
    EXPECT_EQ(published.statuses[1]["message"], "the update manifest offers a version that cannot name a file");
}

TEST_F(UpdateRun, ServersThatDoNotAnswer) {
    auto unset = fresh();
    unset->base_address.clear();
    // Only the last status matters in this test, so each case compares the final message alone.
    EXPECT_EQ(run_on(unset).statuses.back()["message"], "no update endpoint is configured in this build");

    routes["/v1/update/latest.json"] = test::http_answer("500 Internal Server Error", "{}");
    EXPECT_EQ(run_on(fresh()).statuses.back()["message"], "the update server had nothing to say");

    // The base is used as it is: a trailing slash asks for "//v1/...".
    auto slashed = fresh();
    slashed->base_address += "/";
    // The doubled slash matches no route, so the feed answers 404, and that gives the same message
    // as the 500 above.
    EXPECT_EQ(run_on(slashed).statuses.back()["message"], "the update server had nothing to say");
    EXPECT_EQ(feed.seen().back().target, "//v1/update/latest.json");

    // Plain http is for a test's own loopback feed only.
    auto plain = fresh();
    plain->loopback_http = false;
    EXPECT_EQ(run_on(plain).statuses.back()["message"], "could not reach the update server");

    auto closed = fresh();
    {
        // This server lives only inside the block. Its address is copied out, and once the server
        // is gone a connection to it finds nobody listening.
        test::LoopbackHttp gone{[](const test::HttpSeen&, test::HttpReply&) {}};
        closed->base_address = gone.base();
    }
    EXPECT_EQ(run_on(closed).statuses.back()["message"], "could not reach the update server");
}

TEST_F(UpdateRun, OnlyOneCheckRunsAtATime) {
    // Holds the first check open: the slow feed does not answer until the promise is set, so the
    // second check surely starts while the first is running.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    test::LoopbackHttp slow{[&](const test::HttpSeen&, test::HttpReply& reply) {
        released.wait();
        reply.send(test::http_answer("200 OK", "not json"));
    }};
    updater->base_address = slow.base();
    boost::asio::io_context io;
    std::vector<std::string> first;
    // The first check runs on its own io_context and thread, because run() blocks this one.
    boost::asio::co_spawn(io, host::update_run(updater, blocking, [&](const core::UpdateState& state) {
        first.push_back(std::string(core::update_phase_name(state.phase)));
    }, updates), boost::asio::detached);
    std::thread runner([&] { io.run(); });
    // Once the request has been seen, the first check is past its start, and the second cannot win
    // the race to be first.
    ASSERT_TRUE(slow.wait_seen(1));
    // The second check uses the same updater; it returns at once without publishing and without
    // waiting for the first.
    EXPECT_TRUE(run().statuses.empty());
    release.set_value();
    runner.join();
    // Read after the join, so the runner thread is no longer adding to the list. The first check
    // finishes normally, undisturbed by the second.
    EXPECT_EQ(first, (std::vector<std::string>{"checking", "error"}));
    EXPECT_EQ(slow.seen().size(), 1u);
}

TEST_F(UpdateRun, AFolderThisUserCannotChangeIsNotUpdated) {
    const fs::path install = temp / "opt" / "Corvanta";
    fs::create_directories(install);
    // The superuser writes any folder whatever its mode, but not an immutable one.
    const bool root = ::geteuid() == 0;
    auto chattr = [&](const std::string& flag) {
        return std::system(("chattr " + flag + " '" + install.string() + "' 2>/dev/null").c_str()) == 0;
    };
    // The flag is tried first, and the test is skipped if it cannot be set, since nothing else
    // here would stop the superuser from writing.
    if (root && !chattr("+i"))
        GTEST_SKIP() << "the superuser may write any folder, and this file system has no immutable folders";
    // Takes the write permission from the parent, not from the install folder: replacing a folder
    // means renaming it, and that changes the parent.
    if (!root)
        fs::permissions(temp / "opt", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string package = "package";
    serve_manifest(offer("0.7.5", package));
    routes["/p.zip"] = test::http_answer("200 OK", package);
    updater->install_folder = install;
    const Published published = run();
    // Restored before the assertions, because a fatal one returns at once and would leave a folder
    // that the temporary folder's clean-up could not remove.
    if (root)
        chattr("-i");
    else
        fs::permissions(temp / "opt", fs::perms::owner_all);
    ASSERT_EQ(phases(published), (std::vector<std::string>{"checking", "downloading", "error"}));
    EXPECT_EQ(published.statuses[2]["message"],
              "this copy of Corvanta is in " + install.string() + ", which it cannot change, so it cannot update itself");
    EXPECT_TRUE(folder_names().empty());
}

}  // namespace update_run_test
}  // namespace
