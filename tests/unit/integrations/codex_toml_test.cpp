// Corvanta's entry in Codex's TOML file: the edits change our entry's text and nothing else, the
// status reads the entry as Codex would start it, and files that cannot be edited safely are refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/integrations/codex_toml.hpp"

using namespace corvanta::core;

namespace {
namespace codex_toml_test {

// Runs three core functions on TOML text held in strings: install returns the text with our entry
// set, removal returns the text without it or nothing when there was no entry, and status
// describes the entry as JSON. The edit test chains them, giving the installed text to both status
// and removal, while the refusal test gives one bad text to all three and expects the same
// message. The expected texts spell out the path in k_exe by hand, so a change to it must also be
// made in entry(), k_inline_entry and the literal rows.
const std::string k_exe = "/opt/Corvanta/corvanta";
// Serves as a label in these tests: it comes back in the status as configFile and inside error
// messages, while the file's text is passed separately.
const std::string k_codex_file = "~/.codex/config.toml";

// The form with a table header of its own, expected where the file does not already hold its
// servers in an inline table or in dotted keys. It ends with a line break and has no blank line
// around it; rows add those themselves.
std::string entry() {
    return "[mcp_servers.corvanta]\ncommand = \"/opt/Corvanta/corvanta\"\nargs = [\"--mcp-stdio\"]\n";
}

// The one-line form, expected when mcp_servers is an inline table or when the old entry was a
// `corvanta = ...` key under a [mcp_servers] header.
const std::string k_inline_entry = "{ command = \"/opt/Corvanta/corvanta\", args = [\"--mcp-stdio\"] }";

// Expects text with bare \n only; a \r\n already in it would come out as \r\r\n.
std::string crlf(std::string_view text) {
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Joins the given number of keys with dots: 3 gives "a.a.a", and n parts take 2n - 1 characters.
std::string dotted_key(int parts) {
    std::string key = "a";
    for (int i = 1; i < parts; ++i)
        key += ".a";
    return key;
}

// What the write makes of a text: one closing line break.
std::string closed(std::string text) { return text.empty() || text.back() != '\n' ? text + "\n" : text; }

// Comments, a single-quoted string with backslashes and uneven spacing are here because parsing
// the file and printing it again would not keep them.
const char* const k_fixture = R"(# Codex settings
model = 'gpt-5'   # a literal string

[mcp_servers.docs]
command = 'C:\tools\docs.exe'
args = ["--stdio"]

# display
[tui]
notifications = true
)";

// The new table goes after the last server table rather than at the end of the file, and "#
// display" stays directly above [tui], the table it describes.
const char* const k_fixture_installed = R"(# Codex settings
model = 'gpt-5'   # a literal string

[mcp_servers.docs]
command = 'C:\tools\docs.exe'
args = ["--stdio"]

[mcp_servers.corvanta]
command = "/opt/Corvanta/corvanta"
args = ["--mcp-stdio"]

# display
[tui]
notifications = true
)";


TEST(CodexToml, EditsChangeOnlyOurEntry) {
    // The entry follows the style the file already uses for its servers. In the dotted keys row
    // the new lines must come before [tui], because TOML would read keys after that header as
    // members of tui.
    const struct {
        const char* name;
        std::string before;
        // A whole replacement takes sub-tables and added keys such as env along, but a comment
        // that stands before the next table, like "# kept", survives.
        std::string installed;
        std::optional<std::string> removed;  // nothing: there is nothing of ours to take out
    } edits[] = {
        {"no file", "", entry(), std::nullopt},
        {"no closing line break", "model = 'o3'", "model = 'o3'\n\n" + entry(), std::nullopt},
        {"comments, literal strings, CRLF and another server", crlf(k_fixture), crlf(k_fixture_installed), std::nullopt},
        {"a header inside a multi-line string is text", "notes = '''\n[mcp_servers.corvanta]\n'''\n",
         "notes = '''\n[mcp_servers.corvanta]\n'''\n\n" + entry(), std::nullopt},
        {"inline table", "mcp_servers = { docs = { command = \"d\" } }  # inline\n",
         "mcp_servers = { docs = { command = \"d\" }, corvanta = " + k_inline_entry + " }  # inline\n", std::nullopt},
        {"dotted keys", "mcp_servers.docs.command = \"d\"\n\n[tui]\n",
         "mcp_servers.docs.command = \"d\"\nmcp_servers.corvanta.command = \"/opt/Corvanta/corvanta\"\n"
         "mcp_servers.corvanta.args = [\"--mcp-stdio\"]\n\n[tui]\n",
         std::nullopt},
        {"implicit table goes with its last server", "[mcp_servers.corvanta]\ncommand = \"old\"\n\n[tui]\nx = 1\n",
         entry() + "\n[tui]\nx = 1\n", "\n[tui]\nx = 1\n"},
        {"own header stays over an empty table", "[mcp_servers]\ncorvanta = { command = \"old\" }\n",
         "[mcp_servers]\ncorvanta = " + k_inline_entry + "\n", "[mcp_servers]\n"},
        {"extra keys, comments and sub-tables replaced whole",
         "[mcp_servers.corvanta]  # mine\n# started by hand\ncommand = \"old\"\nenv = { KEY = \"v\" }\n"
         "startup_timeout_sec = 20\n\n[mcp_servers.corvanta.more]\nA = 1\n# kept\n[mcp_servers.z]\ncommand = \"z\"\n",
         entry() + "# kept\n[mcp_servers.z]\ncommand = \"z\"\n", "# kept\n[mcp_servers.z]\ncommand = \"z\"\n"},
        {"plain string replaced in place", "[mcp_servers]\ncorvanta = \"/bin/old\"\nz = { command = \"z\" }\n",
         "[mcp_servers]\ncorvanta = " + k_inline_entry + "\nz = { command = \"z\" }\n",
         "[mcp_servers]\nz = { command = \"z\" }\n"},
        {"dotted members of an inline table", "mcp_servers = { corvanta.command = \"a\", z = 1, corvanta.args = [] }\n",
         "mcp_servers = { corvanta = " + k_inline_entry + ", z = 1 }\n", "mcp_servers = { z = 1 }\n"},
    };
    for (const auto& edit : edits) {
        const auto installed = codex_own_installed(edit.before, k_exe, k_codex_file);
        ASSERT_TRUE(installed) << edit.name << ": " << installed.error();
        EXPECT_EQ(installed.value(), edit.installed) << edit.name;
        // Checks that the reader accepts what the writer made, whichever of the forms was chosen.
        const Json status = codex_own_status_of(k_codex_file, k_exe, installed.value());
        EXPECT_EQ(status["current"], true) << edit.name << ": " << status.dump();

        const auto removed = codex_own_removed(edit.before, k_codex_file);
        // Tells whether the call succeeded, not whether something was removed: a file without our
        // entry passes here and holds an empty optional, which the next check compares.
        ASSERT_TRUE(removed) << edit.name << ": " << removed.error();
        EXPECT_EQ(removed.value(), edit.removed) << edit.name;
        // Install then uninstall gives the file back byte for byte.
        const auto cleaned = codex_own_removed(installed.value(), k_codex_file);
        // Both parts are needed: the call must succeed, and it must have found the entry that was
        // just installed.
        ASSERT_TRUE(cleaned && cleaned.value()) << edit.name;
        // A file that had no entry comes back with its closing line break: "model = 'o3'" returns
        // as the same line plus \n, and the empty text as a single \n. A file that had an old
        // entry comes back without it, as in `removed`.
        EXPECT_EQ(*cleaned.value(), edit.removed.value_or(closed(edit.before))) << edit.name;
    }
}

TEST(CodexToml, StatusReadsTheEntryAsCodexWouldStartIt) {
    EXPECT_EQ(codex_own_status_of(k_codex_file, k_exe, entry()).dump(),
              R"({"configFile":"~/.codex/config.toml","command":"/opt/Corvanta/corvanta","installed":true,)"
              R"("current":true,"installedCommand":"/opt/Corvanta/corvanta"})");
    // An empty text is a normal answer, not a failure: installedCommand is null and there is no
    // error member.
    EXPECT_EQ(codex_own_status_of(k_codex_file, k_exe, std::string()).dump(),
              R"({"configFile":"~/.codex/config.toml","command":"/opt/Corvanta/corvanta","installed":false,)"
              R"("current":false,"installedCommand":null})");

    const std::string windows_exe = "C:\\Program Files\\Corvanta\\Corvanta.exe";
    // The args rows compare strings alone: 1 and true are skipped, but an added "-v", another
    // letter case or no args at all makes the entry not current. A trailing slash on the command
    // does not count as a difference.
    const struct {
        std::string text;
        // Linux and Windows paths are both tried in the same run, so the way of comparing has to
        // follow from the path and not from the system the test runs on.
        std::string exe;
        // True as soon as the entry is a table, even with a command that cannot be started, such
        // as 7. A plain string or an array of tables under our name is not an installed entry.
        bool installed;
        bool current;
        // JSON null when nothing is installed, but "" when there is an entry whose command is not
        // a string.
        Json installed_command;
    } cases[] = {
        {"[mcp_servers.corvanta]\ncommand = \"/opt/Corvanta/corvanta/\"\nargs = [\"--mcp-stdio\"]\n", k_exe, true, true,
         "/opt/Corvanta/corvanta/"},
        // Folders on Linux differ by case; Windows paths fold case and slashes.
        {"[mcp_servers.corvanta]\ncommand = \"/opt/corvanta/Corvanta\"\nargs = [\"--mcp-stdio\"]\n", k_exe, true, false,
         "/opt/corvanta/Corvanta"},
        {"[mcp_servers.corvanta]\ncommand = 'c:/program files/corvanta/CORVANTA.EXE'\nargs = [\"--mcp-stdio\"]\n",
         windows_exe, true, true, "c:/program files/corvanta/CORVANTA.EXE"},
        {"[mcp_servers.corvanta]\ncommand = \"/opt/Corvanta/corvanta\"\nargs = [\"--mcp-stdio\", 1, true]\n", k_exe, true,
         true, "/opt/Corvanta/corvanta"},
        {"[mcp_servers.corvanta]\ncommand = \"/opt/Corvanta/corvanta\"\nargs = [\"--mcp-stdio\", \"-v\"]\n", k_exe, true,
         false, "/opt/Corvanta/corvanta"},
        {"[mcp_servers.corvanta]\ncommand = \"/opt/Corvanta/corvanta\"\nargs = [\"--MCP-STDIO\"]\n", k_exe, true, false,
         "/opt/Corvanta/corvanta"},
        {"[mcp_servers.corvanta]\ncommand = \"/opt/Corvanta/corvanta\"\n", k_exe, true, false, "/opt/Corvanta/corvanta"},
        {"[mcp_servers.corvanta]\ncommand = 7\nargs = [\"--mcp-stdio\"]\n", k_exe, true, false, ""},
        {"mcp_servers = { corvanta = { command = \"/opt/Corvanta/corvanta\", args = [\"--mcp-stdio\"] } }\n", k_exe,
         true, true, "/opt/Corvanta/corvanta"},
        {"[mcp_servers]\ncorvanta = \"/opt/Corvanta/corvanta\"\n", k_exe, false, false, nullptr},
        {"[[mcp_servers.corvanta]]\ncommand = \"/opt/Corvanta/corvanta\"\n", k_exe, false, false, nullptr},
        {"mcp_servers = \"corvanta\"\n", k_exe, false, false, nullptr},
    };
    for (const auto& test : cases) {
        const Json status = codex_own_status_of(k_codex_file, test.exe, test.text);
        EXPECT_EQ(status["installed"], test.installed) << test.text;
        EXPECT_EQ(status["current"], test.current) << test.text;
        EXPECT_EQ(status["installedCommand"], test.installed_command) << test.text;
        // An entry of the wrong shape is reported as not installed and does not count as a file
        // that could not be read.
        EXPECT_FALSE(status.contains("error")) << test.text;
    }
    // A failed read is passed in place of the text. Its message must reach "error" unchanged, and
    // installedCommand is left out altogether instead of being null.
    const Json unread = codex_own_status_of(k_codex_file, k_exe, fail("could not read ~/.codex/config.toml: Permission denied"));
    EXPECT_EQ(unread.dump(), R"({"configFile":"~/.codex/config.toml","command":"/opt/Corvanta/corvanta","installed":false,)"
                             R"("current":false,"error":"could not read ~/.codex/config.toml: Permission denied"})");
}

TEST(CodexToml, FilesThatCannotBeEditedSafelyAreRefused) {
    // Ends with an open parenthesis; the rows add the reason, the position and the closing one.
    const std::string invalid = k_codex_file + " is not valid TOML, so Corvanta will not rewrite it. Fix or move it and try again. (";
    // The positions show which limit was hit. In the bracket row the 513th "[" stands at column 4
    // + 513 = 517, one past 512; in the dotted header the 513th dot is at 2 * 513 + 1 = 1027. 300
    // brackets pass that check and stop at the parser's limit of 256, at column 4 + 257 = 261.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"a = 1\na = 2\n", invalid + "Error while parsing key-value pair: cannot redefine existing integer 'a' at line 2, column 5)"},
        {"[mcp_servers.x]\n[mcp_servers.x]\n", invalid + "Error while parsing table header: cannot redefine existing table 'mcp_servers.x' at line 2, column 1)"},
        {"model = \"o\xFF\"\n", invalid + "Encountered invalid utf-8 sequence at line 1, column 10)"},
        {"[mcp_servers\n", invalid + "Error while parsing table header: expected ']', saw '\\n' at line 1, column 13)"},
        // Depths that would overflow toml++'s stack, and values nested past its own limit.
        {"[" + dotted_key(60000) + "]\n",
         invalid + "nested more than 512 levels deep at line 1, column 1027)"},
        {"x = " + std::string(100000, '['), invalid + "nested more than 512 levels deep at line 1, column 517)"},
        {"x = " + std::string(300, '[') + std::string(300, ']') + "\n",
         invalid + "Error while parsing value: exceeded maximum nested value depth of 256 (TOML_MAX_NESTED_VALUES) at line 1, column 261)"},
    };
    for (const auto& test : cases) {
        const Json status = codex_own_status_of(k_codex_file, k_exe, test.text);
        EXPECT_EQ(status["error"], test.error);
        EXPECT_EQ(status["installed"], false);
        EXPECT_EQ(codex_own_installed(test.text, k_exe, k_codex_file).error(), test.error);
        EXPECT_EQ(codex_own_removed(test.text, k_codex_file).error(), test.error);
    }

