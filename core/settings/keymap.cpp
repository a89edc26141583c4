// The command table of the page's keymap.
#include "core/settings/keymap.hpp"

#include <algorithm>
#include <array>

namespace corvanta::core {

namespace {

// The row order is the order keymap_commands hands out. The size is written by hand: an extra row
// without raising it does not compile, but removing a row without lowering it leaves a record with
// an empty id at the end, and keymap_command_known would then accept an empty id. The ids and the
// non-empty chords are all distinct, and nothing here checks that, so compare a new row with the
// others: Ctrl+K and Ctrl+Shift+K, for one, are both taken.
constexpr std::array<KeymapCommand, 38> k_commands{{
    {"palette.open", "Jump to a project", "Ctrl+Shift+P"},
    {"shortcuts.open", "Keyboard shortcuts", "Ctrl+K"},
    {"search.focus", "Filter projects", "Ctrl+Shift+K"},
    {"deck.open", "Open the hub", "Ctrl+Shift+A"},
    {"terminal.new", "New terminal", "Ctrl+Shift+N"},
    {"terminal.plain", "New plain shell", ""},
    {"chat.new", "New chat", ""},
    {"docs.open", "Open a document", "Ctrl+Shift+D"},
    {"doc.new", "New document", ""},
    {"browser.new", "New browser tile", ""},
    {"plan.open", "Open the plan composer", "Ctrl+Shift+O"},
    {"startup.open", "Startup command", ""},
    {"account.open", "Account for new terminals", ""},
    {"broadcast.focus", "Focus the broadcast bar", "Ctrl+Shift+L"},
    {"targets.all", "Target every terminal", ""},
    {"targets.none", "Clear every target", ""},
    {"terminals.clear", "Clear targeted screens", ""},
    {"terminals.interrupt", "Interrupt targeted terminals", ""},
    {"workspace.new", "New workspace", ""},
    {"workspace.next", "Next workspace", "Ctrl+Tab"},
    {"workspace.prev", "Previous workspace", "Ctrl+Shift+Tab"},
    {"workspace.root", "Point this workspace at another folder", ""},
    {"workspace.folder", "Open a folder in a new workspace", ""},
    {"project.new", "New project", ""},
    {"projects.rescan", "Rescan for projects", ""},
    {"projects.hidden", "Show or hide hidden projects", ""},
    {"sidebar.toggle", "Show or hide the sidebar", "Ctrl+Shift+B"},
    {"topbar.toggle", "Minimize or restore the top bar", "Ctrl+Shift+M"},
    {"pluginBar.toggle", "Show or hide the plugins bar", ""},
    {"activityChip.toggle", "Show or hide the activity chip", ""},
    {"font.increase", "Bigger terminal text", "Ctrl+="},
    {"font.decrease", "Smaller terminal text", "Ctrl+-"},
    {"font.reset", "Terminal text back to 13", "Ctrl+0"},
    {"customize.open", "Open Customize", ""},
    {"marketplace.open", "Open the Marketplace", ""},
    {"mcp.open", "Open the MCP servers screen", ""},
    {"settings.open", "Open Settings", ""},
    {"support.open", "Report a problem", ""},
}};

}  // namespace

// A view of the static table, not a copy: it and the texts it points to last as long as the
// program.
std::span<const KeymapCommand> keymap_commands() { return k_commands; }

// An exact, case-sensitive scan: "font.reset" is known, "Font.Reset" is not. A command without a
// default chord, such as "chat.new", counts as known too.
bool keymap_command_known(std::string_view id) {
    return std::any_of(k_commands.begin(), k_commands.end(), [&](const KeymapCommand& c) { return c.id == id; });
}

}  // namespace corvanta::core
