// The release-notes parser on headings that open, keep and discard sections, and on entries.
#include <gtest/gtest.h>

#include "core/updates/release_notes.hpp"

using namespace corvanta::core;

namespace {
namespace release_notes_test {

// Parses release notes written in Markdown into releases with a version, a date, a lead and
// entries, and checks the JSON built from them. A heading with a version opens a section, and the
// lines below it go to the lead or to a bullet. Any other heading after that discards the sections
// gathered so far, and a separate function reports that heading with its line number.
TEST(ReleaseNotes, SectionsLeadsAndEntries) {
    const std::string text =
        "# Release notes\r\nHow to read them.\r\n\r\n"
        "## 0.7.3 \xE2\x80\x94 2026-11-02\r\n"
        "Faster start.\r\n  Fewer windows.\r\n"
        "- **Menus** \xE2\x80\x94 the update item\r\n    follows the check.\r\n"
        "- **Bold only**\r\n"
        "- **Tight**\xE2\x80\x94" "after the dash\r\n"
        "- **never closed and more\r\n"
        "- plain bullet\r\n"
        "\r\n"
        "After the blank line.\r\n"
        "## 0.7.2\r\n"
        "- one\r\n"
        "## 0.7.1 \xE2\x80\x94 empty\r\n\r\n\r\n"
        "## 0.7.2 \xE2\x80\x94 again\n"
        "Last line without a feed";
    const auto releases = release_notes_parse(text);
    // Of the four version headings, 0.7.1 has neither lead nor entries and is dropped, while the
    // repeated 0.7.2 stays as two releases.
    ASSERT_EQ(releases.size(), 3u);
    EXPECT_EQ(releases[0].version, "0.7.3");
    EXPECT_EQ(releases[0].date, "2026-11-02");
    // Lines outside bullets are trimmed and joined with single spaces, even when bullets and a
    // blank line lie between them.
    EXPECT_EQ(releases[0].lead, "Faster start. Fewer windows. After the blank line.");
    // A title needs both pairs of asterisks; without the closing pair the whole text stays in the
    // body, marks included. An indented line continues the bullet above it.
    const std::vector<ReleaseEntry> entries{
        {"Menus", "the update item follows the check."},
        {"Bold only", ""},
        {"Tight", "after the dash"},
        {"", "**never closed and more"},
        {"", "plain bullet"},
    };
    EXPECT_EQ(releases[0].entries, entries);
    EXPECT_EQ(releases[1], (Release{"0.7.2", "", "", {{"", "one"}}}));
    // The text after the dash is kept as the date without being checked as one.
    EXPECT_EQ(releases[2], (Release{"0.7.2", "again", "Last line without a feed", {}}));

    const Json answer = release_notes_json("0.7.2", releases);
    EXPECT_TRUE(answer["known"].get<bool>());
    EXPECT_EQ(answer["current"], "0.7.2");
    EXPECT_EQ(answer["releases"][1].dump(), R"({"version":"0.7.2","date":"","lead":"","entries":[{"title":"","body":"one"}]})");
    EXPECT_FALSE(release_notes_json("0.7.4", releases)["known"].get<bool>());
    // The version has to match in full; being the start of 0.7.2 is not enough.
    EXPECT_FALSE(release_notes_json("0.7", releases)["known"].get<bool>());
}

TEST(ReleaseNotes, HeadingsThatAreNotReleasesDiscardWhatCameBefore) {
    const std::string kept = "## 0.7.3 \xE2\x80\x94 d\n- kept\n";
    const std::string later = "## 0.7.1 \xE2\x80\x94 d\n- later\n";
    for (const std::string heading : {"## v0.7.2 \xE2\x80\x94 d", "## 0.7.2 - d", "### Details", " ## 0.7.2 \xE2\x80\x94 d",
                                      "#"}) {
        const auto releases = release_notes_parse(kept + heading + "\n- gone\n" + later);
        // Both "kept" and "gone" are lost, and parsing starts again at the next version heading.
        ASSERT_EQ(releases.size(), 1u) << heading;
        EXPECT_EQ(releases[0].version, "0.7.1") << heading;
        EXPECT_EQ(release_notes_discarding_heading(kept + heading + "\n" + later),
                  "line 3: " + std::string(heading.substr(heading.starts_with(' ') ? 1 : 0)));
    }
    // Before the first section such headings change nothing.
    const std::string intro = "# Title\n## Format\n- not an entry\n";
    EXPECT_EQ(release_notes_parse(intro + kept).size(), 1u);
    EXPECT_EQ(release_notes_discarding_heading(intro + kept), "");
    EXPECT_TRUE(release_notes_parse("## 0.7.3\n\n\n").empty());
}

}  // namespace release_notes_test
}  // namespace
