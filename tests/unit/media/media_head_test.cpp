// The head of an answer that serves a file: its type, its status and its headers in order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/media/media_head.hpp"
#include "core/media/media_type.hpp"

using namespace corvanta::core;

namespace {
namespace media_head_test {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(MediaType, ByExtensionInAnyCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b.png", "image/png"},          {"/a/b.JPG", "image/jpeg"},        {"/a/b.jpeg", "image/jpeg"},
        {"/a/b.gif", "image/gif"},          {"/a/b.webp", "image/webp"},       {"/a/b.avif", "image/avif"},
        {"/a/b.Svg", "image/svg+xml"},      {"/a/b.mp4", "video/mp4"},         {"/a/b.webm", "video/webm"},
        {"/a/b.mp3", "audio/mpeg"},         {"/a/b.wav", "audio/wav"},         {"/a/b.ogg", "audio/ogg"},
        {"/a/b.flac", "audio/flac"},        {"/a/b.pdf", "application/pdf"},   {"clip.MP4", "video/mp4"},
        {"/a/b.html", "application/octet-stream"}, {"/a/b.png.txt", "application/octet-stream"},
        {"/a/.png", "application/octet-stream"},   {"/a/b.", "application/octet-stream"},
        {"/a.png/b", "application/octet-stream"},  {"", "application/octet-stream"},
        {"/a/b.pngx", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(media_type_of(path), type) << path;
}

TEST(MediaHead, WholeAndPartialAnswersCarryTheirHeadersInOrder) {
    const MediaHead whole = media_head("/m/clip.mp4", 100, std::nullopt);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.mime, "video/mp4");
    EXPECT_EQ(whole.headers, (Headers{{"Accept-Ranges", "bytes"},
                                      {"Content-Length", "100"},
                                      {"X-Content-Type-Options", "nosniff"}}));
    EXPECT_EQ(whole.offset, 0u);
    EXPECT_EQ(whole.length, 100u);

    const MediaHead part = media_head("/m/clip.mp4", 100, "bytes=10-19");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.mime, "video/mp4");
    EXPECT_EQ(part.headers, (Headers{{"Accept-Ranges", "bytes"},
                                     {"Content-Length", "10"},
                                     {"Content-Range", "bytes 10-19/100"},
                                     {"X-Content-Type-Options", "nosniff"}}));
    EXPECT_EQ(part.offset, 10u);
    EXPECT_EQ(part.length, 10u);
}

TEST(MediaHead, PastTheEndNamesTheSizeAndSendsNothing) {
    for (const char* range : {"bytes=100-", "bytes=-0", "bytes=5-2"}) {
        const MediaHead head = media_head("/m/clip.mp4", 100, range);
        EXPECT_EQ(head.status, 416) << range;
        EXPECT_EQ(head.mime, "") << range;
        EXPECT_EQ(head.length, 0u) << range;
        EXPECT_EQ(head.headers, (Headers{{"Accept-Ranges", "bytes"},
                                         {"Content-Length", "0"},
                                         {"Content-Range", "bytes */100"},
                                         {"X-Content-Type-Options", "nosniff"}}))
            << range;
    }
}

TEST(MediaHead, AnSvgMayRunNoScript) {
    const MediaHead head = media_head("/p/logo.SVG", 7, std::nullopt);
    EXPECT_EQ(head.mime, "image/svg+xml");
    ASSERT_FALSE(head.headers.empty());
    EXPECT_EQ(head.headers.back(), (std::pair<std::string, std::string>{"Content-Security-Policy",
                                                                         std::string(svg_content_security_policy)}));
    EXPECT_NE(svg_content_security_policy.find("default-src 'none'"), std::string_view::npos);
    for (const auto& [name, value] : media_head("/p/a.png", 7, std::nullopt).headers)
        EXPECT_NE(name, "Content-Security-Policy");
}

TEST(MediaHead, NotFoundSaysNothingOfWhy) {
    const MediaHead head = media_not_found();
    EXPECT_EQ(head.status, 404);
    EXPECT_EQ(head.mime, "");
    EXPECT_EQ(head.length, 0u);
    EXPECT_EQ(head.headers, (Headers{{"Content-Length", "0"}, {"X-Content-Type-Options", "nosniff"}}));
}

}  // namespace media_head_test
}  // namespace
