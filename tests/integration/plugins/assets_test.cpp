// Plugin assets on real files: handles given back for the same content, the limit per plugin, what
// the disk shows refused by name, the listing, closing and releasing, and each request's answer
// read from the file as it is at that moment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "core/base/json.hpp"
#include "host/plugins/assets.hpp"
#include "tests/integration/plugins/asset_support.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
namespace fs = std::filesystem;
using core::Json;

namespace {
namespace assets_test {

using test::base64;
using test::pattern_bytes;

// Ten mebibytes, or two and a half times the 4,194,304 bytes that a request without a range gets
// back, so one answer cannot carry the whole video.
constexpr std::size_t k_video = 10'485'760;

std::string header_of(const core::MediaHead& head, std::string_view name) {
    for (const auto& [key, value] : head.headers)
        if (key == name)
            return value;
    return "<none>";
}

// The body an answer promises, read the way the shell or the endpoint reads it.
std::string body_of(const host::MediaFileAnswer& answer) {
    // Written assets are answered from memory. The string may hold more than the answer promises,
    // so offset and length from the head cut out the part; an offset past the end would make
    // substr throw.
    if (answer.bytes)
        return answer.bytes->substr(answer.head.offset, answer.head.length);
    // An answer with neither bytes nor a file, such as a refusal, has an empty body.
    if (!answer.file)
        return {};
    std::string body(answer.head.length, '\0');
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so each pass continues at offset plus what
    // has already arrived. A failed read or a read of zero bytes ends the loop, which would
    // otherwise never finish on a file shorter than promised.
    while (got < body.size()) {
        auto read = answer.file->read_at(answer.head.offset + got, body.data() + got, body.size() - got);
        if (!read || *read == 0)
            break;
        got += *read;
    }
    // Cut to what really arrived, so a short read shows up as a shorter body and not as one padded
    // with zero bytes.
    body.resize(got);
    return body;
}

// GoogleTest builds this fixture anew for each test, so every test starts with an empty folder, an
// empty registry and one known plugin, "p". The helpers default to "p"; a test that needs a second
// plugin records "q" itself.
class PluginAssets : public ::testing::Test {
protected:
    // The folder exists on disk before it is recorded. Tests that write files below it rely on
    // this path, and the listing test relies on it being empty at first.
    PluginAssets() {
        fs::create_directories(folder);
        host::asset_folder_record(registry, "p", folder);
    }

    core::Result<Json> open(std::string_view name, std::string_view plugin = "p") {
        return host::assets_open(registry, plugin, name);
    }

    // A failed answer is reported but does not stop the test, and the empty string stands in for
    // the handle. The error text is only read in the failing branch of the macro, so a successful
    // answer is never asked for one.
    std::string handle_of(const core::Result<Json>& answer) {
        EXPECT_TRUE(answer) << answer.error();
        return answer ? answer->at("handle").get<std::string>() : std::string();
    }

    std::string opened(std::string_view name, std::string_view plugin = "p") { return handle_of(open(name, plugin)); }

    // The write call takes base64 text, so the raw bytes are encoded here. Tests can then compare
    // the served body with the very bytes they passed in.
    std::string written(std::string_view bytes, std::string_view mime = "image/png", std::string_view plugin = "p") {
        return handle_of(host::assets_write(registry, plugin, mime, base64(bytes)));
    }

    host::MediaFileAnswer serve(std::string_view handle, std::optional<core::AssetRange> range = std::nullopt) {
        return host::asset_request_serve(registry, handle, range);
    }

    // Success is turned into "<accepted>", so one table of expected strings can hold refusals and
    // accepted names side by side.
    std::string error_of(const core::Result<Json>& answer) { return answer ? "<accepted>" : answer.error(); }

