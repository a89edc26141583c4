// A capture's PNG, file and preview from pixels: where it may be written, and what the reply holds.
#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>

#include "host/studio/capture.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta {
namespace {
namespace capture_file_test {

namespace fs = std::filesystem;

// Feeds made-up window pixels through the capture steps that follow the photograph: reading the
// request, encoding, writing the file and building the reply. No real window is needed, because
// the pixels come from a small painter and the window handle only has to pass the request check.
// Requests with a path are checked on disk as well as in the reply; those without one are checked
// for the reply alone. The refusal tests also look at what was left on disk, since a refused
// capture must create nothing behind a link or outside a captures folder.
platform::WindowPixels painted(int width, int height) {
    platform::WindowPixels pixels;
    pixels.width = width;
    pixels.height = height;
    // The cast comes before the multiplication so the whole product is worked out in size_t; a 64
    // by 32 picture takes 8192 bytes.
    pixels.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &pixels.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            // The casts keep the low eight bits, so the gradient starts again every 256 pixels:
            // column 300 gets 44.
            pixel[0] = static_cast<std::uint8_t>(x);
            pixel[1] = static_cast<std::uint8_t>(y);
            pixel[2] = 7;
            pixel[3] = 255;
        }
    return pixels;
}

// Joins the two host steps the way a caller would, so a refusal by the request check and a failure
// while finishing reach the tests in the same form.
core::Result<core::Json> capture(const platform::WindowPixels& pixels, const core::Json& payload) {
    auto request = host::capture_request_read(payload);
    if (!request)
        return core::fail(request.error());
    return host::capture_finish(pixels, *request);
}

const char* const k_refusal = "captures are written only inside a project's .corvanta/captures folder";

TEST(CaptureFinish, WritesTheFileAndItsMissingFoldersAndAnswersInOrder) {
    test::TempFolder temp;
    const fs::path file = temp / "game" / ".corvanta" / "captures" / "run 1" / "1-Car-Steal.png";
    const auto reply = capture(painted(64, 32), {{"hwnd", 5}, {"path", file.string()}});
    ASSERT_TRUE(reply) << reply.error();
    // Comparing a list of the keys, rather than looking each one up, also fixes their order and
    // rules out extra ones.
    std::vector<std::string> keys;
    for (const auto& [key, value] : reply->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"width", "height", "bytes", "path"}));
    EXPECT_EQ((*reply)["path"], file.string());
    const auto bytes = test::file_text(file);
    ASSERT_TRUE(bytes);
    EXPECT_EQ((*reply)["bytes"], bytes->size());
    // A PNG starts with the byte 89 and then the letters PNG, which is why the comparison begins
    // at the second byte.
    EXPECT_EQ(bytes->substr(1, 3), "PNG");
    // The offset is 8 bytes of signature, 4 of chunk length, 4 of chunk type and 4 each for width
    // and height, so the bit depth stands at 24 and the colour type right after it.
    EXPECT_EQ(static_cast<unsigned char>((*bytes)[24]), 8);  // bit depth
    EXPECT_EQ(static_cast<unsigned char>((*bytes)[25]), 6);  // RGBA
    // Only the file itself is left in the folder: no temporary beside it.
    EXPECT_EQ(test::folder_names(file.parent_path()), std::vector<std::string>{"1-Car-Steal.png"});

    // A second capture replaces the first.
    const auto again = capture(painted(16, 16), {{"hwnd", 5}, {"path", file.string()}});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(test::file_text(file)->size(), (*again)["bytes"].get<std::size_t>());
}

