// The asset scheme's answers as the window shell receives them, and the stream it hands the
// webview: exactly the answered span of the file, read off the event loop.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <filesystem>
#include <future>
#include <string>

#include "app/asset_scheme.hpp"
#include "core/media/media_type.hpp"
#include "platform/linux/shell/file_stream.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;

namespace {
namespace asset_scheme_test {

std::string header(const platform::SchemeResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers)
        if (key == name)
            return value;
    return "<none>";
}

// Everything the stream gives until its end, or nothing when a read fails.
std::optional<std::string> stream_read(GInputStream* stream) {
    std::string got;
    char buffer[4096];
    // One read may give fewer bytes than the buffer holds, so the loop goes on until a read
    // returns 0, which is the end of the stream. The 100 byte picture may come in one piece or in
    // several.
    for (;;) {
        GError* error = nullptr;
        const gssize read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
        // A negative count means GLib has set the error, which now belongs to the caller and must
        // be freed. Bytes gathered so far are dropped, so a stream that fails midway never looks
        // like a short but complete one.
        if (read < 0) {
            g_error_free(error);
            return std::nullopt;
        }
        if (read == 0)
            return got;
        got.append(buffer, static_cast<std::size_t>(read));
    }
}

class AssetSchemeTest : public ::testing::Test {
protected:
    // Byte i of the picture is 'A' + i % 26, so bytes 10 to 19 read "KLMNOPQRST" and a span that
    // starts a few bytes off gives other text. The file is written before it is allowed, so it
    // exists when the scope admits it.
    AssetSchemeTest() {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += static_cast<char>('A' + i % 26);
        bytes = text;
        picture = std::filesystem::canonical(temp.path()).string() + "/shot.png";
        test::file_write(picture, bytes);
        scope->allow(picture);
    }

    platform::SchemeResponse answer(const std::string& path, std::optional<std::string> range) {
        // The callback holds a reference to this local promise, which stays alive because get()
        // blocks until the answer is set. The callback has to run exactly once: a second set_value
        // would throw, and no call at all would block the test.
        std::promise<platform::SchemeResponse> answered;
        app::asset_scheme_answer(runtime, scope, path, std::move(range),
                                 [&answered](platform::SchemeResponse response) { answered.set_value(std::move(response)); });
        return answered.get_future().get();
    }

    app::Runtime runtime;
    test::TempFolder temp;
    std::shared_ptr<platform::AssetScope> scope = std::make_shared<platform::AssetScope>();
    std::string picture;
    std::string bytes;
};

TEST_F(AssetSchemeTest, ARangeIsAnsweredWithExactlyItsBytes) {
    const auto response = answer(picture, "bytes=10-19");
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(response.mime, "image/png");
    EXPECT_EQ(header(response, "Content-Range"), "bytes 10-19/100");
    EXPECT_EQ(header(response, "Content-Length"), "10");
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
    ASSERT_TRUE(response.file);
    // The bytes are not copied into the body: the answer carries the open file with an offset and
    // a length, and the stream below is built from those three.
    EXPECT_TRUE(response.body.empty());
    // The stream ends with the span, though the file goes on.
    GInputStream* stream = platform::linux_shell::file_span_stream_new(response.file, response.file_offset,
                                                                        response.file_length);
    EXPECT_EQ(stream_read(stream), bytes.substr(10, 10));
    g_object_unref(stream);

    const auto whole = answer(picture, std::nullopt);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.file_offset, 0u);
    EXPECT_EQ(whole.file_length, 100u);

    // The last byte of the file has index 99, so 100 is the smallest start that no byte can
    // satisfy.
    const auto past = answer(picture, "bytes=100-");
    EXPECT_EQ(past.status, 416);
    EXPECT_EQ(header(past, "Content-Range"), "bytes */100");
    EXPECT_FALSE(past.file);
}

TEST_F(AssetSchemeTest, OnlyFilesOfTheScopeAsTheyWereAdmitted) {
    const std::string other = std::filesystem::canonical(temp.path()).string() + "/other.png";
    test::file_write(other, "x");
    // Refused are an existing neighbour that was not allowed, an empty path, the folder itself,
    // and the allowed path with a slash after it.
    for (const std::string& path : {other, std::string(), temp.path().string(), picture + "/"}) {
        const auto response = answer(path, std::nullopt);
        EXPECT_EQ(response.status, 404) << path;
        EXPECT_FALSE(response.file) << path;
    }
    // The allowed name now leads through a link to a file that was never allowed, so a matching
    // path alone must not be enough.
    std::filesystem::remove(picture);
    std::filesystem::create_symlink(other, picture);
    EXPECT_EQ(answer(picture, std::nullopt).status, 404);
}

TEST_F(AssetSchemeTest, AnSvgComesWithItsPolicy) {
    const std::string drawing = std::filesystem::canonical(temp.path()).string() + "/logo.svg";
    test::file_write(drawing, "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>");
    scope->allow(drawing);
    const auto response = answer(drawing, std::nullopt);
    EXPECT_EQ(response.mime, "image/svg+xml");
    EXPECT_EQ(header(response, "Content-Security-Policy"), core::svg_content_security_policy);
}

TEST_F(AssetSchemeTest, AFileCutShortWhileReadFailsTheStream) {
    const auto response = answer(picture, std::nullopt);
    ASSERT_TRUE(response.file);
    // The answer already promised 100 bytes, and only 40 are left. The stream has to report an
    // error here, since a plain end would let the reader take the 40 bytes for the whole file.
    std::filesystem::resize_file(picture, 40);
    GInputStream* stream = platform::linux_shell::file_span_stream_new(response.file, response.file_offset,
                                                                        response.file_length);
    EXPECT_EQ(stream_read(stream), std::nullopt);
    g_object_unref(stream);
}

}  // namespace asset_scheme_test
}  // namespace
