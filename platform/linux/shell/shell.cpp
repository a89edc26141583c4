// The window shell on GTK 3 and WebKitGTK 4.1.
#include "platform/shell/shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/base/secure_compare.hpp"
#include "platform/linux/shell/file_pick.hpp"
#include "platform/linux/shell/file_stream.hpp"
#include "platform/linux/shell/folder_pick.hpp"
#include "platform/linux/shell/menu_bar.hpp"
#include "platform/linux/shell/page_api.hpp"
#include "platform/linux/shell/single_instance.hpp"
#include "platform/linux/shell/tile_views.hpp"

namespace corvanta::platform {

namespace {

// Both names are repeated as the detail of the signals connected in window_open and as properties
// of messageHandlers in the page script. Changing one here alone would leave the page talking to a
// handler nobody listens to.
constexpr const char* k_handler_name = "corvanta";
constexpr const char* k_note_handler_name = "corvantaNote";
// How long pointer input waits on a page that acknowledges no key at all: a lost acknowledgement
// (a key the page never saw) must not freeze the pointer. A page that handles keys, however
// slowly, keeps the wait going.
constexpr gint64 k_key_wait_us = 1'500'000;
// The page script builds addresses with this scheme, and on_decide_policy spells it out again for
// navigations.
constexpr const char* k_asset_scheme = "asset";
// The longest window_frame_wait holds its callers back for the window manager, in milliseconds.
constexpr guint k_frame_wait_ms = 500;
constexpr const char* k_plugin_asset_scheme = "plugin-asset";

// Runs a function on the GTK main loop from any thread.
void main_loop_post(std::function<void()> work, int priority = G_PRIORITY_DEFAULT) {
    // The function is boxed on the heap because GLib carries only a pointer; the destroy notice
    // frees it after its one run. GLib runs the work at once, before this returns, when the
    // calling thread already owns the default context, and otherwise queues it at the given
    // priority. Callers must not count on a delay.
    auto* boxed = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, priority,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Decodes percent escapes, so "%2Fa%20b" becomes "/a b". GLib gives null for a malformed escape or
// an escaped NUL, and that comes out as an empty string, the same as for a null input.
std::string percent_decode(const char* text) {
    char* decoded = g_uri_unescape_string(text ? text : "", nullptr);
    std::string out = decoded ? decoded : "";
    g_free(decoded);
    return out;
}

// Answers one scheme request from either an opened file or a body in memory; a file wins when both
// are set. The length is announced from the response, not measured, so for a file it must match
// the span the stream will deliver. Belongs on the event loop, where the callers bring it.
void scheme_finish(WebKitURISchemeRequest* request, SchemeResponse response) {
    GInputStream* stream = nullptr;
    gint64 length = 0;
    if (response.file) {
        stream = linux_shell::file_span_stream_new(std::move(response.file), response.file_offset, response.file_length);
        length = static_cast<gint64>(response.file_length);
    } else {
        // g_bytes_new copies the body, so the stream may outlive the response it was made from.
        GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        length = static_cast<gint64>(response.body.size());
    }
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    if (!response.mime.empty())
        webkit_uri_scheme_response_set_content_type(reply, response.mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The reply takes over the headers, which is why they are not released below, unlike the reply
    // and the stream.
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
}

// A failed query counts as no.
bool said_yes(const core::Result<bool>& answer) { return answer.ok() && answer.value(); }

core::Error no_window(const std::string& label) { return core::fail("there is no window labelled " + label); }

}  // namespace

// The one answer owed to a call, shared by the copies of a PageReply. The first resolve or reject
// wins and later ones are ignored. When the last copy goes unanswered the destructor rejects the
// call, so a page's promise does not stay pending for good.
struct PageReply::State {
    std::atomic<bool> answered{false};
    WebKitScriptMessageReply* reply = nullptr;  // owned; released on the event loop
    // The answer is made in the context that carried the message: values of a second virtual
    // machine on the same thread corrupt the webview's heap.
    JSCContext* context = nullptr;  // owned
    std::function<void(bool, std::string)> done;  // in place of a page's reply

    // May be called on any thread. The exchange picks one winner even when two threads answer
    // together. A reply to a function runs right here on the caller's thread, while a reply to a
    // page is carried to the event loop, where the webview's objects may be used.
    void answer(bool ok, std::string text) {
        if (answered.exchange(true))
            return;
        if (done) {
            done(ok, std::move(text));
            return;
        }
        // The two references move into the posted work, which releases them after answering. The
        // state may be gone by then, so the work captures the pointers and not `this`.
        WebKitScriptMessageReply* target = reply;
        JSCContext* in = context;
        reply = nullptr;
        context = nullptr;
        main_loop_post([target, in, ok, text = std::move(text)] {
            if (ok) {
                // JSON text never holds a raw NUL, so a C string carries it whole.
                JSCValue* value = jsc_value_new_string(in, text.c_str());
                webkit_script_message_reply_return_value(target, value);
                g_object_unref(value);
            } else {
                // A page may send a name holding a NUL; the message must still show all of it.
                std::string shown;
                for (char c : text)
                    shown += c == '\0' ? std::string("\\u0000") : std::string(1, c);
                webkit_script_message_reply_return_error_message(target, shown.c_str());
            }
            webkit_script_message_reply_unref(target);
            g_object_unref(in);
        });
    }
    ~State() {
        if (!answered.load() && done)
            done(false, "the host ended the call without an answer");
        // The references must still be released on the event loop, though this destructor may run
        // on whichever thread dropped the last copy.
        if (!answered.load() && reply) {
            WebKitScriptMessageReply* target = reply;
            JSCContext* in = context;
            main_loop_post([target, in] {
                webkit_script_message_reply_return_error_message(target, "the host ended the call without an answer");
                webkit_script_message_reply_unref(target);
                g_object_unref(in);
            });
        }
    }
};

// Makes a reply that holds no page: `done` receives what a page's promise would have, including
// the rejection for a call dropped without an answer.
PageReply PageReply::to_function(std::function<void(bool resolved, std::string text)> done) {
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    return PageReply(std::move(state));
}

void PageReply::resolve(std::string json) const { m_state->answer(true, std::move(json)); }
void PageReply::reject(std::string message) const { m_state->answer(false, std::move(message)); }

namespace {

class GtkShell;

// The record behind one toplevel. Its address is handed to signals, timers and an X event filter
// as plain user data, so it must neither move nor be copied; m_windows keeps it behind a
// unique_ptr for that reason. The widgets belong to GTK and go with the toplevel.
struct Window {
    GtkShell* shell = nullptr;
    std::string label;
    GtkWidget* toplevel = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::string call_key;  // known to the top frame's page API only
    std::set<std::string> listened;  // event names the page subscribed to
    std::function<void()> on_page_load;
    GtkWidget* box = nullptr;  // the menu bar, when the window has one, above the webview
    bool menu_bar = false;
    GtkWidget* bar = nullptr;
    // Plain pointers to widgets the bar owns, so they are cleared whenever the bar is destroyed.
    // Separators are not in it.
    std::multimap<std::string, GtkWidget*> menu_items;

    std::vector<WindowEventHandler> handlers;
    GdkRectangle last_frame{0, 0, 0, 0};  // as the last configure left it, for moved and resized
    // Callbacks of window_frame_wait; the first to join starts the request, and frame_known runs
    // them together.
    std::vector<std::function<void()>> frame_waiters;
    // Zero when no timer is set. The timer's callback clears it before doing more, so that nobody
    // removes a source that is already ending.
    guint frame_timer = 0;
    bool frame_filtering = false;

    // Key presses passed to the page and those it acknowledged, and the pointer events that wait
    // for the keys pressed before them, in order, each with the presses it waits for.
    std::uint64_t keys_pressed = 0;
    // Never ahead of keys_pressed: an acknowledgement is capped there, and giving up on the page
    // sets the two equal. Equal counts mean that no key is outstanding.
    std::uint64_t keys_handled = 0;
    // Monotonic time of the last acknowledgement, or of the press that made keys wait again.
    gint64 keys_progress_us = 0;
    std::deque<std::pair<GdkEvent*, std::uint64_t>> pointer_held;
    std::deque<std::pair<guint32, guint16>> keys_recent;  // time and key code of the last presses
    guint pointer_timer = 0;
    // Set while held events are fed through the toolkit again, so that on_pointer_event lets them
    // pass instead of holding them a second time.
    bool pointer_replaying = false;
    gulong urgency_clear = 0;  // the focus handler that takes the urgency hint off again

    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // Timers still set would run with a pointer to this freed record. The held events are copies
    // made by gdk_event_copy and are freed here if they were never replayed.
    ~Window() {
        if (pointer_timer)
            g_source_remove(pointer_timer);
        if (frame_timer)
            g_source_remove(frame_timer);
        for (auto& [event, after] : pointer_held)
            gdk_event_free(event);
    }
};

class GtkShell final : public Shell {
public:
    GtkShell(ShellConfig config, std::unique_ptr<linux_shell::SingleInstance> instance)
        : m_config(std::move(config)), m_instance(std::move(instance)) {
        // A scope is made when the configuration brings none, so that the two asset_scope methods
        // can use the pointer without a test.
        if (!m_config.asset_scope)
            m_config.asset_scope = std::make_shared<AssetScope>();
    }

    ~GtkShell() override {
        if (m_accel)
            g_object_unref(m_accel);
        if (m_context)
            g_object_unref(m_context);
    }

    // Makes the web context first, since window_open builds its webview on it; a window opened
    // earlier would get none. Returns when exit_now ends the main loop, with the code that was
    // given there.
    int run(std::function<void()> on_ready) override {
        context_create();
        if (m_instance) {
            m_instance->listen([this] {
                if (m_config.on_second_instance)
                    m_config.on_second_instance();
            });
        }
        // A session ending or a terminal's Ctrl+C asks for the same orderly exit as closing the window.
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
            g_unix_signal_add(
                signal_number,
                [](gpointer data) -> gboolean {
                    static_cast<GtkShell*>(data)->exit_now(0);
                    return G_SOURCE_REMOVE;
                },
                this);
        }
        main_loop_post([on_ready = std::move(on_ready)] { on_ready(); });
        gtk_main();
        return m_exit_code;
    }

    // Builds the window from the inside out: scripts and message handlers, then the webview, then
    // the toplevel around it. The scripts must be in place before the address is loaded, or the
    // first document would run without the page API. A label already in use is refused before
    // anything is made.
    core::Result<void> window_open(const WindowOptions& options) override {
        if (m_windows.count(options.label))
            return core::fail("a window labelled " + options.label + " already exists");
        auto window = std::make_unique<Window>();
        window->shell = this;
        window->label = options.label;
        window->content = webkit_user_content_manager_new();
        // The same key goes into the injected script and stays in the record, where
        // on_script_message and on_script_note compare it.
        window->call_key = linux_shell::page_call_key_make();
        inject_page_api(window->content, options.label, window->call_key);
        if (!m_config.test_page_script.empty())
            inject_script(window->content, m_config.test_page_script, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
        // The signal is connected before its handler is registered, so no message can arrive
        // between the two unheard. The second handler below keeps the same order.
        g_signal_connect(window->content, "script-message-with-reply-received::corvanta",
                         G_CALLBACK(&GtkShell::on_script_message), window.get());
        webkit_user_content_manager_register_script_message_handler_with_reply(window->content, k_handler_name,
                                                                               nullptr);
        g_signal_connect(window->content, "script-message-received::corvantaNote",
                         G_CALLBACK(&GtkShell::on_script_note), window.get());
        webkit_user_content_manager_register_script_message_handler(window->content, k_note_handler_name);
        // The context and the content manager can be given only at construction, hence
        // g_object_new with properties.
        window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                                    "user-content-manager", window->content, nullptr));
        WebKitSettings* settings = webkit_web_view_get_settings(window->view);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
        if (!m_config.test_page_script.empty())
            webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
        webkit_web_view_set_zoom_level(window->view, options.zoom);
        g_signal_connect(window->view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), window.get());
        g_signal_connect(window->view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), window.get());
        g_signal_connect(window->view, "key-press-event", G_CALLBACK(&GtkShell::on_key_press), window.get());
        g_signal_connect(window->view, "event", G_CALLBACK(&GtkShell::on_pointer_event), window.get());

