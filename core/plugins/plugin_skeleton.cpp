// The code template is Luau that Lua 5.4 also runs (the supervisor runs Lua 5.4), so it keeps to
// the subset both accept: `..` rather than an interpolated string, no compound assignment.
#include "core/plugins/plugin_skeleton.hpp"

#include <fmt/format.h>

#include "core/base/ascii.hpp"

namespace corvanta::core {

namespace {

// Written here with "\n" and four spaces per level; the files get CR LF and tabs.
constexpr std::string_view k_manifest_source = R"({
  "id": "@@ID@@",
  "name": "@@NAME@@",
  "version": "0.1.0",
  "description": "A new plugin.",
  "main": "init.luau",
  "apiVersion": 1,
  "slot": "topbar",
  "category": "general",
  "permissions": {},
  "settings": []
}
)";

// "--!nocheck" follows the opening parenthesis directly so that it is the first line of the
// written file. A closing parenthesis followed by a double quote would end this raw string early,
// so the Lua text must not contain that pair. Indentation has to stay in steps of four spaces for
// crlf_lines to turn it into tabs.
constexpr std::string_view k_code_source = R"(--!nocheck
-- @@NAME@@ — a new Corvanta plugin.
--
-- This file already runs. Its folder is linked rather than copied: the folder you are reading is
-- the one Corvanta runs, and saving anything in it reloads the plugin.
--
-- `corvanta` is the only name in scope that this file did not declare. There is no `require`, no
-- `os.execute`, no `print` and no file system: a plugin's whole world is the table the supervisor
-- hands it, and what is in that table is decided by `permissions` in plugin.json. This plugin's
-- permissions are empty, so it can draw and count and nothing else.
--
-- The whole interface is declared in plugin-runtime/corvanta.d.luau, which ships in Corvanta's
-- resources folder. Swap "--!nocheck" for "--!strict" once your editor knows that file.

local clicks = 0

-- Everything on screen is a tree of tables. Every node that will ever change needs an `id`: that
-- is what `patch` addresses.
corvanta.render({
    kind = "row",
    children = {
        { kind = "label", id = "count", text = "0 clicks" },
        { kind = "button", id = "bump", text = "click me", title = "Proves the round trip works" },
    },
})

-- A patch rather than a second render keeps the label's element, so nothing flickers and the
-- button keeps its focus.
corvanta.onAction(function(action)
    if action.id ~= "bump" then
        return
    end
    clicks = clicks + 1
    local noun = "clicks"
    if clicks == 1 then
        noun = "click"
    end
    corvanta.patch({ id = "count", text = tostring(clicks) .. " " .. noun })
end)

-- The host's timer rather than a loop: an endless loop would wedge the supervisor, and only
-- killing its process could end it.
corvanta.every(60, function()
    corvanta.log("@@ID@@ is still here")
end)

-- Called when the plugin is switched off, reloaded, or Corvanta quits: release anything the
-- plugin owns here.
corvanta.onDispose(function()
    corvanta.log("@@ID@@ stopped")
end)
)";

// Expects bare "\n" line ends; a "\r" already there would be kept and doubled. With `tabs`, "
// x\n" becomes a tab, "x" and CR LF.
std::string crlf_lines(std::string_view source, bool tabs) {
    std::string out;
    bool line_start = true;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (tabs && line_start && source.substr(i).starts_with("    ")) {
            out += '\t';
            // Together with the loop's own ++i this passes all four spaces. line_start stays true,
            // so eight spaces give two tabs, while spaces later in the line are left alone.
            i += 3;
            continue;
        }
        line_start = false;
        if (source[i] == '\n') {
            out += "\r\n";
            line_start = true;
        } else {
            out += source[i];
        }
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again and the loop ends. `from` must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string_view skeleton_manifest_template() {
    // Built once, on the first call, and kept until the program ends, so the returned view stays
    // valid. A local string without `static` would leave it dangling.
    static const std::string text = crlf_lines(k_manifest_source, false);
    return text;
}

std::string_view skeleton_code_template() {
    static const std::string text = crlf_lines(k_code_source, true);
    return text;
}

Result<std::string> skeleton_id_check(std::string_view folder_name) {
    // The empty test comes first because front() needs a character. "my-clock" passes; "My-clock",
    // "9lives" and "-clock" fail on their first character. Nothing is converted to lower case, so
    // the id is exactly the folder's name.
    bool ok = !folder_name.empty() && folder_name.size() <= 64 && folder_name.front() >= 'a' && folder_name.front() <= 'z';
    // Letters outside ASCII fail here too, since each of their UTF-8 bytes is tested alone.
    for (const char c : folder_name)
        ok = ok && ((c >= 'a' && c <= 'z') || ascii_digit(c) || c == '-');
    if (!ok)
        return fail(fmt::format("\"{}\" is not a plugin id — use lower-case letters, digits and hyphens, and name "
                                "the folder what the plugin should be called",
                                folder_name));
    return std::string(folder_name);
}

std::string skeleton_display_name(std::string_view id) {
    std::string name(id);
    for (char& c : name)
        if (c == '-')
            c = ' ';
    // The range test keeps the subtraction to ASCII lower-case letters: 'm' - 'a' is 12, and 'A' +
    // 12 is 'M'. Any other first character, or an empty id, is left as it is.
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z')
        name.front() = static_cast<char>(name.front() - 'a' + 'A');
    return name;
}

// Values go in without escaping, into JSON and Lua strings alike. An id that passed
// skeleton_id_check and the name made from it hold no quote or backslash, so they fit both; other
// text would have to meet the same condition.
std::string skeleton_fill(std::string_view text, std::string_view id, std::string_view name) {
    std::string filled(text);
    replace_all(filled, "@@ID@@", id);
    replace_all(filled, "@@NAME@@", name);
    return filled;
}

}  // namespace corvanta::core
