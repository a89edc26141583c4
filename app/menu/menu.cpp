// The application menu's build and its events.
#include "app/menu/menu.hpp"

#include "app/application.hpp"
#include "app/menu/zoom.hpp"
#include "core/menu/menu.hpp"
#include "core/settings/readers.hpp"
#include "host/log/log.hpp"

namespace corvanta::app {

namespace {

// Log target of the menu's own messages.
constexpr const char* k_target = "Corvanta::menu";
constexpr double k_zoom_in = 1.2;
// The inverse of k_zoom_in (1 / 1.2), so one step in and one step out cancel: 1.0 goes to 1.2 and
// back to 1.0, unless a clamp cut one of them short.
constexpr double k_zoom_out = 0.8333333333333334;

// Copies the core model entry by entry into the shell's own types, keeping the order of submenus
// and items.
std::vector<platform::MenuSubmenu> shell_menu(const std::vector<core::Submenu>& model) {
    std::vector<platform::MenuSubmenu> submenus;
    for (const auto& submenu : model) {
        platform::MenuSubmenu shell_submenu{submenu.text, {}};
        for (const auto& entry : submenu.entries) {
            platform::MenuItem item;
            switch (entry.kind) {
            case core::MenuEntry::Kind::Item: item.kind = platform::MenuItem::Kind::Item; break;
            case core::MenuEntry::Kind::Check: item.kind = platform::MenuItem::Kind::Check; break;
            case core::MenuEntry::Kind::Separator: item.kind = platform::MenuItem::Kind::Separator; break;
            case core::MenuEntry::Kind::Quit: item.kind = platform::MenuItem::Kind::Quit; break;
            }
            item.id = entry.id;
            item.text = entry.text;
            item.accel = entry.accel;
            item.accel_shown_only = entry.accel_to_page;
            item.enabled = entry.enabled;
            item.checked = entry.checked;
            shell_submenu.items.push_back(std::move(item));
        }
        submenus.push_back(std::move(shell_submenu));
    }
    return submenus;
}

// Must run on the event loop. An empty menu_update_item means that no build has succeeded yet, so
// the whole menu is made; afterwards only the update item's text and enabled state change.
void menu_build_here(Application& app, const core::UpdateLabel& label) {
    std::optional<std::string> update_item;
    {
        // The id is copied out so that the lock is not held during the shell calls below.
        std::lock_guard lock(app.state->menu_update_item.lock);
        update_item = app.state->menu_update_item.value;
    }
    if (update_item) {
        (void)app.shell->menu_item_set(*update_item, label.text, label.enabled);
        return;
    }
    core::Json settings = app.state->settings->snapshot();
    // The settings store what is hidden while the model takes what is shown, hence the negations.
    // They are read only for a whole build; later updates of the label do not look at them again.
    auto model = core::menu_model(label, !core::plugin_bar_hidden(settings), !core::activity_chip_hidden(settings));
    auto built = app.shell->menu_set(shell_menu(model), [&app](const std::string& id, bool checked) {
        menu_event_route(app, id, checked);
    });
    if (!built) {
        // Forgetting the signature matters: menu_build stored it before this build ran and would
        // otherwise turn away the same label as already done.
        host::log_error(k_target, "the menu could not be built: {}", built.error());
        // The next status tries a whole build again.
        std::lock_guard lock(app.state->menu_signature.lock);
        app.state->menu_signature.value.clear();
        return;
    }
    std::lock_guard lock(app.state->menu_update_item.lock);
    // Set only after a successful build. It is the item id given to menu_item_set from now on, and
    // the id menu_event_route receives for a click on that item.
    app.state->menu_update_item.value = "update";
}

}  // namespace

void menu_build(Application& app, const core::Json& status) {
    // The label is worked out on the calling thread and copied into the posted task, so the task
    // does not depend on the caller's status object.
    core::UpdateLabel label = core::menu_update_label(status);
    std::string signature = core::menu_signature(label);
    {
        std::lock_guard lock(app.state->menu_signature.lock);
        if (app.state->menu_signature.value == signature)
            return;
        // Comparing and storing under one lock lets just one of several callers with the same
        // label go on. The signature is stored before the build, so a repeat that arrives while
        // the task is still queued is dropped too.
        app.state->menu_signature.value = signature;
    }
    // Widgets live on the event loop; a caller elsewhere does not wait for them.
    if (app.shell->is_event_loop_thread())
        menu_build_here(app, label);
    else
        app.shell->post([&app, label] { menu_build_here(app, label); });
}

std::optional<std::string> focused_window(Application& app) {
    for (const auto& label : app.shell->window_labels()) {
        // A focus query that fails counts as not focused, and the search moves to the next window.
        auto focused = app.shell->window_is_focused(label);
        if (focused.ok() && focused.value())
            return label;
    }
    if (app.shell->window_exists("main"))
        return std::string("main");
    return std::nullopt;
}

void menu_event_route(Application& app, const std::string& id, bool checked) {
    // Copy and paste act where the user is working, so they go to the focused window, while the
    // dashboard's own entries below go to the main window.
    if (id == "copy" || id == "paste") {
        if (auto label = focused_window(app))
            app.events.emit_to_window(*label, "menu:" + id, nullptr);
    } else if (id == "settings" || id == "support" || id == "update") {
        app.events.emit_main("menu:" + id, nullptr);
    } else if (id == "plugin-bar" || id == "activity-chip") {
        // The payload is the mark after the click; this route saves no setting itself.
        app.events.emit_main("menu:" + id, checked);
    } else if (id == "reload") {
        if (auto label = focused_window(app))
            (void)app.shell->window_script_run(*label, "window.location.reload()");
    } else if (id == "zoom-in") {
        zoom_step(app, k_zoom_in);
    } else if (id == "zoom-out") {
        zoom_step(app, k_zoom_out);
    } else if (id == "zoom-reset") {
        zoom_set(app, 1.0);
    } else if (id == "fullscreen") {
        if (auto label = focused_window(app)) {
            // When the current state cannot be read, the window is asked to go full screen.
            auto full = app.shell->window_is_fullscreen(*label);
            (void)app.shell->window_set_fullscreen(*label, full.ok() ? !full.value() : true);
        }
    }
    // "devtools" and anything else: no action.
}

}  // namespace corvanta::app