        window->on_page_load = options.on_page_load;
        window->menu_bar = options.menu_bar;

        window->toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window->toplevel), options.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window->toplevel), options.width, options.height);
        // GDK takes both limits together, so when one is given the other goes along at whatever
        // value it has.
        if (options.min_width > 0 || options.min_height > 0) {
            GdkGeometry hints{};
            hints.min_width = options.min_width;
            hints.min_height = options.min_height;
            gtk_window_set_geometry_hints(GTK_WINDOW(window->toplevel), nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        // The frame's corner goes where it is asked: the position is the frame's, not the page's.
        gtk_window_set_gravity(GTK_WINDOW(window->toplevel), GDK_GRAVITY_NORTH_WEST);
        if (options.keep_above)
            gtk_window_set_keep_above(GTK_WINDOW(window->toplevel), TRUE);
        if (options.position)
            gtk_window_move(GTK_WINDOW(window->toplevel), static_cast<gint>(std::lround(options.position->first)),
                            static_cast<gint>(std::lround(options.position->second)));
        // The page is packed from the end of the box, which leaves the top free for a menu bar
        // packed from the start at any later time.
        window->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        if (options.tile_views) {
            // Tile views are the overlay's other children, above the page and placed over it.
            GtkWidget* overlay = gtk_overlay_new();
            gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(window->view));
            gtk_box_pack_end(GTK_BOX(window->box), overlay, TRUE, TRUE, 0);
            m_tiles.window_add(options.label, GTK_OVERLAY(overlay));
        } else {
            gtk_box_pack_end(GTK_BOX(window->box), GTK_WIDGET(window->view), TRUE, TRUE, 0);
        }
        gtk_container_add(GTK_CONTAINER(window->toplevel), window->box);
        g_signal_connect(window->toplevel, "destroy", G_CALLBACK(&GtkShell::on_destroy), window.get());
        // Windows opened after menu_set join the shortcuts here; those already open are handled by
        // menu_set itself.
        if (m_accel)
            gtk_window_add_accel_group(GTK_WINDOW(window->toplevel), m_accel);
        if (window->menu_bar)
            menu_bar_attach(window.get());

        // The page is appended as it stands, so it must begin with a slash: "/index.html" follows
        // directly on "localhost". Without the slash is_own_page would not recognise the address,
        // and the page's calls would be refused.
        std::string uri = m_config.page_scheme + "://localhost" + options.page;
        webkit_web_view_load_uri(window->view, uri.c_str());
        if (options.hidden) {
            // The contents are marked visible while the toplevel is not, so window_show has to
            // show the toplevel alone.
            gtk_widget_show_all(window->box);
            // Realized now, so that its frame, size and state can be asked before it shows.
            gtk_widget_realize(window->toplevel);
        } else {
            gtk_widget_show_all(window->toplevel);
        }
        // Only now can the window be found by its label. An answer or event aimed at it before
        // this point would be dropped as for an unknown window.
        m_windows.emplace(options.label, std::move(window));
        return {};
    }

    bool window_exists(const std::string& label) const override { return m_windows.count(label) > 0; }

    // Goes from the mildest means to the strongest: restore, show and ask for focus, and if the
    // window still is not active, put it above the others for a moment and ask again. Failures are
    // ignored on the way, so an unknown label does nothing.
    void window_raise(const std::string& label) override {
        if (said_yes(window_is_minimized(label)))
            (void)window_unminimize(label);
        (void)window_show(label);
        (void)window_focus(label);
        if (said_yes(window_is_focused(label)))
            return;
        // The last step takes the window out of the top layer again, which would undo the setting
        // of a window that is meant to stay there.
        if (said_yes(window_is_always_on_top(label)))
            return;
        (void)window_set_always_on_top(label, true);
        (void)window_focus(label);
        (void)window_set_always_on_top(label, false);
    }

    // Asks the window manager to mark the window until it gets the focus. A window that is active
    // already is left alone, for no focus event would follow to take the mark off.
    void window_flash(const std::string& label) override {
        auto found = m_windows.find(label);
        if (found == m_windows.end())
            return;
        Window& window = *found->second;
        GtkWindow* toplevel = GTK_WINDOW(window.toplevel);
        if (gtk_window_is_active(toplevel))
            return;
        gtk_window_set_urgency_hint(toplevel, TRUE);
        // Several flashes before the focus comes share one handler; zero means none is connected.
        if (window.urgency_clear == 0)
            window.urgency_clear = g_signal_connect(window.toplevel, "focus-in-event",
                                                    G_CALLBACK(&GtkShell::on_focus_urgency_clear), &window);
    }

    std::vector<std::string> window_labels() const override {
        std::vector<std::string> labels;
        for (const auto& [label, window] : m_windows)
            labels.push_back(label);
        return labels;
    }

    core::Result<void> window_show(const std::string& label) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        gtk_widget_show(window->toplevel);
        return {};
    }

    // Destroys without asking, unlike window_close_request. The "destroy" signal leads to
    // on_destroy, which tells the listeners and removes the record, so this method does not touch
    // m_windows itself.
    core::Result<void> window_destroy(const std::string& label) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        gtk_widget_destroy(window->toplevel);
        return {};
    }

    // Adds a listener for moves, sizes, focus and the end of the window. The GTK signals are
    // connected with the first listener only; connecting them again for the second would report
    // each event twice to both.
    core::Result<void> window_listen(const std::string& label, WindowEventHandler handler) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        if (window->handlers.empty()) {
            gtk_widget_add_events(window->toplevel, GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
            g_signal_connect(window->toplevel, "configure-event", G_CALLBACK(&GtkShell::on_configure), window);
            g_signal_connect(window->toplevel, "window-state-event", G_CALLBACK(&GtkShell::on_window_state), window);
            g_signal_connect(window->toplevel, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), window);
            g_signal_connect(window->toplevel, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), window);
            // The present frame is the starting point, so the first configure event reports only
            // what has really changed since.
            window->last_frame = frame_rect(window).value_or(GdkRectangle{0, 0, 0, 0});
        }
        window->handlers.push_back(std::move(handler));
        return {};
    }

    // Calls `ready` once the size of the window manager's frame is known or the wait has run out.
    // It does not wait for a window that is missing, unrealized, mapped or not on X11, nor when
    // the manager lacks the request or has set the extents already.
    void window_frame_wait(const std::string& label, std::function<void()> ready) override {
        Window* window = find(label);
        GdkWindow* gdk = window ? gtk_widget_get_window(window->toplevel) : nullptr;
        // Only a window manager that was asked can tell the frame of a window it has not framed yet.
        if (!gdk || !GDK_IS_X11_WINDOW(gdk) || gtk_widget_get_mapped(window->toplevel) ||
            !gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(gdk),
                                                 gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")) ||
            frame_extents_read(gdk)) {
            post(std::move(ready));
            return;
        }
        window->frame_waiters.push_back(std::move(ready));
        // The request, filter and timer are already under way for the first waiter; one answer
        // serves them together.
        if (window->frame_waiters.size() > 1)
            return;
        // X reports property changes only to a client that selected them, so without this mask the
        // filter would never see the answer.
        gdk_window_set_events(gdk, GdkEventMask(gdk_window_get_events(gdk) | GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(gdk, &GtkShell::frame_filter, window);
        window->frame_filtering = true;
        // The request goes to the root window, where the window manager listens, and names our
        // window inside the message. The two masks are those by which a window manager receives
        // such messages.
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = GDK_WINDOW_XID(gdk);
        request.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(gdk),
                                                                              "_NET_REQUEST_FRAME_EXTENTS");
        request.xclient.format = 32;
        XSendEvent(display, GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(gdk))), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XFlush(display);
        // A window manager that does not answer costs the start this much, and no more.
        window->frame_timer = g_timeout_add(
            k_frame_wait_ms,
            [](gpointer data) -> gboolean {
                auto* window = static_cast<Window*>(data);
                // Cleared first, so that frame_known does not try to remove the source that is
                // running at this moment.
                window->frame_timer = 0;
                window->shell->frame_known(window);
                return G_SOURCE_REMOVE;
            },
            window);
    }

    // The GDK window of a window that exists and has been realized.
    core::Result<GdkWindow*> native_window(const std::string& label) const {
        const Window* window = find(label);
        if (!window)
            return no_window(label);
        GdkWindow* gdk = gtk_widget_get_window(window->toplevel);
        if (!gdk)
            return core::fail("the window " + label + " has no native window yet");
        return gdk;
    }

    core::Result<double> window_scale_factor(const std::string& label) const override {
        const Window* window = find(label);
        if (!window)
            return no_window(label);
        return static_cast<double>(gtk_widget_get_scale_factor(window->toplevel));
    }

    // Adds the announced frame, which is in physical pixels already, to the inner size, which has
    // to be scaled first. A window of 800 by 600 at scale 2 with a top edge of 74 and no other
    // edges gives 1600 by 1274.
    core::Result<PhysicalSize> window_outer_size(const std::string& label) const override {
        GdkWindow* gdk = CORVANTA_TRY(native_window(label));
        int scale = gdk_window_get_scale_factor(gdk);
        // The frame the manager announced is exact before the window shows, when it has no frame yet.
        if (auto frame = frame_extents_read(gdk)) {
            return PhysicalSize{static_cast<unsigned>(gdk_window_get_width(gdk) * scale) + frame->left + frame->right,
                                static_cast<unsigned>(gdk_window_get_height(gdk) * scale) + frame->top + frame->bottom};
        }
        // With nothing announced, GDK's rectangle includes the frame as far as GDK knows it, and
        // is in logical pixels, so it is scaled as a whole.
        GdkRectangle rect{};
        gdk_window_get_frame_extents(gdk, &rect);
        return PhysicalSize{static_cast<unsigned>(std::max(rect.width, 0) * scale),
                            static_cast<unsigned>(std::max(rect.height, 0) * scale)};
    }

    core::Result<PhysicalSize> window_inner_size(const std::string& label) const override {
        GdkWindow* gdk = CORVANTA_TRY(native_window(label));
        int scale = gdk_window_get_scale_factor(gdk);
        return PhysicalSize{static_cast<unsigned>(gdk_window_get_width(gdk) * scale),
                            static_cast<unsigned>(gdk_window_get_height(gdk) * scale)};
    }

    // Reports the corner of the frame, not of the page, to agree with window_set_outer_position.
    // That method takes logical pixels, though, while this result is physical: x 100 reads back as
    // 200 at scale 2.
    core::Result<PhysicalPoint> window_outer_position(const std::string& label) const override {
        const Window* window = find(label);
        if (!window)
            return no_window(label);
        auto rect = frame_rect(window);
        if (!rect)
            return core::fail("the window " + label + " has no native window yet");
        int scale = gtk_widget_get_scale_factor(window->toplevel);
        return PhysicalPoint{rect->x * scale, rect->y * scale};
    }

    // Takes logical pixels, without the frame. Values from 1 to 32767 pass and are rounded to
    // whole pixels. NaN and infinity are refused first, since rounding them to an integer has no
    // defined result.
    core::Result<void> window_set_inner_size(const std::string& label, double width, double height) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > 32767 ||
            height > 32767)
            return core::fail("a window cannot be " + std::to_string(width) + " × " + std::to_string(height));
        gtk_window_resize(GTK_WINDOW(window->toplevel), static_cast<gint>(std::lround(width)),
                          static_cast<gint>(std::lround(height)));
        return {};
    }

    core::Result<void> window_maximize(const std::string& label) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        gtk_window_maximize(GTK_WINDOW(window->toplevel));
        return {};
    }

    core::Result<void> window_unmaximize(const std::string& label) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        gtk_window_unmaximize(GTK_WINDOW(window->toplevel));
        return {};
    }

    core::Result<void> window_minimize(const std::string& label) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        gtk_window_iconify(GTK_WINDOW(window->toplevel));
        return {};
    }

    core::Result<bool> window_is_visible(const std::string& label) const override {
        const Window* window = find(label);
        if (!window)
            return no_window(label);
        return static_cast<bool>(gtk_widget_get_visible(window->toplevel));
    }

    // Goes the way of the user's own close button: GTK sends a delete event, and without a handler
    // that stops it the window is destroyed.
    core::Result<void> window_close_request(const std::string& label) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        gtk_window_close(GTK_WINDOW(window->toplevel));
        return {};
    }

    // Logical pixels, negative ones included, as a monitor may lie left of or above the origin.
    // The limit keeps the rounded value well within an int.
    core::Result<void> window_set_outer_position(const std::string& label, double x, double y) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6 || std::fabs(y) > 1e6)
            return core::fail("a window cannot be placed at " + std::to_string(x) + ", " + std::to_string(y));
        gtk_window_move(GTK_WINDOW(window->toplevel), static_cast<gint>(std::lround(x)), static_cast<gint>(std::lround(y)));
        return {};
    }

    core::Result<void> window_set_title(const std::string& label, const std::string& title) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        gtk_window_set_title(GTK_WINDOW(window->toplevel), title.c_str());
        return {};
    }

    core::Result<bool> window_is_maximized(const std::string& label) const override {
        return state_has(label, GDK_WINDOW_STATE_MAXIMIZED);
    }
    core::Result<bool> window_is_minimized(const std::string& label) const override {
        return state_has(label, GDK_WINDOW_STATE_ICONIFIED);
    }
    core::Result<bool> window_is_always_on_top(const std::string& label) const override {
        return state_has(label, GDK_WINDOW_STATE_ABOVE);
    }
    core::Result<bool> window_is_fullscreen(const std::string& label) const override {
        return state_has(label, GDK_WINDOW_STATE_FULLSCREEN);
    }

    core::Result<void> window_unminimize(const std::string& label) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        gtk_window_deiconify(GTK_WINDOW(window->toplevel));
        return {};
    }

    core::Result<void> window_focus(const std::string& label) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        // Null until the window is realized; the focus request then falls back to GDK's current
        // time.
        GdkWindow* gdk = gtk_widget_get_window(window->toplevel);
        // A request stamped with the server's time is one a focus-stealing guard accepts.
        guint32 stamp = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(GTK_WINDOW(window->toplevel), stamp);
        return {};
    }

    core::Result<bool> window_is_focused(const std::string& label) const override {
        const Window* window = find(label);
        if (!window)
            return no_window(label);
        return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(window->toplevel)));
    }

    core::Result<void> window_set_always_on_top(const std::string& label, bool on_top) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        gtk_window_set_keep_above(GTK_WINDOW(window->toplevel), on_top);
        return {};
    }

    core::Result<void> window_set_fullscreen(const std::string& label, bool fullscreen) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        if (fullscreen)
            gtk_window_fullscreen(GTK_WINDOW(window->toplevel));
        else
            gtk_window_unfullscreen(GTK_WINDOW(window->toplevel));
        return {};
    }

    // A value outside 0 to 1 is brought to the nearer end, so 1.7 becomes 1. NaN must be replaced
    // before the clamp, which would hand it through unchanged, and counts as fully opaque.
    core::Result<void> window_set_opacity(const std::string& label, double opacity) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        // On a toplevel this is _NET_WM_WINDOW_OPACITY, which a compositor applies; 1 removes it.
        gtk_widget_set_opacity(window->toplevel, std::clamp(std::isnan(opacity) ? 1.0 : opacity, 0.0, 1.0));
        return {};
    }

    // A zoom of 1 is the natural size and 1.5 is half as large again. Zero, negative and
    // non-finite values are refused and the present zoom stays.
    core::Result<void> window_set_zoom(const std::string& label, double zoom) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        if (!std::isfinite(zoom) || zoom <= 0)
            return core::fail("a page cannot be zoomed to " + std::to_string(zoom));
        webkit_web_view_set_zoom_level(window->view, zoom);
        return {};
    }

    // Starts the script and returns. Nothing receives its result, so success here means that the
    // window exists, not that the script ran without an error.
    core::Result<void> window_script_run(const std::string& label, const std::string& script) override {
        Window* window = find(label);
        if (!window)
            return no_window(label);
        webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return {};
    }

    // Tile views have labels of their own, apart from the windows' labels. This method and those
    // after it hand the request to m_tiles and its result back unchanged.
    core::Result<void> tile_view_open(const TileViewOptions& options) override { return m_tiles.open(options); }
    bool tile_view_exists(const std::string& label) const override { return m_tiles.exists(label); }
    core::Result<void> tile_view_place(const std::string& label, const LogicalRect& rect) override {
        return m_tiles.place(label, rect);
    }
    core::Result<void> tile_view_set_visible(const std::string& label, bool visible) override {
        return m_tiles.set_visible(label, visible);
    }
    core::Result<void> tile_view_close(const std::string& label) override { return m_tiles.close(label); }
    core::Result<void> tile_view_load(const std::string& label, const std::string& address) override {
        return m_tiles.load(label, address);
    }
    core::Result<void> tile_view_reload(const std::string& label) override { return m_tiles.reload(label); }
    core::Result<void> tile_view_inspect(const std::string& label) override { return m_tiles.inspect(label); }
    core::Result<void> tile_view_evaluate(const std::string& label, const std::string& script, const std::string& world,
                                          TileScriptDone done) override {
        return m_tiles.evaluate(label, script, world, std::move(done));
    }

    // Lists the primary monitor first and the others in the display's order, so with the second of
    // three as primary the order is 1, 0, 2. The areas are in logical pixels, unlike the result of
    // monitors(). No display gives an empty list.
    std::vector<LogicalRect> monitor_work_areas() const override {
        std::vector<LogicalRect> areas;
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return areas;
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        auto add = [&](GdkMonitor* monitor) {
            GdkRectangle area{};
            gdk_monitor_get_workarea(monitor, &area);
            areas.push_back({double(area.x), double(area.y), double(area.width), double(area.height)});
        };
        // A display may name no primary monitor; the loop below then takes in all of them, since
        // none equals null.
        if (primary)
            add(primary);
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            if (monitor && monitor != primary)
                add(monitor);
        }
        return areas;
    }

    // GDK's monitor geometry is in application pixels already; times the scale gives the
    // physical pixels the callers divide again.
    core::Result<std::vector<MonitorInfo>> monitors() const override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return core::fail("there is no display");
        std::vector<MonitorInfo> list;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            if (!monitor)
                continue;
            GdkRectangle bounds{}, area{};
            gdk_monitor_get_geometry(monitor, &bounds);
            gdk_monitor_get_workarea(monitor, &area);
            // At scale 2 a monitor 1920 logical pixels wide is reported as 3840. At least 1, so
            // that callers can divide by it.
            const int scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
            MonitorInfo info;
            const char* model = gdk_monitor_get_model(monitor);
            info.name = model ? model : "";
            info.position = {bounds.x * scale, bounds.y * scale};
            info.size = {static_cast<unsigned>(std::max(bounds.width, 0) * scale),
                         static_cast<unsigned>(std::max(bounds.height, 0) * scale)};
            info.work_position = {area.x * scale, area.y * scale};
            info.work_size = {static_cast<unsigned>(std::max(area.width, 0) * scale),
                              static_cast<unsigned>(std::max(area.height, 0) * scale)};
            info.scale = scale;
            list.push_back(std::move(info));
        }
        return list;
    }

    // In GDK's logical pixels over the whole screen, not multiplied by a scale as the monitors'
    // positions are. A seat without a pointer is an error rather than the point 0, 0.
    core::Result<std::pair<double, double>> cursor_position() const override {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer)
            return core::fail("there is no pointer");
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        return std::pair<double, double>{double(x), double(y)};
    }

    // Replaces the menu, its handler, the shortcuts and the bars in open windows. The shortcuts
    // are read through once before anything changes, so an error leaves the old menu working, and
    // the later parse can be used without a test.
    core::Result<void> menu_set(const std::vector<MenuSubmenu>& submenus, MenuHandler handler) override {
        for (const auto& submenu : submenus) {
            for (const auto& item : submenu.items) {
                if (!item.accel.empty() && !linux_shell::gtk_chord_parse(item.accel))
                    return core::fail("the shortcut " + item.accel + " of " + item.id + " cannot be read");
            }
        }
        m_menu = submenus;
        m_menu_handler = std::move(handler);
        // One group serves every window, so the shortcuts work wherever the focus is.
        GtkAccelGroup* group = gtk_accel_group_new();
        for (const auto& submenu : submenus) {
            for (const auto& item : submenu.items) {
                // Some shortcuts are merely shown in the menu and handled elsewhere; binding them
                // here as well would take the key away from that other place.
                if (item.accel.empty() || item.accel_shown_only || item.kind == MenuItem::Kind::Separator)
                    continue;
                auto chord = linux_shell::gtk_chord_parse(item.accel);
                // The closure owns this record and deletes it when the group lets go of the
                // closure.
                auto* data = new AccelData{this, item.id};
                GClosure* closure = g_cclosure_new(G_CALLBACK(&GtkShell::on_accel), data,
                                                   [](gpointer data, GClosure*) { delete static_cast<AccelData*>(data); });
                gtk_accel_group_connect(group, chord->key, chord->mods, GTK_ACCEL_VISIBLE, closure);
            }
        }
        // Windows change from the old group to the new one before the old is released below. Left
        // with both, a window would still answer to shortcuts of the former menu.
        for (auto& [label, window] : m_windows) {
            if (m_accel)
                gtk_window_remove_accel_group(GTK_WINDOW(window->toplevel), m_accel);
            gtk_window_add_accel_group(GTK_WINDOW(window->toplevel), group);
        }
        if (m_accel)
            g_object_unref(m_accel);
        m_accel = group;
        for (auto& [label, window] : m_windows) {
            if (window->menu_bar)
                menu_bar_attach(window.get());
        }
        return {};
    }

    // Changes the stored menu as well as the widgets: bars built later come from m_menu and would
    // otherwise show the old text. An id shared by several items changes them all.
    core::Result<void> menu_item_set(const std::string& id, const std::string& text, bool enabled) override {
        bool known = false;
        for (auto& submenu : m_menu) {
            for (auto& item : submenu.items) {
                if (item.id == id) {
                    item.text = text;
                    item.enabled = enabled;
                    known = true;
                }
            }
        }
        if (!known)
            return core::fail("the menu has no item " + id);
        for (auto& [label, window] : m_windows) {
            auto [from, to] = window->menu_items.equal_range(id);
            for (auto it = from; it != to; ++it) {
                gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
                gtk_widget_set_sensitive(it->second, enabled);
            }
        }
        return {};
    }

    // True while this thread holds the default context, as the one running the main loop does.
    bool is_event_loop_thread() const override { return g_main_context_is_owner(g_main_context_default()); }

    bool window_listens(const std::string& label, const std::string& event) const override {
        auto found = m_windows.find(label);
        return found != m_windows.end() && found->second->listened.count(event) > 0;
    }

    // The arguments are copied into the posted work, which may run after this call has returned.
    // Whether the window exists and listens is asked at delivery, so an event for a closed window
    // vanishes without an error.
    void emit_to_window(const std::string& label, const std::string& event,
                        const std::string& payload_json) override {
        post([this, label, event, payload_json] { deliver(label, event, payload_json); });
    }

    void emit_all(const std::string& event, const std::string& payload_json) override {
        post([this, event, payload_json] {
            for (const auto& [label, window] : m_windows)
                deliver(label, event, payload_json);
        });
    }

    // Sends several pieces of output in one call to the page. Unlike the emit methods it reads the
    // window table at once instead of posting, so it belongs on the event loop. With no such
    // window, no listener or no parts it does nothing.
    void emit_stream_to_window(const std::string& label, const std::string& event,
                               const std::vector<StreamPart>& parts) override {
        auto found = m_windows.find(label);
        if (found == m_windows.end() || !found->second->listened.count(event) || parts.empty())
            return;
        // A script would carry the bytes as source the page must escape, parse and intern; call
        // arguments arrive as ready strings. Only numbers, strings and dictionaries cross, and a
        // string must be UTF-8 without NUL: other output goes as base64 for the page to decode.
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE_VARDICT);
        int index = 0;
        for (const auto& part : parts) {
            GVariantBuilder one;
            g_variant_builder_init(&one, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&one, "{sv}", "id", g_variant_new_string(part.id.c_str()));
            // Validation with an explicit length also fails on a NUL, so text that passes can be
            // handed over as a C string without being cut.
            if (g_utf8_validate(part.data.data(), static_cast<gssize>(part.data.size()), nullptr))
                g_variant_builder_add(&one, "{sv}", "t", g_variant_new_string(part.data.c_str()));
            else
                g_variant_builder_add(&one, "{sv}", "b",
                                      g_variant_new_take_string(g_base64_encode(
                                          reinterpret_cast<const guchar*>(part.data.data()), part.data.size())));
            // The parts are keyed by position because an array cannot cross: two parts arrive as
            // "0" and "1", and the count sent as "n" is 2. The page walks these keys in order,
            // which keeps the output in sequence.
            g_variant_builder_add(&all, "{sv}", std::to_string(index++).c_str(), g_variant_builder_end(&one));
        }
        // The names e, p and n become variables of the script called below and must match those it
        // uses.
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&args, "{sv}", "e", g_variant_new_string(event.c_str()));
        g_variant_builder_add(&args, "{sv}", "p", g_variant_builder_end(&all));
        g_variant_builder_add(&args, "{sv}", "n", g_variant_new_int32(index));
        // Held here whether or not the call sinks the floating reference, so it is freed either way.
        GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
        webkit_web_view_call_async_javascript_function(found->second->view, "__CORVANTA_STREAM__(e, p, n);", -1,
                                                       arguments, nullptr, nullptr, nullptr, nullptr, nullptr);
        g_variant_unref(arguments);
    }

    void post(std::function<void()> work) override { main_loop_post(std::move(work)); }
    void post_urgent(std::function<void()> work) override { main_loop_post(std::move(work), G_PRIORITY_HIGH); }

    // A negative delay is taken as zero. Even then the work waits for the event loop's next turn,
    // where post may run it at once.
    void post_after(std::chrono::milliseconds delay, std::function<void()> work) override {
        auto* boxed = new std::function<void()>(std::move(work));
        GSource* source = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(delay.count(), 0)));
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        // The context keeps its own reference until the source has fired, so ours can be released
        // right away.
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }

    // Carries the exit to the event loop's thread, where windows may be destroyed.
    void exit(int code) override {
        post([this, code] { exit_now(code); });
    }

    // Returns only after the user has answered, while other events are handled inside the call.
    // With a test file set no dialog appears. An unknown label gives a dialog without a parent,
    // not an error.
    std::optional<std::string> folder_pick(const std::string& label, const std::string& title,
                                           const std::string& start) override {
        if (!m_config.test_folder_pick.empty())
            return linux_shell::folder_answer_read(m_config.test_folder_pick, title, start);
        auto found = m_windows.find(label);
        GtkWindow* parent = found == m_windows.end() ? nullptr : GTK_WINDOW(found->second->toplevel);
        return linux_shell::folder_dialog_run(parent, title, start);
    }

    void file_pick(const std::string& label, const FileDialog& dialog, FileChosen done) override {
        if (!m_config.test_file_pick.empty()) {
            // Here `done` runs before file_pick returns, while with a real dialog it runs later.
            // Callers must be ready for both.
            done(linux_shell::file_answer_read(m_config.test_file_pick, dialog));
            return;
        }
        auto found = m_windows.find(label);
        GtkWindow* parent = found == m_windows.end() ? nullptr : GTK_WINDOW(found->second->toplevel);
        linux_shell::file_dialog_show(parent, dialog, std::move(done));
    }

    void asset_scope_allow(const std::string& absolute_path) override { m_config.asset_scope->allow(absolute_path); }

    bool asset_scope_has(const std::string& absolute_path) const override {
        return m_config.asset_scope->has(absolute_path);
    }