TEST(CaptureFinish, WithoutAPathNothingIsWrittenAndWithEncodeThePreviewIsAdded) {
    // A negative handle is accepted, since only a missing, zero or non-integer one is refused, and
    // an empty path means the same as no path.
    const auto reply = capture(painted(1920, 1080), {{"hwnd", -3}, {"path", ""}, {"encode", true}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_FALSE(reply->contains("path"));
    EXPECT_EQ((*reply)["width"], 1920);
    EXPECT_EQ((*reply)["imageMime"], "image/jpeg");
    // The long side is brought down to 1568 and the short side follows in proportion: 1080 * 1568
    // / 1920 is exactly 882.
    EXPECT_EQ((*reply)["imageWidth"], 1568);
    EXPECT_EQ((*reply)["imageHeight"], 882);
    const std::string text = (*reply)["image"];
    // Base64 turns three bytes into four characters, so a buffer as long as the text is more than
    // large enough; it is cut to the decoded length afterwards.
    std::string jpeg(text.size(), '\0');
    std::size_t length = 0;
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(jpeg.data()), jpeg.size(), text.data(), text.size(),
                                nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    jpeg.resize(length);
    EXPECT_EQ((*reply)["imageBytes"], jpeg.size());
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");

    // Only a real boolean asks for the preview. The string is ignored rather than refused, leaving
    // just width, height and bytes.
    const auto plain = capture(painted(8, 8), {{"hwnd", 1}, {"encode", "yes"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), 3u);
}

TEST(CaptureFinish, ALinkOnTheWayOrAtTheNameIsRefusedAndNothingLandsBehindIt) {
    test::TempFolder temp;
    const fs::path elsewhere = temp / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(temp / "a");
    fs::create_symlink(elsewhere, temp / "a" / ".corvanta");
    fs::create_directories(temp / "b" / ".corvanta");
    fs::create_symlink(elsewhere, temp / "b" / ".corvanta" / "captures");
    fs::create_directories(temp / "c" / ".corvanta" / "captures");
    // This link points at a file that does not exist. A check that follows links would see a free
    // name here, so the link itself has to be looked at.
    fs::create_symlink(elsewhere / "target.png", temp / "c" / ".corvanta" / "captures" / "x.png");
    for (const fs::path& path : {temp / "a" / ".corvanta" / "captures" / "x.png", temp / "b" / ".corvanta" / "captures" / "x.png",
                                 temp / "c" / ".corvanta" / "captures" / "x.png"}) {
        const auto reply = capture(painted(8, 8), {{"hwnd", 2}, {"path", path.string()}});
        ASSERT_FALSE(reply) << path;
        EXPECT_EQ(reply.error(), k_refusal) << path;
    }
    EXPECT_TRUE(test::folder_names(elsewhere).empty());
    // The link must still be there as well: replacing it with a regular file would leave the other
    // folder empty and yet not be a refusal.
    EXPECT_TRUE(fs::is_symlink(temp / "c" / ".corvanta" / "captures" / "x.png"));
}

TEST(CaptureRequestRead, RefusesMissingHandlesAndPathsOutsideACapturesFolder) {
    test::TempFolder temp;
    // The handle is checked before the path, as the first case has a good path and is still
    // refused for its window. Of the paths, one lies outside any captures folder, one climbs back
    // out to /p/x.png through its dots, and one is relative.
    const std::pair<core::Json, const char*> cases[] = {
        {core::Json{{"path", "/p/.corvanta/captures/x.png"}}, "no Studio window to photograph"},
        {core::Json{{"hwnd", 0}}, "no Studio window to photograph"},
        {core::Json{{"hwnd", 1.5}}, "no Studio window to photograph"},
        {core::Json{{"hwnd", "12"}}, "no Studio window to photograph"},
        {core::Json(nullptr), "no Studio window to photograph"},
        {core::Json{{"hwnd", 1}, {"path", (temp / "x.png").string()}}, k_refusal},
        {core::Json{{"hwnd", 1}, {"path", "/p/.corvanta/captures/../../x.png"}}, k_refusal},
        {core::Json{{"hwnd", 1}, {"path", "p/.corvanta/captures/x.png"}}, k_refusal},
    };
    for (const auto& [payload, message] : cases) {
        const auto request = host::capture_request_read(payload);
        ASSERT_FALSE(request) << payload.dump();
        EXPECT_EQ(request.error(), message) << payload.dump();
    }
    EXPECT_TRUE(test::folder_names(temp.path()).empty());
    // A path that is not a string counts as none.
    const auto request = host::capture_request_read({{"hwnd", 1}, {"path", 5}, {"encode", true}});
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->path.empty());
    EXPECT_TRUE(request->encode);
}

TEST(CaptureFinish, AFolderThatCannotBeMadeNamesItself) {
    test::TempFolder temp;
    // A regular file takes the place of the .corvanta folder, so making the folders stops there.
    // The message must name that component, not the captures folder below it or the picture.
    test::file_write(temp / "game" / ".corvanta", "a file where the folder goes");
    const fs::path file = temp / "game" / ".corvanta" / "captures" / "x.png";
    const auto reply = capture(painted(8, 8), {{"hwnd", 2}, {"path", file.string()}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "could not make " + (temp / "game" / ".corvanta").string() +
                                 ": Not a directory (os error 20)");
}

}  // namespace capture_file_test
}  // namespace
}  // namespace corvanta
