// A page's requests for plugin assets as they arrive: through the scheme's handler, which hands the
// serving to the blocking pool, and, for video and sound, over real loopback HTTP to the media
// endpoint at "/<handle>?k=<key>".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "app/plugin_asset_scheme.hpp"
#include "app/runtime.hpp"
#include "host/log/log.hpp"
#include "host/media/media_endpoint.hpp"
#include "host/plugins/assets.hpp"
#include "tests/integration/hooks/http_raw.hpp"
#include "tests/integration/plugins/asset_support.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
namespace asset_serving_test {

using test::base64;
using test::pattern_bytes;

std::string header_in(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return "<none>";
}

// Searches only the part before the blank line, so bytes in the body cannot pass for a header. The
// line break in front of the name makes it match from the start of a line: "Length" does not find
// "Content-Length". For the last header there is no closing line break, and the value then runs to
// the end of the head.
std::string header_of(std::string_view answer, std::string_view name) {
    const std::string head(answer.substr(0, answer.find("\r\n\r\n")));
    const std::string wanted = "\r\n" + std::string(name) + ": ";
    const std::size_t at = head.find(wanted);
    if (at == std::string::npos)
        return "<none>";
    const std::size_t start = at + wanted.size();
    return head.substr(start, head.find("\r\n", start) - start);
}

class AssetServing : public ::testing::Test {
protected:
    // The members below are already built when this body runs. The folder is made first and then
    // recorded for the plugin "p", the name that the helpers open and write under.
    AssetServing() {
        host::log_init("info", "1");
        fs::create_directories(folder);
        host::asset_folder_record(*registry, "p", folder);
    }

    // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
    // failure the caller gets an empty handle and goes on.
    std::string handle_of(const core::Result<core::Json>& answer) {
        EXPECT_TRUE(answer) << answer.error();
        return answer ? answer->at("handle").get<std::string>() : std::string();
    }
    std::string opened(std::string_view name) { return handle_of(host::assets_open(*registry, "p", name)); }
    std::string written(std::string_view bytes, std::string_view mime) {
        return handle_of(host::assets_write(*registry, "p", mime, base64(bytes)));
    }

    test::TempFolder temp;
    // Needs `temp` to exist already, so it must stay below it. Resolving links in the temporary
    // path gives the registry the folder's real location.
    const fs::path folder = fs::canonical(temp.path()) / "p";
    std::shared_ptr<host::AssetRegistry> registry = std::make_shared<host::AssetRegistry>();
};

class AssetScheme : public AssetServing {
protected:
    // Turns the handler's callback into a plain return value by waiting on a future.
    platform::SchemeResponse ask(std::string path, std::vector<std::pair<std::string, std::string>> headers = {}) {
        // Shared with the callback, so an answer that comes after the wait was given up still
        // finds a promise to set.
        auto answered = std::make_shared<std::promise<platform::SchemeResponse>>();
        auto future = answered->get_future();
        app::plugin_asset_scheme(runtime, registry, platform::SchemeRequest{"GET", std::move(path), std::move(headers)},
                                 [answered](platform::SchemeResponse response) { answered->set_value(std::move(response)); });
        // Without a limit, a handler that dropped its callback would hang the whole run. The
        // exception fails just this test.
        if (future.wait_for(test::ceiling(10s)) != std::future_status::ready)
            throw std::runtime_error("the scheme never answered");
        return future.get();
    }

    // A member of the derived class, so it is destroyed before the registry and the folder of the
    // base fixture.
    app::Runtime runtime;
};

TEST_F(AssetScheme, PathAndFirstRangeDecideTheAnswer) {
    const std::string bytes = pattern_bytes(100);
    const std::string handle = written(bytes, "image/gif");
    // "%61" is "a", the shape a page's own encoding may take.
    std::string encoded = "/";
    // Writes each "a" of the handle as "%61", so the request below succeeds only if the path is
    // decoded before the lookup. A handle without an "a" goes out as it is.
    for (char c : handle)
        encoded += c == 'a' ? std::string("%61") : std::string(1, c);

    // The doubled slash is deliberate: it must reach the same asset as a single one does further
    // down.
    const auto whole = ask("//" + handle);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.mime, "image/gif");
    EXPECT_EQ(whole.body, bytes);
    EXPECT_EQ(header_in(whole.headers, "Content-Length"), "100");
    EXPECT_EQ(header_in(whole.headers, "Cache-Control"), "private, max-age=31536000, immutable");
    EXPECT_EQ(header_in(whole.headers, "Content-Range"), "<none>");

