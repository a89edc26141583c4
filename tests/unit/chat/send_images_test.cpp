// The images of a user turn: how each element is read and the inclusive size bounds.
#include <gtest/gtest.h>

#include <string>

#include "core/chat/send_images.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace send_images_test {

// Checks how the images of a user turn are read and which sizes pass. chat_images_read takes the
// optional JSON list and gives either all images or one error text; outcome folds both into a
// string such as "344:image/png;", the length of the base64 text and the media type.
const std::string k_small(core::chat_image_small_text);
const std::string k_large(core::chat_image_large_text);

std::string outcome(const std::optional<Json>& images) {
    const auto read = core::chat_images_read(images);
    if (!read.ok())
        return read.error();
    std::string shown;
    for (const auto& image : *read)
        shown += std::to_string(image.base64.size()) + ":" + image.media_type + ";";
    return shown;
}

// The size is that of the base64 text, not of the decoded image, and no media type is set, so the
// default applies.
Json image(std::size_t bytes) { return Json{{"base64", std::string(bytes, 'A')}}; }

// 344 and 5600000 characters pass, while 343 and 5600001 do not.
TEST(ChatImages, BoundsAreInclusive) {
    EXPECT_EQ(k_small, "that image is too small to send \u2014 the API rejects it");
    EXPECT_EQ(k_large, "that image is too large to send");
    const struct {
        std::size_t bytes;
        std::string expected;
    } cases[] = {
        {0, k_small},
        {343, k_small},
        {344, "344:image/png;"},
        {5'600'000, "5600000:image/png;"},
        {5'600'001, k_large},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(Json::array({image(c.bytes)})), c.expected) << c.bytes;
}

// An empty media type is kept, but one that is no string gives image/png, as an absent one does.
// Elements without a base64 string are reported as too small, even the bare 500-character string,
// which is long enough but not inside an object.
TEST(ChatImages, ElementsThatAreNotImages) {
    Json typed = image(400);
    typed["mediaType"] = "image/webp";
    Json empty_type = image(400);
    empty_type["mediaType"] = "";
    Json odd_type = image(400);
    odd_type["mediaType"] = 5;
    EXPECT_EQ(outcome(Json::array({typed, empty_type, odd_type})), "400:image/webp;400:;400:image/png;");
    for (const Json& bad : {Json(std::string(500, 'A')), Json(500), Json(nullptr), Json::object(),
                            Json{{"base64", 500}}, Json::array({std::string(500, 'A')})})
        EXPECT_EQ(outcome(Json::array({bad})), k_small) << bad.dump().substr(0, 40);
}

// No value, null and an empty list all mean no images and are not errors. Otherwise the first bad
// element decides the message, and the good image before it is not returned.
TEST(ChatImages, NoneAndTheFirstFailureWins) {
    EXPECT_EQ(outcome(std::nullopt), "");
    EXPECT_EQ(outcome(Json(nullptr)), "");
    EXPECT_EQ(outcome(Json::array()), "");
    EXPECT_EQ(outcome(Json::array({image(400), image(5'600'001), image(1)})), k_large);
    EXPECT_EQ(outcome(Json::array({image(1), image(5'600'001)})), k_small);
}

}  // namespace send_images_test
}  // namespace
