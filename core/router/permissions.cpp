// The grant is built from whole permission sets at compile time, so the table the shell checks
// cannot drift from the sets it names.
#include "core/router/permissions.hpp"

#include <algorithm>
#include <array>

namespace corvanta::core {

namespace {

using Area = BuiltinArea;

// The shell's default set of each core area, and the three clipboard permissions the pages need.
constexpr std::string_view app_default[] = {
    "app_name", "app_version", "app_identifier", "app_shell_version",
    "app_bundle_type", "app_multi_window", "app_listener_register", "app_listener_remove",
};
// Names in these sets must be unique across all of them and absent from `refused_functions`;
// `catalogue_consistent` stops the build otherwise.
constexpr std::string_view event_default[] = {"event_listen", "event_unlisten", "event_emit", "event_emit_to"};
constexpr std::string_view image_default[] = {
    "image_from_rgba", "image_from_bytes", "image_from_path", "image_rgba", "image_size",
};
constexpr std::string_view resource_default[] = {"resource_close"};
constexpr std::string_view menu_default[] = {
    "menu_new", "menu_create_default", "menu_get",
    "menu_append", "menu_prepend", "menu_insert", "menu_remove", "menu_remove_at", "menu_items",
    "menu_text", "menu_set_text", "menu_is_enabled", "menu_set_enabled", "menu_is_checked", "menu_set_checked",
    "menu_set_accelerator", "menu_set_icon", "menu_popup",
    "menu_set_as_app_menu", "menu_set_as_window_menu",
    "menu_set_as_macos_window_menu", "menu_set_as_macos_help_menu",
};
constexpr std::string_view path_default[] = {
    "path_resolve_directory", "path_resolve", "path_normalize", "path_join",
    "path_dirname", "path_extname", "path_basename", "path_is_absolute",
};
constexpr std::string_view tray_default[] = {
    "tray_new", "tray_get_by_id", "tray_remove_by_id",
    "tray_set_icon", "tray_set_icon_as_template", "tray_set_icon_with_template",
    "tray_set_menu", "tray_set_show_menu_on_left_click", "tray_set_temp_dir_path",
    "tray_set_title", "tray_set_tooltip", "tray_set_visible",
};
constexpr std::string_view webview_default[] = {
    "webview_list", "webview_position", "webview_size", "webview_toggle_devtools",
};
// To grant a further window function, add it here and take it out of `refused_functions` in the
// same change, or the build fails.
constexpr std::string_view window_default[] = {
    "window_list",
    "window_title",
    "window_theme",
    "window_scale_factor",
    "window_inner_position",
    "window_outer_position",
    "window_inner_size",
    "window_outer_size",
    "window_is_fullscreen",
    "window_is_minimized",
    "window_is_maximized",
    "window_is_focused",
    "window_is_decorated",
    "window_is_resizable",
    "window_is_maximizable",
    "window_is_minimizable",
    "window_is_closable",
    "window_is_visible",
    "window_is_enabled",
    "window_is_always_on_top",
    "window_current_monitor",
    "window_primary_monitor",
    "window_available_monitors",
    "window_monitor_from_point",
    "window_cursor_position",
    "window_activity_name",
    "window_scene_identifier",
    // The shell's own drag-region handling calls it; it is the only window action granted.
    "window_internal_toggle_maximize",
};
// The three clipboard functions sit in arrays of one, so that each is granted by its own row and
// the rest of the clipboard area stays refused.
constexpr std::string_view clipboard_read_text[] = {"clipboard_read_text"};
constexpr std::string_view clipboard_write_text[] = {"clipboard_write_text"};
constexpr std::string_view clipboard_read_image[] = {"clipboard_read_image"};

// `allows` is a view and owns nothing; it points at one of the arrays above, which live as long as
// the program.
struct Permission {
    std::string_view identifier;
    Area area;
    std::span<const std::string_view> allows;
};

// This is where a set becomes effective: an array above that no row names grants nothing. The
// order of rows is free, because the table built from them is sorted, and its size follows from
// `grant_count`.
constexpr Permission granted_permissions[] = {
    {"app:default", Area::Application, app_default},
    {"event:default", Area::Events, event_default},
    {"image:default", Area::Images, image_default},
    {"menu:default", Area::Menus, menu_default},
    {"path:default", Area::Paths, path_default},
    {"resources:default", Area::Resources, resource_default},
    {"tray:default", Area::Tray, tray_default},
    {"webview:default", Area::Webviews, webview_default},
    {"window:default", Area::Windows, window_default},
    {"clipboard:allow-read-text", Area::Clipboard, clipboard_read_text},
    {"clipboard:allow-write-text", Area::Clipboard, clipboard_write_text},
    {"clipboard:allow-read-image", Area::Clipboard, clipboard_read_image},
};

// Shared by all grants, whose `windows` spans point at this array. "main" matches just that label,
// while "popout-*" matches any label that starts with "popout-", including "popout-" itself.
constexpr std::string_view granted_windows[] = {"main", "popout-*"};

// Computed first because the size of a std::array must be a constant. In row order the sets add up
// to 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28 + 3 = 95.
constexpr std::size_t grant_count = [] {
    std::size_t count = 0;
    for (const Permission& permission : granted_permissions)
        count += permission.allows.size();
    return count;
}();

// Flattens the permissions into one row per function, so that a check needs a single search
// instead of a walk through the sets.
constexpr auto grant_table = [] {
    std::array<BuiltinGrant, grant_count> table{};
    std::size_t at = 0;
    // The same walk that produced `grant_count`, so `at` ends exactly at the table's size. Each
    // row gets PageOrigin::Local, which means that no function is granted to a remote page.
    for (const Permission& permission : granted_permissions)
        for (std::string_view function : permission.allows)
            table[at++] = {function, permission.area, PageOrigin::Local, granted_windows};
    // `grant_find` searches by halving and the duplicate check compares neighbours; both depend on
    // this order.
    std::sort(table.begin(), table.end(), [](const BuiltinGrant& left, const BuiltinGrant& right) {
        return left.function < right.function;
    });
    return table;
}();

// The permission check does not read this list: a function is refused because it has no grant,
// whether or not it is named here. The list serves `builtin_refused_functions` and the consistency
// check.
constexpr auto refused_functions = [] {
    // Each row spells out its type because the array deduces both element type and size from them.
    std::array table = {
        BuiltinFunction{"window_close", Area::Windows},
        BuiltinFunction{"window_destroy", Area::Windows},
        BuiltinFunction{"window_create", Area::Windows},
        BuiltinFunction{"window_show", Area::Windows},
        BuiltinFunction{"window_hide", Area::Windows},
        BuiltinFunction{"window_center", Area::Windows},
        BuiltinFunction{"window_minimize", Area::Windows},
        BuiltinFunction{"window_maximize", Area::Windows},
        BuiltinFunction{"window_unmaximize", Area::Windows},
        BuiltinFunction{"window_toggle_maximize", Area::Windows},
        BuiltinFunction{"window_set_focus", Area::Windows},
        BuiltinFunction{"window_set_position", Area::Windows},
        BuiltinFunction{"window_set_size", Area::Windows},
        BuiltinFunction{"window_set_min_size", Area::Windows},
        BuiltinFunction{"window_set_max_size", Area::Windows},
        BuiltinFunction{"window_set_title", Area::Windows},
        BuiltinFunction{"window_set_icon", Area::Windows},
        BuiltinFunction{"window_set_theme", Area::Windows},
        BuiltinFunction{"window_set_fullscreen", Area::Windows},
        BuiltinFunction{"window_set_always_on_top", Area::Windows},
        BuiltinFunction{"window_set_decorations", Area::Windows},
        BuiltinFunction{"window_set_cursor_icon", Area::Windows},
        BuiltinFunction{"window_set_cursor_position", Area::Windows},
        BuiltinFunction{"window_set_cursor_visible", Area::Windows},
        BuiltinFunction{"window_set_cursor_grab", Area::Windows},
        BuiltinFunction{"window_set_shadow", Area::Windows},
        BuiltinFunction{"window_set_effects", Area::Windows},
        BuiltinFunction{"window_set_progress_bar", Area::Windows},
        BuiltinFunction{"window_set_badge_count", Area::Windows},
        BuiltinFunction{"window_set_overlay_icon", Area::Windows},
        BuiltinFunction{"window_request_user_attention", Area::Windows},
        BuiltinFunction{"window_start_dragging", Area::Windows},
        BuiltinFunction{"window_start_resize_dragging", Area::Windows},
        BuiltinFunction{"webview_create", Area::Webviews},
        BuiltinFunction{"webview_close", Area::Webviews},
        BuiltinFunction{"webview_show", Area::Webviews},
        BuiltinFunction{"webview_hide", Area::Webviews},
        BuiltinFunction{"webview_set_position", Area::Webviews},
        BuiltinFunction{"webview_set_size", Area::Webviews},
        BuiltinFunction{"webview_set_focus", Area::Webviews},
        BuiltinFunction{"webview_set_zoom", Area::Webviews},
        BuiltinFunction{"webview_set_background_color", Area::Webviews},
        BuiltinFunction{"webview_reparent", Area::Webviews},
        BuiltinFunction{"webview_print", Area::Webviews},
        BuiltinFunction{"webview_clear_all_browsing_data", Area::Webviews},
        BuiltinFunction{"app_show", Area::Application},
        BuiltinFunction{"app_hide", Area::Application},
        BuiltinFunction{"app_default_window_icon", Area::Application},
        BuiltinFunction{"app_set_theme", Area::Application},
        BuiltinFunction{"app_set_dock_visibility", Area::Application},
        BuiltinFunction{"app_fetch_data_store_identifiers", Area::Application},
        BuiltinFunction{"app_remove_data_store", Area::Application},
        BuiltinFunction{"clipboard_write_html", Area::Clipboard},
        BuiltinFunction{"clipboard_write_image", Area::Clipboard},
        BuiltinFunction{"clipboard_clear", Area::Clipboard},
        BuiltinFunction{"dialog_open", Area::Dialogs},
        BuiltinFunction{"dialog_save", Area::Dialogs},
        BuiltinFunction{"dialog_message", Area::Dialogs},
        BuiltinFunction{"dialog_ask", Area::Dialogs},
        BuiltinFunction{"dialog_confirm", Area::Dialogs},
        BuiltinFunction{"shortcut_register", Area::Shortcuts},
        BuiltinFunction{"shortcut_register_all", Area::Shortcuts},
        BuiltinFunction{"shortcut_unregister", Area::Shortcuts},
        BuiltinFunction{"shortcut_unregister_all", Area::Shortcuts},
        BuiltinFunction{"shortcut_is_registered", Area::Shortcuts},
        BuiltinFunction{"notification_notify", Area::Notifications},
        BuiltinFunction{"notification_is_permission_granted", Area::Notifications},
        BuiltinFunction{"notification_request_permission", Area::Notifications},
        BuiltinFunction{"notification_get_pending", Area::Notifications},
        BuiltinFunction{"notification_get_active", Area::Notifications},
        BuiltinFunction{"notification_remove_active", Area::Notifications},
        BuiltinFunction{"notification_cancel", Area::Notifications},
        BuiltinFunction{"notification_create_channel", Area::Notifications},
        BuiltinFunction{"notification_delete_channel", Area::Notifications},
        BuiltinFunction{"notification_list_channels", Area::Notifications},
        BuiltinFunction{"notification_register_action_types", Area::Notifications},
        BuiltinFunction{"opener_open_url", Area::Opener},
        BuiltinFunction{"opener_open_path", Area::Opener},
        BuiltinFunction{"opener_reveal_item", Area::Opener},
    };
    // The rows above are grouped by area for reading; sorting here gives the order that the header
    // promises and that the duplicate check needs.
    std::sort(table.begin(), table.end(), [](const BuiltinFunction& left, const BuiltinFunction& right) {
        return left.name < right.name;
    });
    return table;
}();

// Gives null for a function without a grant. It is constexpr so that the check below can run it
// during the build, while `builtin_permitted` uses the same search at run time.
constexpr const BuiltinGrant* grant_find(std::string_view function) {
    const auto found = std::lower_bound(grant_table.begin(), grant_table.end(), function,
                                        [](const BuiltinGrant& grant, std::string_view name) {
                                            // lower_bound passes the table element first and the
                                            // wanted name second, hence the two different
                                            // parameter types.
                                            return grant.function < name;
                                        });
    // The end test has to come first, since a name sorting after the last grant leaves nothing to
    // dereference. `&*found` turns the iterator into a plain pointer into the static table.
    return found != grant_table.end() && found->function == function ? &*found : nullptr;
}

// Both tables are sorted by now, so a name listed twice shows up as two equal neighbours.
constexpr bool catalogue_consistent = [] {
    for (std::size_t i = 1; i < grant_table.size(); ++i)
        if (grant_table[i - 1].function == grant_table[i].function)
            return false;
    for (std::size_t i = 1; i < refused_functions.size(); ++i)
        if (refused_functions[i - 1].name == refused_functions[i].name)
            return false;
    // Looks each refused name up among the grants, so no function can be reported as refused while
    // a page is in fact allowed to call it.
    for (const BuiltinFunction& refused : refused_functions)
        if (grant_find(refused.name))
            return false;
    return true;
}();
static_assert(catalogue_consistent, "a function is granted twice, or both granted and refused");

}  // namespace

// The span views static data, so it remains valid for the whole run.
std::span<const BuiltinGrant> builtin_grant_table() { return grant_table; }

std::span<const BuiltinFunction> builtin_refused_functions() { return refused_functions; }

// For "popout-*" and "popout-7", seven characters match, the star is noted at 7 having absorbed
// nothing, and the pattern is then used up with "7" left over. The miss lets the star absorb it,
// and both sides end together.
bool window_label_matches(std::string_view pattern, std::string_view label) {
    // Greedy match with one backtrack point: the last "*" seen absorbs one more character on a miss.
    std::size_t p = 0, l = 0;
    // `star` is the position of the last "*" in the pattern, npos while none was met; `resume` is
    // the position in the label where the text after that star was last tried.
    std::size_t star = std::string_view::npos, resume = 0;
    while (l < label.size()) {
        // Tested before the literal comparison, because a label may itself contain "*": for
        // pattern "*" and label "*x", a literal match would use up the star and the "x" would then
        // fail.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            // Retries the pattern after the star one character further on. With "a*c" and "abcc"
            // the star takes "b", then "bc", until the final "c" closes the match. `resume` grows
            // on each miss, so the loop ends.
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    // The label is used up, so remaining stars match nothing at all; this is how "popout-*"
    // accepts "popout-".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    // A rest of the pattern means the label was too short: "mai" fails against "main". An empty
    // pattern matches just an empty label.
    return p == pattern.size();
}

// Refuses by default: function, origin and window label must each pass. A local page in "popout-2"
// may call "window_title", but "window_close" fails at the first step in any window.
bool builtin_permitted(std::string_view function, std::string_view window_label, bool local_origin) {
    const BuiltinGrant* grant = grant_find(function);
    if (!grant)
        return false;
    // As the table holds only Local rows, a remote page is turned away here for each granted
    // function.
    if (grant->origin != (local_origin ? PageOrigin::Local : PageOrigin::Remote))
        return false;
    // One matching pattern is enough; a grant with no patterns would permit no window.
    return std::any_of(grant->windows.begin(), grant->windows.end(),
                       [&](std::string_view pattern) { return window_label_matches(pattern, window_label); });
}

// Built by appending, since += accepts a std::string_view where + between it and a std::string may
// not be available. The name is inserted as given.
std::string acl_refusal(std::string_view function) {
    std::string message = "Command ";
    message += function;
    message += " not allowed by ACL";
    return message;
}

}  // namespace corvanta::core