    // The first Range header counts, whatever its letter case; a second one is not read.
    const auto part = ask(encoded, {{"range", "bytes=10-19"}, {"Range", "bytes=0-0"}});
    // Both ends of a range are included, so 10-19 is ten bytes, the same as substr(10, 10). Had
    // the second header been used, the body would be a single byte.
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, bytes.substr(10, 10));
    EXPECT_EQ(header_in(part.headers, "Content-Range"), "bytes 10-19/100");

    // A Range that does not read is as none.
    EXPECT_EQ(ask("/" + handle, {{"Range", "bytes=-5"}}).status, 200);
    const auto past = ask("/" + handle, {{"Range", "bytes=100-"}});
    EXPECT_EQ(past.status, 416);
    EXPECT_EQ(header_in(past.headers, "Content-Range"), "bytes */100");

    // No handle at all, one slash too many inside the path, an escape that is not hexadecimal, and
    // one cut short. These are malformed and give 400, unlike the well-formed but closed handle
    // below, which gives 404.
    for (const char* bad : {"/", "//", "/abc/def", "/%zz", "/%4"}) {
        const auto refused = ask(bad);
        EXPECT_EQ(refused.status, 400) << bad;
        EXPECT_EQ(refused.mime, "") << bad;
        EXPECT_TRUE(refused.headers.empty()) << bad;
        EXPECT_EQ(refused.body, "") << bad;
    }
    ASSERT_TRUE(host::assets_close(*registry, "p", handle));
    const auto closed = ask("/" + handle);
    EXPECT_EQ(closed.status, 404);
    EXPECT_TRUE(closed.headers.empty());
}

TEST_F(AssetScheme, FilesGoToTheShellAsASpanOfTheOpenedFile) {
    // 10 MiB, more than two of the 4 MiB parts that the scheme answers with.
    const std::string bytes = pattern_bytes(10'485'760);
    test::file_write(folder / "clips" / "video.mp4", bytes);
    const std::string handle = opened("clips/video.mp4");

    // No range is asked for, yet the answer is partial: the first 4194304 bytes, which are offsets
    // 0 to 4194303.
    const auto first = ask("/" + handle);
    EXPECT_EQ(first.status, 206);
    EXPECT_EQ(first.mime, "video/mp4");
    ASSERT_NE(first.file, nullptr);
    EXPECT_EQ(first.file_offset, 0u);
    EXPECT_EQ(first.file_length, 4'194'304u);
    EXPECT_EQ(header_in(first.headers, "Content-Range"), "bytes 0-4194303/10485760");

    const auto part = ask("/" + handle, {{"Range", "bytes=100-199"}});
    ASSERT_NE(part.file, nullptr);
    std::string body(100, '\0');
    // The answer names a place in the opened file instead of carrying the bytes. Reading 100 bytes
    // from its offset must give the file's bytes 100 to 199.
    ASSERT_EQ(part.file->read_at(part.file_offset, body.data(), body.size()).value(), 100u);
    EXPECT_EQ(body, bytes.substr(100, 100));

    // The handle is still open here. The file being gone is enough for a 404.
    fs::remove(folder / "clips" / "video.mp4");
    EXPECT_EQ(ask("/" + handle).status, 404);
}

class AssetMediaEndpoint : public AssetServing {
protected:
    AssetMediaEndpoint() {
        // The threads start before there is any work, and `guard` is what keeps `run` from
        // returning at once.
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([this] { io.run(); });
        host::MediaEndpointStart start;
        start.scope = std::make_shared<platform::AssetScope>();
        // Holds its own share of the registry, so the callback does not depend on the fixture's
        // pointer.
        start.named = [registry = registry](std::string_view path, std::optional<std::string_view> range) {
            return host::asset_media_serve(*registry, path, range);
        };
        // Passes blocking work to a separate pool, which leaves the two `io` threads free for the
        // connections.
        start.blocking = [this](std::function<void()> work) { boost::asio::post(blocking, std::move(work)); };
        auto started = host::media_endpoint_start(io, std::move(start));
        if (!started)
            throw std::runtime_error("the media endpoint did not start");
        // Keeps the port and the key of this start, which `get` needs for each request.
        at = *started;
    }
    // The `io` threads are stopped and joined first, so they can post nothing more to the pool,
    // which then finishes what it has. A std::thread destroyed before it is joined would end the
    // process.
    ~AssetMediaEndpoint() override {
        guard.reset();
        io.stop();
        for (auto& thread : threads)
            thread.join();
        blocking.join();
    }

    // `extra` goes into the request as it is, so each header in it must end with its own line
    // break. Leaving `key` out sends the right one, while an empty string sends "?k=" with nothing
    // after it.
    std::string get(const std::string& handle, std::string extra = {}, std::string method = "GET",
                    std::optional<std::string> key = std::nullopt) {
        return test::http_exchange(at.port, method + " /" + handle + "?k=" + key.value_or(at.key) +
                                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(at.port) + "\r\n" +
                                                extra + "Connection: close\r\n\r\n");
    }

    boost::asio::io_context io;
    // Built from `io`, so it has to be declared below it.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::vector<std::thread> threads;
    boost::asio::thread_pool blocking{2};
    host::MediaEndpointAddress at;
};

