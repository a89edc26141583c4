// Which paths count as markdown: the extension after the last dot, any letter case.
#include <gtest/gtest.h>

#include "core/docs/markdown_path.hpp"

using namespace corvanta::core;

namespace {
namespace markdown_path_test {

TEST(MarkdownPath, ExtensionAfterTheLastDotDecides) {
    const struct {
        const char* path;
        bool markdown;
    } cases[] = {
        {"notes.md", true},
        {"/home/a/Notes.MD", true},
        {"guide.Markdown", true},
        {"page.mdx", true},
        {"a/b/c.d.md", true},
        {"..md", true},            // two dots: the extension is "md"
        {"dir.md/file", false},    // the folder's extension is not the file's
        {"dir.md/", false},        // no file name
        {".md", false},            // a hidden name without an extension
        {"a/.markdown", false},
        {"notes.md.txt", false},
        {"notes.md.", false},
        {"notes.mdown", false},
        {"notes.m", false},
        {"notes", false},
        {"a/..", false},
        {"..", false},
        {".", false},
        {"", false},
        {"/", false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(is_markdown_path(test.path), test.markdown) << test.path;
}

}  // namespace markdown_path_test
}  // namespace
