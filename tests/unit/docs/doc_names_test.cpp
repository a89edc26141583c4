// Typed document names: reserved stems, parts that would leave their folder, characters no file
// can carry, full paths, and the media kinds and display forms of paths.
#include <gtest/gtest.h>

#include "core/docs/doc_names.hpp"

using namespace corvanta::core;

namespace {
namespace doc_names_test {

// Feeds typed names and paths through the naming rules and compares the outcome row by row.
// doc_name_check judges a single file name, while doc_name_plan takes a whole typed path, splits
// it into folders and a file, and tells paths below the root from full ones. The last two tests
// cover separate helpers that classify or reformat a path. Results are asserted to hold a value or
// an error before either is read.
TEST(DocNameCheck, AppendsMarkdownAndRefusesReservedStemsOnly) {
    struct Case {
        const char* name;
        const char* checked;  // nullptr: refused
    };
    // The reserved test looks at the stem before the markdown extension, in any letter case. So
    // "con.txt.md" has the stem "con.txt" and passes, while "aux.mdx" is refused. Device numbers
    // run from 1 to 9, which lets com0 and lpt10 through.
    const Case cases[] = {
        {"plan", "plan.md"},          {"plan.txt", "plan.txt.md"}, {"README.MD", "README.MD"},
        {"com0.md", "com0.md"},       {"lpt10.md", "lpt10.md"},    {"console.md", "console.md"},
        {"con.txt.md", "con.txt.md"}, {"con", nullptr},            {"Com7.Markdown", nullptr},
        {"NUL.md", nullptr},          {"lpt9", nullptr},           {"aux.mdx", nullptr},
    };
    for (const Case& c : cases) {
        auto checked = doc_name_check(c.name);
        if (c.checked) {
            ASSERT_TRUE(checked) << c.name << ": " << checked.error().message;
            EXPECT_EQ(checked.value(), c.checked);
        } else {
            ASSERT_FALSE(checked) << c.name;
            EXPECT_EQ(checked.error().code, "EBADNAME");
        }
    }
    // The message shows the name after the extension was added, not the text as typed.
    EXPECT_EQ(doc_name_check("con").error().message, "con.md is a reserved Windows name");
}

TEST(DocNamePlan, CleansEachPartAndKeepsFoldersInOrder) {
    struct Case {
        const char* typed;
        std::vector<std::string> folders;
        const char* file;
    };
    // Both slashes separate parts, and empty or blank parts are dropped. Trailing dots and spaces
    // go together, so "tail. . " becomes "tail", but leading dots stay. In the last row the
    // literal is split before "a" because a hex escape would otherwise take that letter as another
    // digit.
    const Case cases[] = {
        {"notes/ideas", {"notes"}, "ideas.md"},
        {"  a:b  ", {}, "ab.md"},
        {"notes\\Q3 plan.", {"notes"}, "Q3 plan.md"},
        {"a//b/ /c.md", {"a", "b"}, "c.md"},
        {"x\x01y\xC2\x85z|?", {}, "xyz.md"},
        {"\"quoted\" <name>*", {}, "quoted name.md"},
        {"...hidden", {}, "...hidden.md"},
        {"dots.../tail. . ", {"dots"}, "tail.md"},
        {"wide.\u3000/x", {"wide"}, "x.md"},
        {"ide\xC2|\x85" "a", {}, "idea.md"},  // a removed character never joins bytes into another
    };
    for (const Case& c : cases) {
        auto plan = doc_name_plan(c.typed);
        // The assertion stops the test here, since the lines below read through plan and need it
        // to hold a value.
        ASSERT_TRUE(plan) << c.typed << ": " << plan.error().message;
        EXPECT_EQ(plan->form, DocNamePlan::Form::BelowRoot) << c.typed;
        EXPECT_EQ(plan->folders, c.folders) << c.typed;
        EXPECT_EQ(plan->file, c.file) << c.typed;
    }
}

TEST(DocNamePlan, RefusesWithTheCodeTheUserCanActOn) {
    struct Case {
        const char* typed;
        const char* code;
        const char* message;
    };
    // Blank input is ENONAME, while text that cleaning reduces to nothing is EBADNAME. Dot parts
    // must be caught before trailing dots are removed; otherwise "a/ .. /b" would lose its middle
    // part and quietly become "a/b".
    const Case cases[] = {
        {"   ", "ENONAME", "give the document a name"},
        {"", "ENONAME", "give the document a name"},
        {"../x", "EBADNAME", "a document name cannot step out of its folder"},
        {"a/ .. /b", "EBADNAME", "a document name cannot step out of its folder"},
        {"a/./b", "EBADNAME", "a document name cannot step out of its folder"},
        {"..", "EBADNAME", "a document name cannot step out of its folder"},
        {"???", "EBADNAME", "there is nothing in that name a file can be called"},
        {"<>:", "EBADNAME", "there is nothing in that name a file can be called"},
        {"notes/con", "EBADNAME", "con.md is a reserved Windows name"},
    };
    for (const Case& c : cases) {
        auto plan = doc_name_plan(c.typed);
        ASSERT_FALSE(plan) << c.typed;
        EXPECT_EQ(plan.error().code, c.code) << c.typed;
        EXPECT_EQ(plan.error().message, c.message) << c.typed;
    }
}

TEST(DocNamePlan, TellsFullPathsFromNamesBelowTheRoot) {
    // Outer spaces are trimmed before the leading slash is looked for, and a full path gets the
    // extension too.
    auto posix = doc_name_plan(" /home/u/notes/todo ");
    ASSERT_TRUE(posix);
    EXPECT_EQ(posix->form, DocNamePlan::Form::FullPath);
    EXPECT_EQ(posix->full_path, "/home/u/notes/todo.md");

    // A drive letter with either slash, or a double backslash, marks a foreign path.
    for (const char* foreign : {"C:\\work\\a.md", "c:/work/a", "\\\\server\\share\\a"}) {
        auto plan = doc_name_plan(foreign);
        ASSERT_TRUE(plan) << foreign;
        EXPECT_EQ(plan->form, DocNamePlan::Form::ForeignFullPath) << foreign;
    }
    // Reserved stems are refused in full paths as well.
    EXPECT_FALSE(doc_name_plan("/tmp/prn"));
}

TEST(DocPaths, MediaKindsByExtensionAnyCase) {
    // A null kind means no media. A leading dot alone starts no extension, and a trailing slash
    // leaves no file name to judge.
    const std::pair<const char*, const char*> cases[] = {
        {"a/shot.PNG", "image"}, {"x.jpeg", "image"}, {"v.webm", "video"}, {"s.Flac", "audio"},
        {"d.pdf", "pdf"},        {"icon.svg", "image"}, {".png", nullptr}, {"notes.", nullptr},
        {"a.md", nullptr},       {"dir.png/", nullptr}, {"..", nullptr},
    };
    for (const auto& [path, kind] : cases) {
        const auto found = media_kind_of(path);
        if (kind) {
            ASSERT_TRUE(found) << path;
            EXPECT_EQ(*found, kind) << path;
        } else {
            EXPECT_FALSE(found) << path;
        }
    }
}

TEST(DocPaths, RelativeFormsAndVerbatimPrefix) {
    EXPECT_EQ(path_slashes_forward("/r", "/r/a/b.md"), "a/b.md");
    EXPECT_EQ(path_slashes_forward("/r/", "/r/a.md"), "a.md");
    // The root must end at a separator to count as a prefix: "/rx" only begins with the same
    // letters, so the path comes back whole.
    EXPECT_EQ(path_slashes_forward("/r", "/rx/a.md"), "/rx/a.md");
    EXPECT_EQ(path_slashes_forward("/", "/a.md"), "a.md");
    EXPECT_EQ(path_strip_verbatim("\\\\?\\C:\\work\\a.md"), "C:\\work\\a.md");
    // A byte that is not valid UTF-8 is replaced by U+FFFD, whose encoding is EF BF BD.
    EXPECT_EQ(path_strip_verbatim("/srv/\xFF.md"), "/srv/\xEF\xBF\xBD.md");
}

}  // namespace doc_names_test
}  // namespace
