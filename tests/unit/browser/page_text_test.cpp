// What a browser tile's page text read comes to, from the evaluation record the engine returns.
#include <gtest/gtest.h>

#include "core/browser/page_text.hpp"

using namespace corvanta::core;

namespace {
namespace page_text_test {

// Runs evaluation records through page_text_answer and compares one string for each: the dumped
// answer on success, the error text on failure. A record that parses but holds no string text, or
// no whole and non-negative length, gives an empty text and 0 instead of an error, even when it is
// an array. An empty or cut-off record is an error, and so is one with an exceptionDetails member,
// even a null one.
TEST(PageTextAnswer, RecordsGiveTextAndLengthOrTheReadersMessage) {
    const std::pair<const char*, std::string> cases[] = {
        {R"({"result":{"type":"object","value":{"text":"ab","length":50000}}})", R"({"text":"ab","length":50000})"},
        {R"({"result":{"value":{"text":7,"length":-1}}})", R"({"text":"","length":0})"},
        {R"({"result":{"value":{"length":2.5}}})", R"({"text":"","length":0})"},
        {R"({"result":{}})", R"({"text":"","length":0})"},
        {"[1,2]", R"({"text":"","length":0})"},
        {"", "that page answered with nothing"},
        {"{", "that page answered with nothing"},
        {R"({"exceptionDetails":{"text":"Uncaught","exception":{"description":"TypeError: no body"}}})",
         "that page could not be read: TypeError: no body"},
        {R"({"exceptionDetails":{"text":"Uncaught","exception":{}}})", "that page could not be read: Uncaught"},
        {R"({"exceptionDetails":{"exception":{"description":3}}})", "that page could not be read: it threw"},
        {R"({"exceptionDetails":null,"result":{"value":{"text":"x","length":1}}})", "that page could not be read: it threw"},
    };
    for (const auto& [record, expected] : cases) {
        auto answer = page_text_answer(record);
        // The dumps are compared as text, so the order of text and length is checked too.
        EXPECT_EQ(answer ? answer->dump() : answer.error(), expected) << record;
    }
}

}  // namespace page_text_test
}  // namespace