private:
    struct AccelData {
        GtkShell* shell;
        std::string id;
    };

    // In physical pixels, so these are added after scaling, never before.
    struct FrameExtents {
        unsigned left = 0, right = 0, top = 0, bottom = 0;
    };

    // The pointer lasts as long as the record in m_windows. Code that runs handlers in between
    // must look the label up again before using it.
    Window* find(const std::string& label) {
        auto found = m_windows.find(label);
        return found == m_windows.end() ? nullptr : found->second.get();
    }
    const Window* find(const std::string& label) const {
        auto found = m_windows.find(label);
        return found == m_windows.end() ? nullptr : found->second.get();
    }

    // Reads the state as GDK last heard it from the window system, so a change requested a moment
    // ago may not show yet. A window that was never realized has no state and gives an error,
    // which said_yes counts as no.
    core::Result<bool> state_has(const std::string& label, GdkWindowState flag) const {
        const Window* window = find(label);
        if (!window)
            return no_window(label);
        GdkWindow* gdk = gtk_widget_get_window(window->toplevel);
        if (!gdk)
            return core::fail("the window " + label + " has no native window yet");
        return (gdk_window_get_state(gdk) & flag) != 0;
    }

    // The frame's rectangle on the screen, in logical pixels.
    static std::optional<GdkRectangle> frame_rect(const Window* window) {
        GdkWindow* gdk = gtk_widget_get_window(window->toplevel);
        if (!gdk)
            return std::nullopt;
        GdkRectangle rect{};
        gdk_window_get_frame_extents(gdk, &rect);
        return rect;
    }

    // _NET_FRAME_EXTENTS (left, right, top, bottom, in screen pixels), when the manager set it.
    static std::optional<FrameExtents> frame_extents_read(GdkWindow* gdk) {
        if (!GDK_IS_X11_WINDOW(gdk))
            return std::nullopt;
        GdkDisplay* display = gdk_window_get_display(gdk);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The window may be gone on the server's side, and an untrapped X error would end the
        // program. The trap covers the call alone, and a failure simply leaves no extents.
        gdk_x11_display_error_trap_push(display);
        int status = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk),
                                        gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS"), 0, 4,
                                        False, XA_CARDINAL, &type, &format, &count, &after, &data);
        gdk_x11_display_error_trap_pop_ignored(display);
        std::optional<FrameExtents> extents;
        if (status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data) {
            // Format 32 comes as longs, whatever their width.
            const auto* values = reinterpret_cast<const long*>(data);
            extents = FrameExtents{static_cast<unsigned>(values[0]), static_cast<unsigned>(values[1]),
                                   static_cast<unsigned>(values[2]), static_cast<unsigned>(values[3])};
        }
        // Xlib also hands out a buffer when the property has another type or length than asked
        // for, so it is freed apart from the test above.
        if (data)
            XFree(data);
        return extents;
    }

    // Sees the raw X events of the toplevel while window_frame_wait is waiting, and looks for a
    // change of the frame property. It lets each event continue, for GDK still needs them.
    static GdkFilterReturn frame_filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* window = static_cast<Window*>(data);
        auto* event = static_cast<XEvent*>(native);
        GdkWindow* gdk = gtk_widget_get_window(window->toplevel);
        if (event->type == PropertyNotify && gdk &&
            event->xproperty.atom ==
                gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(gdk), "_NET_FRAME_EXTENTS")) {
            // Out of the toolkit's event dispatch before anyone resizes or shows the window.
            GtkShell* self = window->shell;
            std::string label = window->label;
            self->post([self, label] {
                if (Window* found = self->find(label))
                    self->frame_known(found);
            });
        }
        return GDK_FILTER_CONTINUE;
    }

    // Reached by the window manager's answer or by the timer, whichever comes first. Removing both
    // the timer and the filter keeps the later one from running the waiters again.
    void frame_known(Window* window) {
        if (window->frame_timer) {
            g_source_remove(window->frame_timer);
            window->frame_timer = 0;
        }
        if (window->frame_filtering) {
            if (GdkWindow* gdk = gtk_widget_get_window(window->toplevel))
                gdk_window_remove_filter(gdk, &GtkShell::frame_filter, window);
            window->frame_filtering = false;
        }
        // The callbacks are taken out of the record first: one of them may close the window or
        // wait anew, and neither disturbs this loop.
        auto waiters = std::move(window->frame_waiters);
        window->frame_waiters.clear();
        for (auto& ready : waiters)
            ready();
    }

    // Handlers may close windows, this one included: they run from a copy, and only while the
    // window is still the one they were added to.
    void window_dispatch(Window* window, const WindowEvent& event) {
        // A handler that adds another would otherwise invalidate the iteration. One added now
        // hears from the next event on.
        auto handlers = window->handlers;
        std::string label = window->label;
        for (auto& handler : handlers)
            handler(label, event);
    }

    // A configure event does not say what changed, so the frame is compared with the last one.
    // Going from 0, 0 to 10, 0 at the same size gives Moved alone; dragging the left edge can give
    // both.
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
        auto* window = static_cast<Window*>(data);
        auto rect = frame_rect(window);
        if (!rect)
            return FALSE;
        bool moved = rect->x != window->last_frame.x || rect->y != window->last_frame.y;
        bool resized = rect->width != window->last_frame.width || rect->height != window->last_frame.height;
        // Stored before the handlers run, so that a further configure event raised by one of them
        // is compared with this frame.
        window->last_frame = *rect;
        GtkShell* self = window->shell;
        std::string label = window->label;
        if (moved)
            self->window_dispatch(window, {WindowEvent::Kind::Moved, false});
        // A handler of Moved may have destroyed the window. The pointer is only compared here, and
        // used again when the record is still the same.
        if (resized && self->find(label) == window)
            self->window_dispatch(window, {WindowEvent::Kind::Resized, false});
        return FALSE;
    }

    // Maximizing can end without a size change the configure saw first: the state is news too.
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* state, gpointer data) {
        auto* window = static_cast<Window*>(data);
        // Other state changes, such as being minimized or kept above, are not reported.
        if (state->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
            window->shell->window_dispatch(window, {WindowEvent::Kind::Resized, false});
        return FALSE;
    }

    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
        auto* window = static_cast<Window*>(data);
        window->shell->window_dispatch(window, {WindowEvent::Kind::Focused, true});
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
        auto* window = static_cast<Window*>(data);
        window->shell->window_dispatch(window, {WindowEvent::Kind::Focused, false});
        return FALSE;
    }

    // TRUE tells GTK that the key is used up, so it does not go on to the page.
    static gboolean on_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
        auto* accel = static_cast<AccelData*>(data);
        accel->shell->menu_chosen(accel->id, false);
        return TRUE;
    }

    // Both ways of choosing an item meet here, the bar and the shortcuts. An item of kind Quit
    // ends the program by itself and is never passed to the handler.
    void menu_chosen(const std::string& id, bool checked) {
        for (const auto& submenu : m_menu) {
            for (const auto& item : submenu.items) {
                if (item.id == id && item.kind == MenuItem::Kind::Quit) {
                    exit(0);
                    return;
                }
            }
        }
        if (m_menu_handler)
            m_menu_handler(id, checked);
    }

    // Builds the window's bar afresh from m_menu. The item pointers are dropped together with the
    // old bar, since its widgets are destroyed with it. An empty menu leaves the window without a
    // bar.
    void menu_bar_attach(Window* window) {
        if (window->bar) {
            gtk_widget_destroy(window->bar);
            window->bar = nullptr;
        }
        window->menu_items.clear();
        if (m_menu.empty())
            return;
        auto bar = linux_shell::menu_bar_build(
            m_menu, [this](const std::string& id, bool checked) { menu_chosen(id, checked); }, window->menu_items);
        if (!bar)
            return;
        window->bar = *bar;
        // Packed from the start without growing, so the bar keeps its own height and the page
        // below takes the rest.
        gtk_box_pack_start(GTK_BOX(window->box), window->bar, FALSE, FALSE, 0);
        gtk_widget_show_all(window->bar);
    }

    // Sets up the context the webviews share. Registering the schemes as secure and open to
    // cross-origin requests lets the application's pages use the asset addresses as they would use
    // https ones. The scheme handlers get `this`, so the shell must outlive them.
    void context_create() {
        m_context = webkit_web_context_new();
        webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
        for (const char* scheme : {m_config.page_scheme.c_str(), k_asset_scheme, k_plugin_asset_scheme}) {
            webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
        }
        webkit_web_context_register_uri_scheme(m_context, m_config.page_scheme.c_str(), &GtkShell::on_page_request,
                                               this, nullptr);
        webkit_web_context_register_uri_scheme(m_context, k_asset_scheme, &GtkShell::on_asset_request, this, nullptr);
        webkit_web_context_register_uri_scheme(m_context, k_plugin_asset_scheme, &GtkShell::on_plugin_asset_request,
                                               this, nullptr);
    }

    void inject_page_api(WebKitUserContentManager* content, const std::string& label, const std::string& key) {
        // Without a console callback the page does not wrap its console functions at all, which
        // spares it the cost of notes nobody reads.
        auto console = m_config.on_page_console ? linux_shell::PageConsole::Forward : linux_shell::PageConsole::Keep;
        inject_script(content, linux_shell::page_api_script(label, key, m_config.media_endpoint, console),
                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    }

    // Only the top frame of the application's own pages gets scripts of ours.
    void inject_script(WebKitUserContentManager* content, const std::string& source,
                       WebKitUserScriptInjectionTime when) {
        std::string own_pages = m_config.page_scheme + "://*/*";
        // WebKit expects a list that ends in null.
        const char* allow[] = {own_pages.c_str(), nullptr};
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, allow, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    // The slash after "localhost" is part of the prefix, so a host that merely begins with the
    // same letters, such as "localhost.example", does not match. A view without an address is not
    // ours.
    bool is_own_page(WebKitWebView* view) const {
        const char* uri = webkit_web_view_get_uri(view);
        std::string prefix = m_config.page_scheme + "://localhost/";
        return uri && std::string_view(uri).substr(0, prefix.size()) == prefix;
    }

    // Runs the page's delivery function for a window that listens to the event and drops the event
    // otherwise. The event name is quoted as JSON, but the payload goes into the script as it
    // stands, so it must be valid JSON text already.
    void deliver(const std::string& label, const std::string& event, const std::string& payload_json) {
        auto found = m_windows.find(label);
        if (found == m_windows.end() || !found->second->listened.count(event))
            return;
        // A page whose API is not set up has no such function; the test in front makes the script
        // end quietly there.
        std::string script = "window.__CORVANTA_DELIVER__ && window.__CORVANTA_DELIVER__(" +
                             nlohmann::json(event).dump() + "," + payload_json + ");";
        webkit_web_view_evaluate_javascript(found->second->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    // The one way out: the callback hears of it first, while the windows still exist, then tile
    // views, windows and the main loop are ended in that order. The code is kept for run to
    // return.
    void exit_now(int code) {
        // Further requests, for instance from the exit callback itself, are ignored, and the first
        // code stands.
        if (m_exiting)
            return;
        m_exiting = true;
        m_exit_code = code;
        if (m_config.on_exit_requested)
            m_config.on_exit_requested(code);
        m_tiles.clear();
        for (auto& [label, window] : m_windows) {
            // With the signals disconnected on_destroy does not run, so no Destroyed event goes
            // out here and no record is erased while this loop walks the table.
            g_signal_handlers_disconnect_by_data(window->toplevel, window.get());
            gtk_widget_destroy(window->toplevel);
        }
        m_windows.clear();
        gtk_main_quit();
    }

    // Serves the calls the shell answers itself. Each branch either answers before returning or
    // passes a copy of the reply to a clipboard callback. The caller guarantees that `args` is a
    // JSON object, and answers are JSON text, so "null" stands for no value.
    void builtin_call(Window* window, const std::string& name, const nlohmann::json& args, PageReply reply) {
        if (name == "event_listen" || name == "event_unlisten") {
            if (!args.contains("event") || !args["event"].is_string())
                return reply.reject("invalid args `event` for command `" + name + "`: expected a string");
            // A set, so subscribing twice changes nothing and one event_unlisten ends the
            // subscription. The page script counts its own listeners and sends the call for the
            // first and the last.
            if (name == "event_listen")
                window->listened.insert(args["event"].get<std::string>());
            else
                window->listened.erase(args["event"].get<std::string>());
            return reply.resolve("null");
        }
        if (name == "app_name")
            return reply.resolve(nlohmann::json(m_config.product_name).dump());
        if (name == "app_version")
            return reply.resolve(nlohmann::json(m_config.version).dump());
        if (name == "app_identifier")
            return reply.resolve(nlohmann::json(m_config.identifier).dump());
        if (name == "event_emit" || name == "event_emit_to") {
            if (!args.contains("event") || !args["event"].is_string())
                return reply.reject("invalid args `event` for command `" + name + "`: expected a string");
            // An event sent without a payload arrives with null.
            std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
            std::string event = args["event"].get<std::string>();
            if (name == "event_emit") {
                for (const auto& [label, target] : m_windows)
                    deliver(label, event, payload);
            } else {
                if (!args.contains("target") || !args["target"].is_string())
                    return reply.reject("invalid args `target` for command `" + name + "`: expected a string");
                // A target that is unknown or does not listen is no error: the event is dropped
                // and the sender still gets its answer.
                deliver(args["target"].get<std::string>(), event, payload);
            }
            return reply.resolve("null");
        }
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (name == "clipboard_read_text") {
            // The clipboard belongs to another program and answers later. The copy on the heap
            // keeps the call open until then, and the callback's unique_ptr frees it.
            auto* boxed = new PageReply(reply);
            gtk_clipboard_request_text(
                clipboard,
                [](GtkClipboard*, const gchar* text, gpointer data) {
                    std::unique_ptr<PageReply> reply(static_cast<PageReply*>(data));
                    // A clipboard without text gives null, which the page can tell apart from an
                    // empty string.
                    reply->resolve(text ? nlohmann::json(text).dump() : "null");
                },
                boxed);
            return;
        }
        if (name == "clipboard_write_text") {
            if (!args.contains("text") || !args["text"].is_string())
                return reply.reject("invalid args `text` for command `" + name + "`: expected a string");
            std::string text = args["text"].get<std::string>();
            gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
            return reply.resolve("null");
        }
        if (name == "clipboard_read_image") {
            auto* boxed = new PageReply(reply);
            gtk_clipboard_request_image(
                clipboard,
                [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
                    std::unique_ptr<PageReply> reply(static_cast<PageReply*>(data));
                    if (!pixbuf)
                        return reply->reject("the clipboard holds no image");
                    // Both branches yield a reference of our own, to the same picture or to a copy
                    // with an opaque alpha channel, so one release below fits either.
                    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf)
                                                                       : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
                    int width = gdk_pixbuf_get_width(rgba);
                    int height = gdk_pixbuf_get_height(rgba);
                    int stride = gdk_pixbuf_get_rowstride(rgba);
                    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
                    // Rows may be padded, and the page expects them without gaps. A row of 3
                    // pixels contributes 12 bytes even if the next one begins 16 bytes further on.
                    std::string packed;
                    packed.reserve(static_cast<std::size_t>(width) * height * 4);
                    for (int y = 0; y < height; ++y)
                        packed.append(reinterpret_cast<const char*>(pixels + y * stride), width * 4);
                    g_object_unref(rgba);
                    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(packed.data()), packed.size());
                    nlohmann::json image{{"width", width}, {"height", height}, {"rgba", base64}};
                    g_free(base64);
                    reply->resolve(image.dump());
                },
                boxed);
            return;
        }
        reply.reject(name + " is not provided by the window shell on this platform");
    }

    // Takes a call from a page through its checks in order: the page must be ours, the message
    // readable and the key right, and only then is it sent on as a builtin or a command. TRUE is
    // returned on each path, since the reply is in our hands from the start.
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw,
                                      gpointer data) {
        auto* window = static_cast<Window*>(data);
        GtkShell* self = window->shell;
        auto state = std::make_shared<PageReply::State>();
        // The answer may come long after this handler has returned, so the reply and the context
        // are held by references that State releases.
        state->reply = webkit_script_message_reply_ref(raw);
        state->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
        PageReply reply(state);

        // Pages that are not the application's own get no command interface at all.
        if (!self->is_own_page(window->view)) {
            reply.reject("this page may not call the host");
            return TRUE;
        }
        // As JSON text, a NUL inside a name survives and keeps the name from matching.
        char* text = jsc_value_to_json(value, 0);
        // Parsing without exceptions turns unreadable text into a discarded value, which is no
        // object, so the members below are simply absent.
        nlohmann::json message = nlohmann::json::parse(text ? text : "null", nullptr, false);
        g_free(text);
        auto member = [&](const char* key) -> std::optional<std::string> {
            if (!message.is_object() || !message.contains(key) || !message[key].is_string())
                return std::nullopt;
            return message[key].get<std::string>();
        };
        std::optional<std::string> kind = member("kind");
        std::optional<std::string> name = member("name");
        std::optional<std::string> args_text = member("args");
        if (!kind || !name || !args_text) {
            reply.reject("the page sent a call the host cannot read");
            return TRUE;
        }
        // The message handler cannot tell which frame posted; the key can. A sub-frame reaches the
        // handler but never the page API that holds the key.
        std::optional<std::string> key = member("key");
        if (!key || !secret_equal(*key, window->call_key)) {
            reply.reject("Command " + *name + " not allowed by ACL");
            return TRUE;
        }
        PageCall call;
        call.window = window->label;
        // The check of the page's address above has already settled this.
        call.local_origin = true;
        call.name = std::move(*name);
        if (*kind == "builtin") {
            call.kind = PageCall::Kind::Builtin;
            // Without a callback to ask, builtins are refused.
            bool allowed = self->m_config.builtin_allowed &&
                           self->m_config.builtin_allowed(call.name, call.window, call.local_origin);
            if (!allowed) {
                reply.reject("Command " + call.name + " not allowed by ACL");
                return TRUE;
            }
            // Builtins get parsed arguments, and anything but an object becomes an empty one, so a
            // missing argument is reported by name. A command's arguments go on as text and are
            // left to its handler to read.
            nlohmann::json args = nlohmann::json::parse(*args_text, nullptr, false);
            if (!args.is_object())
                args = nlohmann::json::object();
            self->builtin_call(window, call.name, args, reply);
            return TRUE;
        }
        call.args_json = std::move(*args_text);
        if (!self->m_config.on_command) {
            reply.reject("Command " + call.name + " not found");
            return TRUE;
        }
        self->m_config.on_command(std::move(call), reply);
        return TRUE;
    }

    // The notes of the page API: never answered, and taken only from the top frame of our pages.
    static void on_script_note(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* window = static_cast<Window*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        GtkShell* self = window->shell;
        if (!jsc_value_is_object(value) || !self->is_own_page(window->view))
            return;
        auto text_of = [](JSCValue* object, const char* name) -> std::optional<std::string> {
            JSCValue* member = jsc_value_object_get_property(object, name);
            std::optional<std::string> text;
            if (jsc_value_is_string(member)) {
                char* raw = jsc_value_to_string(member);
                text = raw ? raw : "";
                g_free(raw);
            }
            g_object_unref(member);
            return text;
        };
        // The key is read straight from the posted object and checked before the note's text is
        // parsed.
        std::optional<std::string> key = text_of(value, "key");
        if (!key || !secret_equal(*key, window->call_key))
            return;
        nlohmann::json note = nlohmann::json::parse(text_of(value, "note").value_or("null"), nullptr, false);
        auto member = [&](const char* name) -> std::optional<std::string> {
            if (!note.is_object() || !note.contains(name) || !note[name].is_string())
                return std::nullopt;
            return note[name].get<std::string>();
        };
        std::optional<std::string> kind = member("kind");
        if (!kind)
            return;
        // A missing count or one that is no integer is zero, which keys_handled ignores.
        auto count = [&](const char* name) {
            return note.contains(name) && note[name].is_number_integer() ? note[name].get<std::int64_t>() : 0;
        };
        if (*kind == "keys") {
            self->keys_handled(window, count("count"));
            return;
        }
        std::optional<std::string> level = member("level");
        std::optional<std::string> line = member("text");
        if (*kind != "console" || !level || !line || !self->m_config.on_page_console)
            return;
        using Level = PageConsoleLine::Level;
        static const std::map<std::string, Level> levels{
            {"debug", Level::Debug}, {"info", Level::Info}, {"warn", Level::Warn}, {"error", Level::Error}};
        auto found = levels.find(*level);
        if (found == levels.end())
            return;
        // The figure comes from the page, so it is kept between zero and a bound that fits an int
        // before the cast.
        std::int64_t dropped = std::clamp<std::int64_t>(count("dropped"), 0, 1'000'000'000);
        self->m_config.on_page_console(
            PageConsoleLine{window->label, found->second, std::move(*line), static_cast<int>(dropped)});
    }

    // Keys and pointer events reach the page through separate queues of the webview, and the next
    // key leaves only once the page handled the last one: while the page lags, a click made after
    // the last key would reach it first and move the focus under the keys still queued. So
    // pointer input waits until the page has acknowledged every key passed to it.
    static gboolean on_key_press(GtkWidget*, GdkEventKey* key, gpointer data) {
        auto* window = static_cast<Window*>(data);
        // A key the page left unhandled comes through the toolkit a second time, for the window's
        // own bindings; it is the same press, with its time and key code.
        auto& recent = window->keys_recent;
        // Time and key code together identify a press. Counting it twice would leave the page one
        // acknowledgement behind, and pointer input would wait for a key that is never reported.
        std::pair<guint32, guint16> stamp{key->time, key->hardware_keycode};
        if (std::find(recent.begin(), recent.end(), stamp) != recent.end())
            return FALSE;
        recent.push_back(stamp);
        // Only a short memory is needed, as the second pass follows soon after the first.
        if (recent.size() > 64)
            recent.pop_front();
        // The clock starts when keys begin to wait. With 3 pressed and 3 handled this press starts
        // it; the next one, at 4 and 3, does not, or steady typing would keep putting off the
        // limit on a page that never answers.
        if (window->keys_pressed++ == window->keys_handled)
            window->keys_progress_us = g_get_monotonic_time();
        return FALSE;
    }

    static gboolean on_pointer_event(GtkWidget*, GdkEvent* event, gpointer data) {
        // Motion and buttons keep their order among themselves and are held together. Scrolling,
        // crossing and other events pass at once.
        switch (event->type) {
        case GDK_MOTION_NOTIFY:
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
            break;
        default:
            return FALSE;
        }
        auto* window = static_cast<Window*>(data);
        if (window->pointer_replaying)
            return FALSE;
        // Once something is held, later pointer events must queue behind it whatever the counts
        // say, or a release could overtake its press.
        if (window->pointer_held.empty()) {
            if (window->keys_handled == window->keys_pressed)
                return FALSE;
            // The page has been silent for the full wait, so its keys are given up as lost and the
            // pointer is free again.
            if (g_get_monotonic_time() - window->keys_progress_us >= k_key_wait_us) {
                window->keys_handled = window->keys_pressed;
                return FALSE;
            }
        }
        // Only the keys pressed before it: typing on never holds a click back for long.
        window->pointer_held.emplace_back(gdk_event_copy(event), window->keys_pressed);
        pointer_timer_arm(window);
        // TRUE stops the original here; the copy is sent through later by pointer_release.
        return TRUE;
    }

    // The page reports how many keys it has handled since its last note. Any positive report
    // restarts the wait, so a slow page is not mistaken for a silent one.
    void keys_handled(Window* window, std::int64_t count) {
        if (count <= 0)
            return;
        // Capped at the keys we counted: with 5 pressed, 3 handled and 10 reported the result is
        // 5. Late reports for keys already given up would otherwise push the count ahead and let
        // later clicks through too early.
        window->keys_handled = std::min(window->keys_pressed, window->keys_handled + static_cast<std::uint64_t>(count));
        window->keys_progress_us = g_get_monotonic_time();
        pointer_release(window);
    }

    // Makes sure that held events do not wait for ever. One timer is enough, as it looks at the
    // latest progress when it fires.
    static void pointer_timer_arm(Window* window) {
        if (window->pointer_timer)
            return;
        // If the last progress was 400 ms ago, 1,100,000 microseconds are left and the timer is
        // set to 1101 ms. The extra millisecond makes up for the division, so it does not fire
        // just short of the limit.
        gint64 left_us = window->keys_progress_us + k_key_wait_us - g_get_monotonic_time();
        guint left_ms = static_cast<guint>(std::max<gint64>(1, left_us / 1000 + 1));
        window->pointer_timer = g_timeout_add(
            left_ms,
            [](gpointer data) -> gboolean {
                auto* window = static_cast<Window*>(data);
                window->pointer_timer = 0;
                // The page may have acknowledged keys since the timer was set; the wait then goes
                // on for the rest of the new period.
                if (g_get_monotonic_time() - window->keys_progress_us < k_key_wait_us) {
                    pointer_timer_arm(window);
                } else {
                    window->keys_handled = window->keys_pressed;
                    pointer_release(window);
                }
                return G_SOURCE_REMOVE;
            },
            window);
    }

    // Held events whose keys are handled go through the toolkit again, as if they came now, in
    // their order.
    static void pointer_release(Window* window) {
        auto& held = window->pointer_held;
        // Events are held in order with rising marks, so the first one decides. With marks 4, 4
        // and 6 and 5 keys handled, two events go out and the third stays.
        if (held.empty() || held.front().second > window->keys_handled)
            return;
        if (window->pointer_timer) {
            g_source_remove(window->pointer_timer);
            window->pointer_timer = 0;
        }
        GtkShell* self = window->shell;
        std::string label = window->label;
        window->pointer_replaying = true;
        while (!held.empty() && held.front().second <= window->keys_handled) {
            GdkEvent* event = held.front().first;
            // Taken off the queue before it is replayed: if the click destroys the record, its
            // destructor frees what is still queued, and this event is freed here.
            held.pop_front();
            gtk_main_do_event(event);
            gdk_event_free(event);
            // A replayed click may close the window, and its record with it.
            auto found = self->m_windows.find(label);
            // The record may be gone, so it is left without resetting the flag or touching the
            // queue.
            if (found == self->m_windows.end() || found->second.get() != window)
                return;
        }
        window->pointer_replaying = false;
        if (!held.empty())
            pointer_timer_arm(window);
    }

    // Decides what may load where. TRUE means that the decision was made here, FALSE leaves it to
    // WebKit, which goes ahead. Requests for a new window are refused altogether.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* window = static_cast<Window*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        const std::string own = window->shell->m_config.page_scheme + "://";
        // A navigation does not say which frame it is for, its response does: the window itself
        // shows only the application's pages, and files of the asset scheme only inside frames.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
                return FALSE;
            const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            // The main frame stays with the application's own scheme. An asset address passes the
            // navigation check below, since a frame may use it, and is stopped here if it was
            // meant for the whole window.
            if (!uri || std::string_view(uri).substr(0, own.size()) != own) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string_view target = uri ? uri : "";
        // This check holds for the main frame and inner frames alike, so a frame cannot be led to
        // an outside address either. The comparison is with the beginning of the address; a
        // missing address matches nothing.
        bool allowed = target.substr(0, own.size()) == own || target.substr(0, 8) == "asset://" ||
                       target == "about:blank";
        if (!allowed) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    // Follows a page load: the window's own callback runs at each stage, the bookkeeping is reset
    // when the new document takes over, and the shell's callback hears of the end.
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* window = static_cast<Window*>(data);
        if (window->on_page_load)
            window->on_page_load();
        if (event == WEBKIT_LOAD_COMMITTED) {
            window->listened.clear();  // a new document subscribes afresh
            // Keys sent to the old document are never acknowledged by the new one.
            window->keys_handled = window->keys_pressed;
            // With the counts equal, everything held goes out now, to the new document.
            pointer_release(window);
        }
        // The stage is tested first, so after a release above that closed the window the record is
        // not read again.
        if (event == WEBKIT_LOAD_FINISHED && window->shell->m_config.on_page_loaded) {
            const char* uri = webkit_web_view_get_uri(view);
            window->shell->m_config.on_page_loaded(window->label, uri ? uri : "");
        }
    }

    static gboolean on_focus_urgency_clear(GtkWidget* widget, GdkEvent*, gpointer data) {
        auto* window = static_cast<Window*>(data);
        gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
        // The handler removes itself and clears its id in one step, so that the next window_flash
        // connects a new one.
        g_signal_handler_disconnect(widget, std::exchange(window->urgency_clear, 0));
        return FALSE;
    }

    // Follows the end of a toplevel, whether the user or window_destroy caused it. GTK takes the
    // widgets down, so the record merely forgets its pointers to them. When the last window's
    // record is erased the program exits with code 0.
    static void on_destroy(GtkWidget*, gpointer data) {
        auto* window = static_cast<Window*>(data);
        GtkShell* self = window->shell;
        std::string label = window->label;
        if (window->frame_timer) {
            g_source_remove(window->frame_timer);
            window->frame_timer = 0;
        }
        window->frame_waiters.clear();  // nothing more to set up on a window that is gone
        self->m_tiles.window_remove(label);
        window->bar = nullptr;
        window->menu_items.clear();
        // Listeners hear of the end while the record is still in m_windows, so they can still look
        // the label up.
        self->window_dispatch(window, {WindowEvent::Kind::Destroyed, false});
        // Erasing frees the window record; defer it out of the signal emission that uses it.
        self->post([self, label] {
            self->m_windows.erase(label);
            if (self->m_windows.empty())
                self->exit_now(0);
        });
    }

    // Answers requests for the application's own pages at once on the event loop, so the `pages`
    // callback should be quick. A missing path is taken as "/", and without a callback the answer
    // is 404.
    static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        const char* path = webkit_uri_scheme_request_get_path(request);
        SchemeResponse response = self->m_config.pages ? self->m_config.pages(path ? path : "/")
                                                       : SchemeResponse{404, "text/plain", "not found", {}};
        scheme_finish(request, std::move(response));
    }

    // The answer is made off the event loop (it opens the file), and finished back on it.
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        if (!self->m_config.assets)
            return scheme_finish(request, {404, "text/plain", "", {}});
        std::string path = percent_decode(webkit_uri_scheme_request_get_path(request));
        // The page script encodes the whole path, its leading slash included: "/home/a.png" is
        // asked for as "/%2Fhome%2Fa.png" and decodes to "//home/a.png". Dropping one slash gives
        // back the absolute path.
        if (path.size() > 1 && path[0] == '/' && path[1] == '/')
            path.erase(0, 1);
        // Passed on as text for the callback to interpret; absent when the page asked for the
        // whole file.
        std::optional<std::string> range;
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            if (const char* value = soup_message_headers_get_list(headers, "Range"))
                range = value;
        }
        // Keeps the request alive until the posted answer has finished it. The callback must
        // therefore answer exactly once: never would leave the page waiting and the reference
        // held, twice would release it twice.
        g_object_ref(request);
        self->m_config.assets(path, std::move(range), [request](SchemeResponse response) {
            main_loop_post([request, response = std::move(response)]() mutable {
                scheme_finish(request, std::move(response));
                g_object_unref(request);
            });
        });
    }

    static void on_plugin_asset_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        if (!self->m_config.plugin_assets)
            return scheme_finish(request, {404, "", "", {}});
        // Method, path and headers are copied, because the callback may answer after this handler
        // has returned. The path stays percent-encoded, unlike that of the asset scheme, so the
        // callback has to decode it.
        SchemeRequest asked;
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        asked.method = method ? method : "GET";
        const char* path = webkit_uri_scheme_request_get_path(request);
        asked.path = path ? path : "";
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            soup_message_headers_foreach(
                headers,
                [](const char* name, const char* value, gpointer into) {
                    static_cast<SchemeRequest*>(into)->headers.emplace_back(name, value);
                },
                &asked);
        }
        // Held and released as for an asset request, under the same rule of one answer.
        g_object_ref(request);
        self->m_config.plugin_assets(std::move(asked), [request](SchemeResponse response) {
            main_loop_post([request, response = std::move(response)]() mutable {
                scheme_finish(request, std::move(response));
                g_object_unref(request);
            });
        });
    }

    ShellConfig m_config;
    std::unique_ptr<linux_shell::SingleInstance> m_instance;
    // Null until run makes it.
    WebKitWebContext* m_context = nullptr;
    // No lock guards this table, so the methods that read it directly belong on the event loop's
    // thread. The records sit behind pointers and keep their address when the table changes.
    std::map<std::string, std::unique_ptr<Window>> m_windows;
    // Kept beyond menu_set, to build the bars of windows opened later and to find the Quit item.
    std::vector<MenuSubmenu> m_menu;
    MenuHandler m_menu_handler;
    GtkAccelGroup* m_accel = nullptr;
    linux_shell::TileViews m_tiles;
    int m_exit_code = 0;
    // Set once by exit_now and never cleared, so a shell cannot be run again after it has ended.
    bool m_exiting = false;
};

}  // namespace

