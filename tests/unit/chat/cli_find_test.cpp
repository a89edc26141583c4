// What a missing agent program says, and where the chat looks for it besides PATH.
#include <gtest/gtest.h>

#include <string>

#include "core/chat/cli_find.hpp"

using namespace corvanta;

namespace {
namespace cli_find_test {

// Checks the message for a program that was not found and the extra folders searched for the
// agent. chat_cli_folders builds the folder list, which goes into an ExeNotFound with the tried
// file names and the number of PATH entries, and chat_cli_missing_text adds advice to the sentence
// exe_not_found_text makes. Only a count of 1 reads "entry"; 0 takes the plural.
TEST(ExeNotFoundText, EntriesAndFolders) {
    EXPECT_EQ(core::exe_not_found_text({"claude", {"claude"}, {}, 1}),
              "no `claude` found \u2014 looked for claude in 1 PATH entry");
    EXPECT_EQ(core::exe_not_found_text({"tool", {"tool.EXE", "tool.COM"}, {"/a", "/b"}, 0}),
              "no `tool` found \u2014 looked for tool.EXE, tool.COM in 0 PATH entries, /a, /b");
    const core::ExeNotFound missing{"claude", core::exe_candidates("claude"),
                                    core::chat_cli_folders("/home/me", "/opt/npm"), 3};
    EXPECT_EQ(core::chat_cli_missing_text(missing),
              "no `claude` found \u2014 looked for claude in 3 PATH entries, /home/me/.local/bin, "
              "/home/me/.claude/local, /opt/npm/bin. Install the Claude Code CLI, or start Corvanta from a "
              "shell that has it.");
}

// An empty npm prefix adds no folder, whereas "/" adds /bin. A trailing slash is dropped before
// joining, so "/home/me/" gives no double slash, and an empty home gives the same folders as "/".
TEST(ChatCliFolders, HomeFoldersThenTheNpmPrefix) {
    using Folders = std::vector<std::string>;
    EXPECT_EQ(core::chat_cli_folders("/home/me", ""), (Folders{"/home/me/.local/bin", "/home/me/.claude/local"}));
    EXPECT_EQ(core::chat_cli_folders("/home/me/", "/opt/npm/"),
              (Folders{"/home/me/.local/bin", "/home/me/.claude/local", "/opt/npm/bin"}));
    EXPECT_EQ(core::chat_cli_folders("", ""), (Folders{"/.local/bin", "/.claude/local"}));
    EXPECT_EQ(core::chat_cli_folders("/", "/"), (Folders{"/.local/bin", "/.claude/local", "/bin"}));
}

}  // namespace cli_find_test
}  // namespace
