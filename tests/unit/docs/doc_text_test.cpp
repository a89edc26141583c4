// A document's bytes and the page's text: the mark, the majority line ending, lone carriage
// returns, and the title line of a new document.
#include <gtest/gtest.h>

#include "core/docs/doc_text.hpp"

using namespace corvanta::core;

namespace {
namespace doc_text_test {

TEST(DocContent, MarkAndMajorityLineEnding) {
    struct Case {
        const char* bytes;
        const char* text;
        const char* eol;
        bool bom;
    };
    const Case cases[] = {
        {"", "", "\n", false},
        {"\xEF\xBB\xBF", "", "\n", true},
        {"\xEF\xBB", "\xEF\xBB", "\n", false},  // two bytes are no mark
        {"a\r\nb\r\nc\nd", "a\nb\nc\nd", "\r\n", false},  // two CRLF, one lone LF
        {"a\r\nb\nc", "a\nb\nc", "\n", false},            // a tie
        {"\xEF\xBB\xBF" "a\r\nb", "a\nb", "\r\n", true},
        {"a\rb\r\n", "a\rb\n", "\r\n", false},  // a lone CR stays
        {"\r\r\n\n", "\r\n\n", "\n", false},
        {"no breaks", "no breaks", "\n", false},
    };
    for (const Case& c : cases) {
        const DocContent content = doc_content_of(c.bytes);
        EXPECT_EQ(content.text, c.text) << c.bytes;
        EXPECT_EQ(content.eol, c.eol) << c.bytes;
        EXPECT_EQ(content.bom, c.bom) << c.bytes;
    }
}

TEST(DocBytes, LineEndingAndMarkAsAsked) {
    EXPECT_EQ(doc_bytes_of("a\nb", "\r\n", true), "\xEF\xBB\xBF" "a\r\nb");
    EXPECT_EQ(doc_bytes_of("a\r\nb\n", "\r\n", false), "a\r\nb\r\n");  // never CR CR LF
    EXPECT_EQ(doc_bytes_of("a\r\nb\rc", "\n", false), "a\nb\rc");
    EXPECT_EQ(doc_bytes_of("a\nb", "\r", false), "a\nb");  // anything else is LF
}

TEST(DocTitle, WordsOfTheStemWithTheFirstUpperCased) {
    const std::pair<const char*, const char*> cases[] = {
        {"my_plan-notes.md", "# My plan notes\n\n"},
        {"todo-list.md", "# Todo list\n\n"},
        {"ideas.md", "# Ideas\n\n"},
        {"  __--  .md", "# Untitled\n\n"},
        {".md", "# .md\n\n"},
        {"\xC3\xA9t\xC3\xA9.md", "# \xC3\x89t\xC3\xA9\n\n"},  // été → Été
        {"\xC3\x9F" "e.md", "# SSe\n\n"},                         // ß upper-cases to two letters
        {"a.b.c.md", "# A.b.c\n\n"},
    };
    for (const auto& [name, content] : cases)
        EXPECT_EQ(doc_title_content(name), content) << name;
}

TEST(DocSize, KilobytesRoundHalfUp) {
    EXPECT_EQ(doc_size_kb(3145728), 3072u);
    EXPECT_EQ(doc_size_kb(2097153), 2048u);
    EXPECT_EQ(doc_size_kb(1536), 2u);
    EXPECT_EQ(doc_size_kb(1535), 1u);
}

}  // namespace doc_text_test
}  // namespace
