// The command table as compile-time data, with an index by (length, name) for the lookup.
#include "core/router/command_table.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace corvanta::core {

namespace {

// A row that names no mode takes this one through the default argument of both helpers, so a row
// that must run as a task has to say so.
constexpr CommandMode at_once = CommandMode::AtOnce;
constexpr CommandMode task = CommandMode::Task;

// The subsystem comes in as int so that rows can hold plain literals. The cast is required, since
// brace initialization refuses to narrow an int parameter to a byte.
constexpr CommandSpec handler(std::string_view name, int subsystem, CommandMode mode = at_once) {
    return {name, static_cast<std::uint8_t>(subsystem), mode, CommandAnswer::Handler};
}

// Differs from `handler` only in the answer it records; the index and the lookup treat both kinds
// of row alike.
constexpr CommandSpec in_router(std::string_view name, int subsystem, CommandMode mode = at_once) {
    return {name, static_cast<std::uint8_t>(subsystem), mode, CommandAnswer::Router};
}

// The array size is deduced from the rows, and their order carries no meaning for the lookup,
// which goes through `by_length`. A new row can therefore go beside its subsystem's others, which
// keeps the grouping that the header promises. The names are string literals, so the views in the
// rows stay valid for the whole run.
constexpr std::array table = {
    // 1: application shell and command routing
    handler("bridge_reply", 1),
    handler("notify_show", 1, task),
    handler("open_editor", 1),
    handler("open_external", 1),
    handler("open_file", 1, task),
    handler("open_folder", 1, task),
    // 2: settings, customization and accounts
    in_router("settings_get", 2),
    handler("settings_set", 2),
    handler("backend_info", 2),
    handler("customize_state", 2),
    handler("customize_set", 2),
    handler("customize_reload", 2, task),
    in_router("accounts_list", 2),
    handler("accounts_add", 2),
    in_router("accounts_remove", 2),
    // 3: projects, discovery and worktrees
    in_router("discover", 3),
    in_router("root_choose", 3),
    in_router("project_name_check", 3),
    in_router("project_create", 3, task),
    in_router("project_template_pick", 3, task),
    handler("project_move", 3, task),
    handler("project_delete", 3, task),
    in_router("git_status", 3, task),
    handler("worktree_list", 3, task),
    in_router("worktree_branches", 3, task),
    handler("worktree_add", 3, task),
    handler("worktree_remove", 3, task),
    // 4: terminal sessions and windows
    handler("term_create", 4),
    handler("term_attach", 4),
    handler("term_input", 4),
    handler("term_broadcast", 4),
    handler("term_resize", 4),
    handler("term_ack", 4),
    handler("term_kill", 4),
    handler("term_activity", 4),
    in_router("shell_candidates", 4),
    handler("view_cmd", 4),
    handler("view_ask", 4, task),
    handler("view_answer", 4),
    handler("popout_open", 4, task),
    handler("popout_info", 4),
    handler("popout_pin", 4),
    handler("popout_opacity", 4),
    handler("popout_close", 4),
    handler("popout_dock", 4),
    handler("popout_kill", 4),
    handler("popout_session", 4),
    handler("popout_rename", 4),
    handler("popout_move_to", 4),
    handler("displays_list", 4),
    handler("opacity_set", 4),
    handler("opacity_status", 4),
    handler("quickopen_status", 4),
    handler("quickopen_set", 4),
    handler("quickopen_preview", 4),
    // 5: agent hooks and usage accounting
    handler("hooks_install", 5, task),
    handler("hooks_uninstall", 5, task),
    handler("hooks_status", 5, task),
    // 7: chat, plans and runs
    handler("chat_create", 7, task),
    handler("chat_send", 7, task),
    handler("chat_permit", 7, task),
    handler("chat_interrupt", 7, task),
    handler("chat_close", 7, task),
    in_router("plan_list", 7, task),
    handler("plan_save", 7, task),
    handler("plan_delete", 7, task),
    handler("plan_prepare", 7),
    handler("run_read", 7, task),
    handler("run_tick", 7, task),
    // 8: browser tiles, documents and media
    handler("browser_open", 8, task),
    handler("browser_place", 8),
    handler("browser_navigate", 8),
    handler("browser_address", 8),
    handler("browser_text", 8, task),
    handler("browser_history", 8),
    handler("browser_reload", 8),
    handler("browser_devtools", 8),
    handler("browser_close", 8),
    handler("doc_list", 8, task),
    handler("doc_read", 8, task),
    handler("doc_write", 8, task),
    handler("doc_create", 8, task),
    handler("doc_watch", 8, task),
    handler("doc_unwatch", 8, task),
    handler("doc_pick", 8, task),
    handler("doc_pick_new", 8, task),
    handler("media_probe", 8, task),
    handler("media_pick", 8, task),
    handler("media_stash", 8, task),
    // 9: Roblox Studio integration
    handler("studio_list", 9),
    handler("studio_focus", 9),
    handler("studio_move", 9),
    handler("studio_close", 9),
    handler("studio_capture", 9, task),
    handler("studio_compare", 9, task),
    handler("studio_artefact_read", 9, task),
    handler("studio_artefact_write", 9, task),
    handler("studio_link", 9),
    handler("studio_sessions", 9),
    handler("studio_command", 9, task),
    handler("studio_places", 9),
    handler("studio_open", 9),
    in_router("studio_forget_place", 9),
    handler("studio_face", 9),
    handler("studio_faces", 9),
    handler("studio_face_clear", 9),
    handler("rojo_status", 9, task),
    handler("rojo_toggle", 9, task),
    in_router("studio_plugin_status", 9),
    handler("studio_plugin_install", 9),
    in_router("studio_plugin_uninstall", 9),
    // 11: plugin installation and management
    handler("plugins_list", 11),
    handler("plugins_links", 11),
    handler("plugins_collapsed", 11),
    handler("plugins_action", 11, task),
    handler("plugins_enable", 11, task),
    handler("plugins_settings", 11, task),
    handler("plugins_placement", 11, task),
    handler("plugins_reload", 11, task),
    handler("plugins_pick", 11, task),
    handler("plugins_inspect", 11, task),
    handler("plugins_add", 11, task),
    handler("plugins_uninstall", 11, task),
    handler("plugins_link", 11, task),
    handler("plugins_unlink", 11, task),
    handler("plugins_new", 11, task),
    // 12: MCP server management
    handler("mcp_status", 12, task),
    handler("mcp_install", 12, task),
    handler("mcp_uninstall", 12, task),
    handler("codex_status", 12, task),
    handler("codex_install", 12, task),
    handler("codex_uninstall", 12, task),
    handler("mcp_servers", 12, task),
    handler("mcp_server_save", 12, task),
    handler("mcp_server_remove", 12, task),
    handler("mcp_server_enable", 12, task),
    handler("mcp_check", 12, task),
    handler("mcp_catalog", 12, task),
    handler("mcp_catalog_install", 12, task),
    handler("mcp_key_set", 12, task),
    // 13: Discord voice control
    handler("discord_status", 13, task),
    handler("discord_connect", 13, task),
    handler("discord_configure", 13, task),
    handler("discord_disconnect", 13, task),
    // 14: updates, release notes and support
    handler("update_check", 14, task),
    handler("update_status", 14),
    handler("update_install", 14),
    handler("release_notes", 14),
    handler("support_logs", 14),
    handler("support_context", 14),
    handler("support_submit", 14, task),
};

// Written by hand, so that a row lost or added by accident stops the build; change it together
// with the table. The count also has to stay within a byte, because the index below stores
// positions, and the end position 151, as std::uint8_t.
static_assert(table.size() == 151);

// Length decides first, so "run_read" (8 bytes) sorts before "chat_send" (9 bytes) although the
// alphabet says otherwise. That puts all names of one length side by side, which `first` relies
// on.
constexpr bool shorter_or_before(const CommandSpec& left, const CommandSpec& right) {
    if (left.name.size() != right.name.size())
        return left.name.size() < right.name.size();
    return left.name < right.name;
}

// Positions in `table`, ordered by (length, name): a lookup only ever compares equal-length names.
constexpr auto by_length = [] {
    // Starts as the positions 0 to 150 in table order, and the sort then permutes these bytes
    // while the table itself stays put.
    std::array<std::uint8_t, table.size()> order{};
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint8_t>(i);
    // The sort is not stable, but that cannot show: two entries tie only if their names are equal,
    // which `names_unique` rules out.
    std::sort(order.begin(), order.end(), [](std::uint8_t left, std::uint8_t right) {
        return shorter_or_before(table[left], table[right]);
    });
    return order;
}();

// Equal names have equal length and so end up next to each other in `by_length`; comparing
// neighbours is enough to find a repeat.
constexpr bool names_unique = [] {
    for (std::size_t i = 1; i < by_length.size(); ++i)
        if (table[by_length[i - 1]].name == table[by_length[i]].name)
            return false;
    return true;
}();
// With a repeated name, the lookup would reach just one of the two rows and the other could never
// be found.
static_assert(names_unique);

// The order puts the longest name last, here "studio_plugin_uninstall" with 23 bytes.
constexpr std::size_t longest = table[by_length.back()].name.size();

// first[n]: the first position in `by_length` whose name has n or more bytes.
constexpr auto first = [] {
    // Two more entries than `longest`, because the lookup reads both first[n] and first[n + 1] for
    // n up to `longest`. With 23 that makes indexes 0 to 24, and first[24] is 151, the end of the
    // index.
    std::array<std::uint8_t, longest + 2> starts{};
    std::size_t at = 0;
    // `at` never moves back, since the names come in order of length, so one pass fills all the
    // starts. The shortest names have 8 bytes and there are nine of them, which gives first[8] = 0
    // and first[9] = 9.
    for (std::size_t length = 0; length < starts.size(); ++length) {
        while (at < by_length.size() && table[by_length[at]].name.size() < length)
            ++at;
        starts[length] = static_cast<std::uint8_t>(at);
    }
    return starts;
}();

}  // namespace

std::span<const CommandSpec> command_table() { return table; }

// The pointer aims into the static table, so the caller may keep it and must not free it. An empty
// name finds nothing: first[0] and first[1] are both 0, which leaves an empty range.
const CommandSpec* command_find(std::string_view name) {
    // Has to come before `first` is read, as a longer name would index past its end.
    if (name.size() > longest)
        return nullptr;
    // The half-open range of names with exactly this length; for "doc_read" it is positions 0 to 9
    // of the index. A length that no command has gives begin == end.
    const auto begin = by_length.begin() + first[name.size()];
    const auto end = by_length.begin() + first[name.size() + 1];
    const auto found = std::lower_bound(begin, end, name,
                                        [](std::uint8_t position, std::string_view wanted) {
                                            return table[position].name < wanted;
                                        });
    // The search stops at the first name not less than the wanted one, so equality still needs a
    // test: "doc_reed" stops at "run_read" and gives null. The test against `end` comes first
    // because `end` must not be dereferenced.
    if (found == end || table[*found].name != name)
        return nullptr;
    return &table[*found];
}

}  // namespace corvanta::core