    // The order of these members matters: base is computed from temp and folder from base, and
    // members are initialised in the order they are declared.
    test::TempFolder temp;
    // With links in the temporary path resolved, the links a test creates are the only ones on the
    // way to its files. The path must exist already, or canonical throws.
    const fs::path base = fs::canonical(temp.path());
    const fs::path folder = base / "p";
    host::AssetRegistry registry;
};

TEST_F(PluginAssets, TheSameFileGivesItsPluginTheSameHandle) {
    test::file_write(folder / "art" / "cover.png", "png bytes");
    test::file_write(folder / "art" / "Shout.PNG", "loud");
    const std::string handle = opened("art/cover.png");
    // The form of a handle is fixed at 24 lowercase hexadecimal digits.
    EXPECT_EQ(handle.size(), 24u);
    EXPECT_EQ(handle.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The whole object is compared, so a further field in the answer would fail here. It also
    // shows that opening twice yields the first handle again.
    EXPECT_EQ(*open("art/cover.png"), (Json{{"handle", handle}, {"mime", "image/png"}}));
    // Other spellings of the same path, with a "." step or a doubled slash, must not count as
    // further files.
    EXPECT_EQ(opened("art/./cover.png"), handle);
    EXPECT_EQ(opened("art//cover.png"), handle);
    // The type is found from the extension without regard to letter case.
    EXPECT_EQ(open("art/Shout.PNG")->at("mime"), "image/png");

    // Another plugin with the same folder gets a handle of its own.
    host::asset_folder_record(registry, "q", folder);
    const std::string other = opened("art/cover.png", "q");
    EXPECT_NE(other, handle);
    // Both handles lead to the same file; only the owner differs.
    EXPECT_EQ(body_of(serve(other)), "png bytes");
}

TEST_F(PluginAssets, WrittenBytesShareAHandleByTypeAndContent) {
    const std::string bytes = pattern_bytes(1000);
    const std::string png = written(bytes);
    // The same bytes under the same type give the first handle again, and the next lines change
    // the type and then the content to show that either one is enough for a new handle.
    EXPECT_EQ(written(bytes), png);
    const std::string webp = written(bytes, "image/webp");
    EXPECT_NE(webp, png);
    EXPECT_NE(written(pattern_bytes(1000, 7)), png);

    // The png and the webp asset hold identical bytes, so the type in the answer is what tells
    // which of them was served.
    const auto answer = serve(webp);
    EXPECT_EQ(answer.head.status, 200);
    EXPECT_EQ(answer.head.mime, "image/webp");
    EXPECT_EQ(body_of(answer), bytes);
    // Broken over lines as base64 often is.
    std::string lines = base64(bytes);
    // The first break goes in at 76 and the step is 78, because each line is 76 characters plus
    // the two just inserted: 76, 154, 232 and so on. The size is read again on each pass since the
    // text grows.
    for (std::size_t at = 76; at < lines.size(); at += 78)
        lines.insert(at, "\r\n");
    // The line breaks must be skipped in decoding, for the result has to match the handle made
    // from the unbroken text.
    EXPECT_EQ(handle_of(host::assets_write(registry, "p", "image/png", lines)), png);
}

TEST_F(PluginAssets, APluginHoldsThirtyTwoHandlesAtMost) {
    test::file_write(folder / "one.png", "1");
    std::vector<std::string> held;
    // Thirty-one different contents, since equal ones would share a handle and not fill the limit.
    // Entry i of held belongs to "bytes i", which a later line relies on.
    for (int i = 0; i < 31; ++i)
        held.push_back(written("bytes " + std::to_string(i)));
    // The thirty-second handle is an opened file, so opened and written assets are shown to count
    // towards one limit.
    held.push_back(opened("one.png"));

    const std::string full = "assets: this plugin is already holding 32 of them — close one first";
    test::file_write(folder / "two.png", "2");
    // Both ways of getting a new handle are refused with the same text, for a file and for bytes
    // not held yet.
    EXPECT_EQ(error_of(open("two.png")), full);
    EXPECT_EQ(error_of(host::assets_write(registry, "p", "image/png", base64("bytes 99"))), full);
    // What it already holds it gets again, and another plugin is not held back.
    EXPECT_EQ(opened("one.png"), held.back());
    // Asking again for something already held needs no free place, so the lookup of existing
    // handles has to come before the limit is checked.
    EXPECT_EQ(written("bytes 5"), held[5]);
    host::asset_folder_record(registry, "q", folder);
    EXPECT_TRUE(open("two.png", "q"));

    // Closing one handle frees one place, and the file refused above can now be opened.
    EXPECT_TRUE(host::assets_close(registry, "p", held[0]));
    EXPECT_TRUE(open("two.png"));
}

TEST_F(PluginAssets, OpenRefusesWhatTheDiskShows) {
    test::file_write(folder / "real.png", "inside");
    test::file_write(base / "outside" / "secret.png", "outside");
    fs::create_directories(folder / "folder.png");
    fs::create_symlink(folder / "real.png", folder / "link.png");
    fs::create_directory_symlink(base / "outside", folder / "away");
    fs::create_directory_symlink(folder, folder / "here");
    // A pipe named like a video, so its extension cannot be the reason for the refusal. A plain
    // blocking open for reading would wait for a writer, and none ever comes here, so the kind of
    // file has to be checked without such an open.
    ASSERT_EQ(::mkfifo((folder / "pipe.webm").c_str(), 0600), 0);
    // Sparse: the size is all that matters.
    for (auto [name, size] : {std::pair<const char*, std::uintmax_t>{"limit.mp4", 268'435'456},
                              {"over.mp4", 268'435'457}}) {
        // 256 times 1,048,576 is 268,435,456, the largest size accepted; the second file is a
        // single byte larger and is refused. The empty file has to exist before it can be resized.
        test::file_write(folder / name, "");
        fs::resize_file(folder / name, size);
    }

    // The files behind "away/secret.png" and "../outside/secret.png" do exist, so those refusals
    // come from where the files lie and not from their absence. The expected text is compared
    // whole, including its prefix, which is "assets:" for the name with ".." and "assets.open:"
    // for the other refusals.
    struct Case {
        const char* name;
        std::string error;
    } cases[] = {
        {"missing.png", "assets.open: this plugin has no \"missing.png\""},
        {"nowhere/missing.png", "assets.open: this plugin has no \"nowhere/missing.png\""},
        {"real.png/x.png", "assets.open: this plugin has no \"real.png/x.png\""},
        {"folder.png", "assets.open: \"folder.png\" is not a file"},
        {"pipe.webm", "assets.open: \"pipe.webm\" is not a file"},
        // A link is refused even where it leads inside the folder.
        {"link.png", "assets.open: \"link.png\" is a link, not a file"},
        {"away/secret.png", "assets.open: \"away/secret.png\" is outside this plugin's folder"},
        {"over.mp4", "assets.open: \"over.mp4\" is larger than 256MB"},
        {"../outside/secret.png", "assets: \"../outside/secret.png\" must be inside the plugin's folder"},
        {"limit.mp4", "<accepted>"},
        {"here/real.png", "<accepted>"},
    };
    // The cases share one registry, and the name is added to a failure because the two compared
    // strings alone may not tell which case went wrong.
    for (const auto& one : cases)
        EXPECT_EQ(error_of(open(one.name)), one.error) << one.name;
    // Reached through a linked folder inside, it is still the one file.
    EXPECT_EQ(opened("here/real.png"), opened("real.png"));
}

TEST_F(PluginAssets, APluginThatWasNeverLoadedHasNoFolder) {
    const std::string none = "assets: this plugin has no folder to read from";
    EXPECT_EQ(error_of(host::assets_list(registry, "q")), none);
    EXPECT_EQ(error_of(open("real.png", "q")), none);
    // The missing folder is what gets reported, even though the bytes are empty and the type is
    // one the listing does not treat as media.
    EXPECT_EQ(error_of(host::assets_write(registry, "q", "image/svg+xml", "")), none);
    // The handle is real but belongs to "p". For a plugin without a folder, closing answers false
    // where the other calls give an error.
    EXPECT_FALSE(host::assets_close(registry, "q", written("x")));
}

TEST_F(PluginAssets, ListingWalksFourLevelsAndLeavesLinksOut) {
    // An empty folder gives an empty array, not null and not an error.
    EXPECT_EQ(*host::assets_list(registry, "p"), Json::array());
    test::file_write(folder / "notes.txt", "not media");
    test::file_write(folder / "icon.svg", "<svg/>");
    // Neither a text file nor an SVG picture counts as an asset, so the list stays empty with both
    // present.
    EXPECT_EQ(*host::assets_list(registry, "p"), Json::array());

    test::file_write(folder / "b.png", "12345");
    test::file_write(folder / "a" / "song.MP3", "123");
    test::file_write(folder / "a.png", "1");
    // The levels are counted from the plugin's folder: that folder, then "1", "2" and "3" make
    // four. This file is on the last level that is read, and the next one, inside "4", is one too
    // deep.
    test::file_write(folder / "1" / "2" / "3" / "deep.webm", "1234");
    test::file_write(folder / "1" / "2" / "3" / "4" / "deeper.png", "1");
    test::file_write(base / "outside" / "far.png", "1");
    fs::create_symlink(folder / "b.png", folder / "again.png");
    fs::create_directory_symlink(base / "outside", folder / "out");
    // Arrays compare in order, so this also fixes the sorting. Names are ordered by character
    // code: digits before letters, and "a.png" before "a/song.MP3" because "." comes just before
    // "/".
    const Json expected = Json::array({
        Json{{"name", "1/2/3/deep.webm"}, {"mime", "video/webm"}, {"bytes", 4}},
        Json{{"name", "a.png"}, {"mime", "image/png"}, {"bytes", 1}},
        Json{{"name", "a/song.MP3"}, {"mime", "audio/mpeg"}, {"bytes", 3}},
        Json{{"name", "b.png"}, {"mime", "image/png"}, {"bytes", 5}},
    });
    EXPECT_EQ(*host::assets_list(registry, "p"), expected);
    // What is listed opens under that name.
    for (const auto& entry : expected)
        EXPECT_TRUE(open(entry["name"].get<std::string>())) << entry["name"];
}

TEST_F(PluginAssets, AFullFolderIsListedWhole) {
    // Starting at 1000 gives every name four digits, pic1000 to pic1299, so the order by text is
    // also the order by number.
    for (int i = 0; i < 300; ++i)
        test::file_write(folder / ("pic" + std::to_string(1000 + i) + ".gif"), "g");
    test::file_write(folder / "sub" / "later.png", "l");
    const Json listed = *host::assets_list(registry, "p");
    // The 200 entries are counted only when a folder is entered: every picture of the first
    // folder is there, and "sub" is left unread whenever it comes after 200 of them.
    std::size_t pictures = 0;
    // Only the pictures of the first folder are counted. Whether "sub/later.png" is listed depends
    // on the order in which the disk returns the entries, so nothing is expected of it.
    for (const auto& entry : listed)
        pictures += entry["name"].get<std::string>().starts_with("pic") ? 1 : 0;
    EXPECT_EQ(pictures, 300u);
    // Directory iteration has no promised order, so the sorting must come from the listing itself.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                               [](const Json& a, const Json& b) { return a["name"] < b["name"]; }));
}

TEST_F(PluginAssets, OnlyTheOwnerClosesAHandle) {
    host::asset_folder_record(registry, "q", folder);
    const std::string handle = written("mine");
    // The refusal must leave the handle working, which the next line checks by serving it.
    EXPECT_FALSE(host::assets_close(registry, "q", handle));
    EXPECT_EQ(serve(handle).head.status, 200);
    EXPECT_FALSE(host::assets_close(registry, "p", ""));
    EXPECT_TRUE(host::assets_close(registry, "p", handle));
    EXPECT_EQ(serve(handle).head.status, 404);
    // Closing is not an error the second time; it answers false because there is nothing left to
    // close.
    EXPECT_FALSE(host::assets_close(registry, "p", handle));
}

TEST_F(PluginAssets, ALoadReleasesEveryHandleOfThatPlugin) {
    host::asset_folder_record(registry, "q", folder);
    test::file_write(folder / "clip.webm", "clip");
    const std::string file = opened("clip.webm");
    const std::string bytes = written("picture");
    // The same content and type as the handle above, but owned by "q". Releasing by content
    // instead of by owner would take this one away too.
    const std::string theirs = written("picture", "image/png", "q");

    // What plugin loading does before each load.
    host::asset_handles_release(registry, "p");
    host::asset_folder_record(registry, "p", folder);
    EXPECT_EQ(serve(file).head.status, 404);
    EXPECT_EQ(serve(bytes).head.status, 404);
    EXPECT_EQ(serve(theirs).head.status, 200);
    // The file has not changed, yet the handle is a new one. A handle from before a load therefore
    // cannot come back to life when the same file is opened again.
    EXPECT_NE(opened("clip.webm"), file);
}

TEST_F(PluginAssets, RequestsReadTheFileAsItIsNow) {
    const std::string bytes = pattern_bytes(k_video);
    test::file_write(folder / "video.webm", bytes);
    const std::string handle = opened("video.webm");

    const auto first = serve(handle);
    // No range was asked for, yet the answer is partial: it holds the first 4,194,304 bytes,
    // positions 0 to 4194303, and the header gives the full size so the reader can ask for the
    // rest.
    EXPECT_EQ(first.head.status, 206);
    EXPECT_EQ(header_of(first.head, "Content-Range"), "bytes 0-4194303/10485760");
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(body_of(first) == bytes.substr(0, 4'194'304));

    // Both ends of a range are included, so 100 to 199 is 100 bytes.
    const auto part = serve(handle, core::AssetRange{100, 199});
    EXPECT_EQ(part.head.status, 206);
    EXPECT_EQ(part.head.mime, "video/webm");
    EXPECT_EQ(header_of(part.head, "Content-Range"), "bytes 100-199/10485760");
    EXPECT_EQ(body_of(part), bytes.substr(100, 100));

    // The last byte is at 10,485,759, so a range starting at 10,485,760 begins just past the end.
    // The refusal still tells the size, and it carries no file to read from.
    const auto past = serve(handle, core::AssetRange{k_video, std::nullopt});
    EXPECT_EQ(past.head.status, 416);
    EXPECT_EQ(header_of(past.head, "Content-Range"), "bytes */10485760");
    EXPECT_EQ(past.file, nullptr);

    std::string upper = handle;
    // Going through unsigned char is required, since toupper is undefined for negative values and
    // char may be signed.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Handles are matched with their letter case; the upper-case form of a valid one is unknown.
    EXPECT_EQ(serve(upper).head.status, 404);
    EXPECT_EQ(serve("0123456789abcdef01234567").head.status, 404);
    // No handle at all is a bad request, 400, unlike a well-formed handle that nobody holds, which
    // gives 404.
    EXPECT_EQ(host::asset_request_serve(registry, std::nullopt, std::nullopt).head.status, 400);

    // Rewritten in place: the next request sees the new content and size.
    test::file_write(folder / "video.webm", "short now");
    // The handle stands for the name and not for the content at opening time, so the size must be
    // read again for each request. A remembered size of 10,485,760 would promise far more than the
    // nine bytes now there.
    EXPECT_EQ(body_of(serve(handle)), "short now");
}

TEST_F(PluginAssets, AFileSwappedAfterItWasOpenedIsNotServed) {
    test::file_write(folder / "art" / "cover.png", "cover");
    test::file_write(base / "outside" / "cover.png", "private");
    const std::string handle = opened("art/cover.png");

    // The file itself replaced by a link, here to a file outside.
    fs::rename(folder / "art" / "cover.png", folder / "art" / "kept.png");
    // The original was renamed, not deleted, so that the end of the test can put it back. The link
    // now has the very name the handle was given for.
    fs::create_symlink(base / "outside" / "cover.png", folder / "art" / "cover.png");
    EXPECT_EQ(serve(handle).head.status, 404);

    // Its folder replaced by a link to a folder holding a file of the same name.
    fs::remove(folder / "art" / "cover.png");
    fs::rename(folder / "art", folder / "art-old");
    fs::create_directory_symlink(base / "outside", folder / "art");
    // Here the last part of the path is an ordinary file and only the folder above it is a link,
    // so looking at the file alone would not be enough to refuse it.
    EXPECT_EQ(serve(handle).head.status, 404);

    // Gone altogether, while the handle lives on.
    fs::remove(folder / "art");
    // Removing "art" took away the link and not the folder it led to. The path now leads nowhere,
    // and the answer is the same 404 as for the links.
    EXPECT_EQ(serve(handle).head.status, 404);

    // Back as itself, it is served again.
    fs::rename(folder / "art-old", folder / "art");
    fs::rename(folder / "art" / "kept.png", folder / "art" / "cover.png");
    // The three refusals did not drop the handle: the path is checked anew on each request, so the
    // handle works as soon as the real file is back.
    EXPECT_EQ(body_of(serve(handle)), "cover");
}

// The kinds as the router hands them over: payload fields read as text, the work off the loop.
class AssetKinds : public PluginAssets {
protected:
    // The loop's thread starts in the constructor's body, when all members are already built. The
    // work guard keeps run() from returning while there is nothing to do yet.
    AssetKinds() {
        thread = std::thread([this] { io.run(); });
        context->executor = io.get_executor();
        context->blocking = [this](std::function<void()> job) { boost::asio::post(pool, std::move(job)); };
        // The registry is a member of the fixture, so the pointer gets a deleter that does
        // nothing; the default one would delete an object that was never allocated on its own.
        context->assets = std::shared_ptr<host::AssetRegistry>(&registry, [](host::AssetRegistry*) {});
    }
    // Dropping the guard lets run() return once its work is finished. Both joins must happen
    // before the members and the base class with the registry are destroyed, and destroying a
    // thread that is still joinable would end the program.
    ~AssetKinds() override {
        work.reset();
        thread.join();
        pool.join();
    }

    core::Result<Json> call(core::CapabilityKind kind, Json payload, std::string plugin = "p") {
        // The lambda captures nothing and takes everything as parameters, because a coroutine
        // keeps its parameters in its own frame while captures would vanish with the temporary
        // lambda. The optional gives the future a result that can start out empty.
        auto future = boost::asio::co_spawn(
            io,
            [](std::shared_ptr<host::CapabilityContext> context, core::CapabilityKind kind, std::string plugin,
               Json payload) -> boost::asio::awaitable<std::optional<core::Result<Json>>> {
                auto calling = host::assets_capability(std::move(context), kind, std::move(plugin), std::move(payload));
                co_return co_await std::move(calling);
            }(context, kind, std::move(plugin), std::move(payload)),
            boost::asio::use_future);
        // Waits on the test's thread while the loop's thread does the work, so each call is
        // finished before the next begins. An exception from the coroutine is thrown again here.
        return *future.get();
    }

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    boost::asio::thread_pool pool{2};
    std::thread thread;
    std::shared_ptr<host::CapabilityContext> context = std::make_shared<host::CapabilityContext>();
};

TEST_F(AssetKinds, EachKindReadsItsPayload) {
    using Kind = core::CapabilityKind;
    test::file_write(folder / "clip.ogv", "clip");
    // A name that is not text is treated as no name, and so is a payload that is an array instead
    // of an object.
    EXPECT_EQ(error_of(call(Kind::AssetsOpen, Json{{"name", 5}})), "assets: a file name is required");
    EXPECT_EQ(error_of(call(Kind::AssetsOpen, Json::array({"clip.ogv"}))), "assets: a file name is required");
    const auto opened_clip = call(Kind::AssetsOpen, Json{{"name", "clip.ogv"}});
    ASSERT_TRUE(opened_clip) << opened_clip.error();
    EXPECT_EQ(opened_clip->at("mime"), "video/ogg");

    // Listing needs nothing from its payload, so null is accepted.
    EXPECT_EQ(*call(Kind::AssetsList, Json()),
              Json::array({Json{{"name", "clip.ogv"}, {"mime", "video/ogg"}, {"bytes", 4}}}));

    // The missing type is read as empty text, which is why the message shows empty quotes.
    EXPECT_EQ(error_of(call(Kind::AssetsWrite, Json{{"bytes", base64("x")}})),
              "assets.write: \"\" is not a picture, a video or a sound");
    const auto wrote = call(Kind::AssetsWrite, Json{{"bytes", base64("sound")}, {"mime", "audio/flac"}});
    ASSERT_TRUE(wrote) << wrote.error();
    EXPECT_EQ(body_of(serve(wrote->at("handle").get<std::string>())), "sound");

    // The answer is the JSON value true or false; closing the same handle again is a normal answer
    // of false.
    EXPECT_EQ(*call(Kind::AssetsClose, Json{{"handle", wrote->at("handle")}}), Json(true));
    EXPECT_EQ(*call(Kind::AssetsClose, Json{{"handle", wrote->at("handle")}}), Json(false));
    // The clip is still held by "p", so this false is due to the wrong owner and not to a handle
    // already closed.
    EXPECT_EQ(*call(Kind::AssetsClose, Json{{"handle", opened_clip->at("handle")}}, "q"), Json(false));

    // The earlier calls have all been waited for, so nothing is using the context while its
    // registry is taken away.
    context->assets.reset();
    EXPECT_EQ(error_of(call(Kind::AssetsList, Json())), "assets: plugin assets are not available in this run");
}

}  // namespace assets_test
}  // namespace