// The instance is claimed before the display is touched, so a second start ends early, with no
// shell in its result. A Primary result holds a shell on which run is still to be called. Failures
// come back as errors and not as an exit of the process.
core::Result<std::pair<Shell::Start, std::unique_ptr<Shell>>> Shell::build(ShellConfig config) {
    auto instance = linux_shell::SingleInstance::acquire(config.identifier);
    if (!instance)
        return core::fail(instance.error());
    if (instance->first == linux_shell::SingleInstance::Role::Secondary)
        return std::pair{Start::AlreadyRunning, std::unique_ptr<Shell>()};
    g_set_prgname("corvanta");
    // Studio's windows are read, captured and typed into on connections of their own from the
    // runtime's and the blocking pool's threads; Xlib is safe across threads only when told so
    // before its first call.
    XInitThreads();
    // This form reports a missing display to us, where gtk_init would end the program.
    if (!gtk_init_check(nullptr, nullptr))
        return core::fail("no display could be opened");
    // F10 belongs to the programs in the terminals (it quits htop and mc), not to the menu bar.
    g_object_set(gtk_settings_get_default(), "gtk-menu-bar-accel", "", nullptr);
    // The claim on the single instance moves into the shell and is held for as long as the shell
    // lives.
    return std::pair{Start::Primary,
                     std::unique_ptr<Shell>(new GtkShell(std::move(config), std::move(instance->second)))};
}

}  // namespace corvanta::platform