    // `mcp_servers` of another kind: install refuses, removal has nothing to do.
    for (const std::string text : {"mcp_servers = \"docs\"\n", "[[mcp_servers]]\nname = \"docs\"\n", "mcp_servers = [1]\n"}) {
        // The text is valid TOML, so the message names the wrong kind and gives no position;
        // adding our entry would mean replacing a value that is not ours.
        EXPECT_EQ(codex_own_installed(text, k_exe, k_codex_file).error(),
                  "mcp_servers in ~/.codex/config.toml is not a table, so Corvanta will not rewrite it.")
            << text;
        const auto removed = codex_own_removed(text, k_codex_file);
        ASSERT_TRUE(removed) << text;
        EXPECT_FALSE(removed.value()) << text;
    }
}

TEST(CodexToml, AnyPathIsWrittenAsAStringThatReadsBack) {
    // Covers characters that must be escaped in a TOML basic string (quote, backslash, line break,
    // 0x7F) beside a tab, accented letters and an invisible direction mark, which must all come
    // back unchanged.
    for (const std::string exe : {"/opt/My \"Corvanta\"/bin\\corvanta", "/opt/Été/\xE2\x80\xAE/corvanta", "/opt/a\tb\nc\x7F/x"}) {
        const auto installed = codex_own_installed("", exe, k_codex_file);
        ASSERT_TRUE(installed) << exe << ": " << installed.error();
        const Json status = codex_own_status_of(k_codex_file, exe, installed.value());
        EXPECT_EQ(status["installedCommand"], exe);
        EXPECT_EQ(status["current"], true) << installed.value();
    }
    // Pins the written form itself, which the round trip above cannot do: each quote and each
    // backslash gains one backslash, and an empty file gets no blank line before the header.
    EXPECT_EQ(codex_own_installed("", "/opt/\"q\"\\x", k_codex_file).value(),
              "[mcp_servers.corvanta]\ncommand = \"/opt/\\\"q\\\"\\\\x\"\nargs = [\"--mcp-stdio\"]\n");
}

}  // namespace codex_toml_test
}  // namespace