TEST_F(AssetMediaEndpoint, VideoAndSoundByHandleWithTheRunsKey) {
    const std::string bytes = pattern_bytes(10'485'760);
    test::file_write(folder / "video.webm", bytes);
    const std::string video = opened("video.webm");

    const std::string part = get(video, "Range: bytes=100-199\r\n");
    // On failure just the start of the answer is printed, enough for the head without the binary
    // body.
    EXPECT_EQ(test::http_status(part), 206) << part.substr(0, 300);
    EXPECT_EQ(header_of(part, "Content-Type"), "video/webm");
    EXPECT_EQ(header_of(part, "Content-Range"), "bytes 100-199/10485760");
    EXPECT_EQ(test::http_body(part), bytes.substr(100, 100));

    // Not cut at 4 MiB as on the scheme: the webview's player would take the first answer's
    // length for the whole video's.
    const std::string whole_video = get(video);
    EXPECT_EQ(test::http_status(whole_video), 200);
    EXPECT_EQ(header_of(whole_video, "Content-Length"), "10485760");
    EXPECT_EQ(header_of(whole_video, "Content-Range"), "<none>");
    // Compared inside EXPECT_TRUE, because a failing EXPECT_EQ would print both 10 MiB strings.
    EXPECT_TRUE(test::http_body(whole_video) == bytes);
    // An open-ended range runs to the last byte, offset 10485759, again without the 4 MiB cut.
    const std::string rest = get(video, "Range: bytes=100-\r\n");
    EXPECT_EQ(header_of(rest, "Content-Range"), "bytes 100-10485759/10485760");
    EXPECT_TRUE(test::http_body(rest) == bytes.substr(100));

    // The first offset past the end, one more than the last valid one.
    const std::string past = get(video, "Range: bytes=10485760-\r\n");
    EXPECT_EQ(test::http_status(past), 416);
    EXPECT_EQ(header_of(past, "Content-Range"), "bytes */10485760");

    // Written sound is sent from memory.
    const std::string sound_bytes = pattern_bytes(3000);
    const std::string sound = written(sound_bytes, "audio/wav");
    const std::string whole = get(sound);
    EXPECT_EQ(test::http_status(whole), 200);
    EXPECT_EQ(test::http_body(whole), sound_bytes);
    // Starting at 2990 of 3000 leaves the last ten bytes.
    const std::string tail = get(sound, "Range: bytes=2990-\r\n");
    EXPECT_EQ(test::http_body(tail), sound_bytes.substr(2990));
    // HEAD gives the length that GET would have, but sends no body.
    const std::string head = get(sound, {}, "HEAD");
    EXPECT_EQ(header_of(head, "Content-Length"), "3000");
    EXPECT_EQ(test::http_body(head), "");
}

TEST_F(AssetMediaEndpoint, RefusesWhatTheSchemeKeepsAndWhoeverIsNotThePage) {
    test::file_write(folder / "clip.webm", "clip");
    const std::string video = opened("clip.webm");
    const std::string picture = written("poster", "image/png");
    std::string wrong_key = at.key;
    // Swaps the last character for a different one, so the wrong key has the right length and
    // differs in one place.
    wrong_key.back() = wrong_key.back() == '0' ? '1' : '0';

    // The plain request works, so each refusal of the same video below comes from the one thing
    // changed in it.
    EXPECT_EQ(test::http_status(get(video)), 200);
    // A wrong key gets the same 404 as a closed handle, so the status does not tell which of the
    // two was at fault.
    EXPECT_EQ(test::http_status(get(video, {}, "GET", wrong_key)), 404);
    EXPECT_EQ(test::http_status(get(video, {}, "GET", "")), 404);
    // The key is right here; the Origin header alone leads to the 403.
    EXPECT_EQ(test::http_status(get(video, "Origin: corvanta://localhost\r\n")), 403);
    EXPECT_EQ(test::http_status(get(video, {}, "POST")), 405);
    // Posters and other pictures stay on the scheme.
    EXPECT_EQ(test::http_status(get(picture)), 404);
    EXPECT_EQ(test::http_status(get("%zz")), 400);
    // Written out by hand because `get` fixes the host as 127.0.0.1. The port and the key are
    // right, and the name "localhost" is what gets refused.
    EXPECT_EQ(test::http_status(test::http_exchange(at.port, "GET /" + video + "?k=" + at.key +
                                                                 " HTTP/1.1\r\nHost: localhost:" +
                                                                 std::to_string(at.port) + "\r\n\r\n")),
              403);
    ASSERT_TRUE(host::assets_close(*registry, "p", video));
    const std::string closed = get(video);
    // The same answer is used again in the loop below, beside a 400, the picture's 404 and a 416
    // for a range starting at 99 in a sound of three bytes.
    EXPECT_EQ(test::http_status(closed), 404);
    // The player keeps its connection open: an answer without a body still says how long it is.
    for (const std::string& answer : {closed, get("%zz"), get(picture), get(written("abc", "audio/wav"), "Range: bytes=99-\r\n")})
        EXPECT_EQ(header_of(answer, "Content-Length"), "0") << answer.substr(0, 200);
}

}  // namespace asset_serving_test
}  // namespace
