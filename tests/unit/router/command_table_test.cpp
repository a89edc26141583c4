// The router's command table against the list of commands as written per subsystem, and the
// exact-name lookup.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/router/command_table.hpp"

using namespace corvanta::core;

namespace {
namespace command_table_test {

struct Expected {
    int subsystem;
    CommandMode mode;
    CommandAnswer answer;
};

// Written from the router's list, independently of the table: "+inline" and "+task" are its marks.
const std::map<int, const char*> listed = {
    {1, "bridge_reply notify_show+task open_editor open_external open_file+task open_folder+task"},
    {2, "settings_get+inline settings_set backend_info customize_state customize_set customize_reload+task "
        "accounts_list+inline accounts_add accounts_remove+inline"},
    {3, "discover+inline root_choose+inline project_name_check+inline project_create+inline+task "
        "project_template_pick+inline+task project_move+task project_delete+task git_status+inline+task "
        "worktree_list+task worktree_branches+inline+task worktree_add+task worktree_remove+task"},
    {4, "term_create term_attach term_input term_broadcast term_resize term_ack term_kill term_activity "
        "shell_candidates+inline view_cmd view_ask+task view_answer popout_open+task popout_info popout_pin "
        "popout_opacity popout_close popout_dock popout_kill popout_session popout_rename popout_move_to "
        "displays_list opacity_set opacity_status quickopen_status quickopen_set quickopen_preview"},
    {5, "hooks_install+task hooks_uninstall+task hooks_status+task"},
    {7, "chat_create+task chat_send+task chat_permit+task chat_interrupt+task chat_close+task plan_list+inline+task plan_save+task "
        "plan_delete+task plan_prepare run_read+task run_tick+task"},
    {8, "browser_open+task browser_place browser_navigate browser_address browser_text+task browser_history "
        "browser_reload browser_devtools browser_close doc_list+task doc_read+task doc_write+task doc_create+task "
        "doc_watch+task doc_unwatch+task doc_pick+task doc_pick_new+task media_probe+task media_pick+task media_stash+task"},
    {9, "studio_list studio_focus studio_move studio_close studio_capture+task studio_compare+task "
        "studio_artefact_read+task studio_artefact_write+task studio_link "
        "studio_sessions studio_command+task studio_places studio_open studio_forget_place+inline studio_face "
        "studio_faces studio_face_clear rojo_status+task rojo_toggle+task studio_plugin_status+inline "
        "studio_plugin_install studio_plugin_uninstall+inline"},
    {11, "plugins_list plugins_links plugins_collapsed plugins_action+task plugins_enable+task "
         "plugins_settings+task plugins_placement+task plugins_reload+task plugins_pick+task "
         "plugins_inspect+task plugins_add+task plugins_uninstall+task plugins_link+task plugins_unlink+task "
         "plugins_new+task"},
    {12, "mcp_status+task mcp_install+task mcp_uninstall+task codex_status+task codex_install+task "
         "codex_uninstall+task mcp_servers+task mcp_server_save+task mcp_server_remove+task mcp_server_enable+task "
         "mcp_check+task mcp_catalog+task mcp_catalog_install+task mcp_key_set+task"},
    {13, "discord_status+task discord_connect+task discord_configure+task discord_disconnect+task"},
    {14, "update_check+task update_status update_install release_notes support_logs support_context "
         "support_submit+task"},
};

std::map<std::string, Expected> expected_commands() {
    std::map<std::string, Expected> commands;
    for (const auto& [subsystem, names] : listed) {
        std::istringstream words(names);
        std::string word;
        while (words >> word) {
            Expected entry{subsystem, CommandMode::AtOnce, CommandAnswer::Handler};
            for (std::size_t mark; (mark = word.rfind('+')) != std::string::npos; word.erase(mark)) {
                const std::string flag = word.substr(mark + 1);
                if (flag == "inline")
                    entry.answer = CommandAnswer::Router;
                else if (flag == "task")
                    entry.mode = CommandMode::Task;
                else
                    ADD_FAILURE() << "unknown mark " << flag;
            }
            EXPECT_TRUE(commands.emplace(word, entry).second) << word << " listed twice";
        }
    }
    return commands;
}

TEST(CommandTable, EveryListedCommandHasItsSubsystemModeAndAnswer) {
    const auto expected = expected_commands();
    ASSERT_EQ(expected.size(), 151u);
    ASSERT_EQ(command_table().size(), 151u);

    std::set<std::string> seen;
    for (const CommandSpec& spec : command_table()) {
        const std::string name(spec.name);
        EXPECT_TRUE(seen.insert(name).second) << name << " twice in the table";
        const auto found = expected.find(name);
        ASSERT_NE(found, expected.end()) << name << " is not a listed command";
        EXPECT_EQ(spec.subsystem, found->second.subsystem) << name;
        EXPECT_EQ(spec.mode, found->second.mode) << name;
        EXPECT_EQ(spec.answer, found->second.answer) << name;
    }
}

TEST(CommandTable, CountsAddUp) {
    int handlers = 0, in_router = 0, at_once = 0, task_handlers = 0, task_in_router = 0;
    for (const CommandSpec& spec : command_table()) {
        const bool routed = spec.answer == CommandAnswer::Router;
        (routed ? in_router : handlers)++;
        if (spec.mode == CommandMode::AtOnce)
            ++at_once;
        else
            (routed ? task_in_router : task_handlers)++;
    }
    EXPECT_EQ(handlers, 136);
    EXPECT_EQ(in_router, 15);
    // customize_reload makes, watches and reads folders, and the hooks commands read and rewrite
    // Claude Code's settings, and the chat commands wait on a child or on its input pipe, so they
    // run off the event loop; so do the plan and run commands that read and write their files, and
    // the document commands, which read, write and walk user files, and the media probe and stash,
    // which look at user files and write and sync up to 32 MB, and the Studio captures and their
    // comparison, which encode, decode, read and write pictures of up to 256 MiB, and the scenario
    // runner's two plain files, and the MCP catalogue's two, which unseal keys and rewrite the
    // agent's configuration.
    EXPECT_EQ(at_once, 71);
    EXPECT_EQ(task_handlers, 75);
    EXPECT_EQ(task_in_router, 5);
}

TEST(CommandTable, NamesAreLowerSnakeCaseOfEightToTwentyThreeBytes) {
    for (const CommandSpec& spec : command_table()) {
        EXPECT_GE(spec.name.size(), 8u) << spec.name;
        EXPECT_LE(spec.name.size(), 23u) << spec.name;
        for (char c : spec.name)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << spec.name;
    }
}

TEST(CommandFind, EveryNameFindsItsOwnEntryOfTheTable) {
    // The router keeps its handlers by position in the table, so the lookup must point into it.
    const auto table = command_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string copy(table[i].name);  // not the table's own bytes
        EXPECT_EQ(command_find(copy), &table[i]) << copy;
    }
}

TEST(CommandFind, OnlyExactBytesMatch) {
    using namespace std::string_view_literals;
    const std::string_view refused[] = {
        "Discover",
        "DISCOVER",
        "term_kill ",
        " term_kill",
        "term_kill\n",
        "term_",
        "term_kil",
        "term_killx",
        "",
        "term_kill\0"sv,
        "term\0kill"sv,
        "discover\0"sv,
        "plugin:clipboard|read_text",
        "studio_plugin_uninstallx",  // longer than every name
        "xxxxxxxx",                  // as long as the shortest
    };
    for (std::string_view name : refused)
        EXPECT_EQ(command_find(name), nullptr) << '"' << name << '"';

    ASSERT_NE(command_find("discover"), nullptr);
    EXPECT_EQ(command_find("discover")->subsystem, 3);
    EXPECT_EQ(command_find("term_kill")->name, "term_kill");
    EXPECT_EQ(command_find("studio_plugin_uninstall")->name, "studio_plugin_uninstall");
}

}  // namespace command_table_test
}  // namespace
