// The notification request as pages send it, and its texts made safe for the server's markup.
#include <gtest/gtest.h>

#include "core/notify/notice.hpp"

using namespace corvanta::core;

namespace {
namespace notice_test {

// Checks how a notification request is read from arbitrary JSON and how its texts are cleaned.
// Reading does not fail on a wrong shape but falls back to defaults field by field. Both text
// functions repair invalid UTF-8, and the markup one also escapes special characters.
TEST(Notice, RequestTakesStringsAndAnyTag) {
    struct Case {
        const char* payload;
        const char* title;
        const char* body;
        const char* tag;
    };
    // A title of the wrong type becomes Corvanta, but an empty string is a valid title and stays
    // empty. The tag is kept as whatever JSON it was, or null if absent.
    const Case cases[] = {
        {R"({"title":"Bell","body":"tile 3","tag":"t-3"})", "Bell", "tile 3", R"("t-3")"},
        {R"("just a string")", "Corvanta", "", "null"},
        {R"({"title":5,"body":["x"],"tag":42})", "Corvanta", "", "42"},
        {R"({"tag":{"id":[1,2]}})", "Corvanta", "", R"({"id":[1,2]})"},
        {R"({"title":"","body":"b"})", "", "b", "null"},
        {"null", "Corvanta", "", "null"},
        {"[1,2]", "Corvanta", "", "null"},
    };
    for (const Case& c : cases) {
        const NoticeRequest request = notice_request_read(Json::parse(c.payload));
        EXPECT_EQ(request.title, c.title) << c.payload;
        EXPECT_EQ(request.body, c.body) << c.payload;
        EXPECT_EQ(request.tag, Json::parse(c.tag)) << c.payload;
    }
}

TEST(Notice, TextsAreValidUtf8WithoutNulAndEscaped) {
    EXPECT_EQ(notice_markup_text("<b>npm</b> & \"done\" 'ok'"),
              "&lt;b&gt;npm&lt;/b&gt; &amp; &quot;done&quot; &apos;ok&apos;");
    // The literal is split because b is a hex digit and would join the escape.
    EXPECT_EQ(notice_markup_text("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(notice_markup_text(std::string_view("be\0fore", 7)), "before");
    // The plain form leaves angle brackets as they are.
    EXPECT_EQ(notice_plain_text("<i>x</i>\xc3"), "<i>x</i>\xEF\xBF\xBD");
    EXPECT_EQ(notice_markup_text("Grüße — ✓"), "Grüße — ✓");
}

}  // namespace notice_test
}  // namespace
