// Tile views: the outside web inside the dashboard, kept to its rectangle, its own storage and the
// addresses the host allows.
#include "platform/linux/shell/tile_views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/linux/shell/tile_clip.hpp"

namespace corvanta::platform {

bool web_address_parses(const std::string& address) {
    return g_uri_is_valid(address.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
}

namespace linux_shell {

namespace {

constexpr GdkRGBA k_stage_colour{0x18 / 255.0, 0x18 / 255.0, 0x1b / 255.0, 1.0};
constexpr std::string_view k_blank = "about:blank";
// How long a view's rectangle stays unchanged before the view takes its exact size.
constexpr guint k_settle_ms = 250;
// How long a change waits for the window's next frame before it asks for one of its own.
constexpr guint k_unpainted_ms = 34;
constexpr int k_parked_margin = 16;

core::Error no_tile(const std::string& label) { return core::fail("there is no browser view labelled " + label); }

// Documents that load nothing from anywhere: a sub-frame may show them. The main frame is asked
// again by its response, where only about:blank passes without the host's rule.
bool inert_address(std::string_view address) {
    for (std::string_view scheme : {"about:", "data:", "blob:"}) {
        if (address.size() >= scheme.size() &&
            g_ascii_strncasecmp(address.data(), scheme.data(), scheme.size()) == 0)
            return true;
    }
    return false;
}

// Rounded edges, so that neighbouring views meet without a gap; clamped to the page's area, so an
// absurd rectangle never asks the toolkit and the engine for an absurd surface.
GdkRectangle pixel_rect(const LogicalRect& rect, int area_width, int area_height) {
    auto finite = [](double value, double fallback) { return std::isfinite(value) ? value : fallback; };
    const double width = std::clamp(finite(rect.width, 1), 1.0, double(area_width));
    const double height = std::clamp(finite(rect.height, 1), 1.0, double(area_height));
    const double x = std::clamp(finite(rect.x, 0), -double(area_width), double(area_width));
    const double y = std::clamp(finite(rect.y, 0), -double(area_height), double(area_height));
    const long left = std::lround(x);
    const long top = std::lround(y);
    return GdkRectangle{static_cast<int>(left), static_cast<int>(top),
                        static_cast<int>(std::max(std::lround(x + width) - left, 1L)),
                        static_cast<int>(std::max(std::lround(y + height) - top, 1L))};
}

int area_width(GtkOverlay* overlay) { return std::max(gtk_widget_get_allocated_width(GTK_WIDGET(overlay)), 1); }
int area_height(GtkOverlay* overlay) { return std::max(gtk_widget_get_allocated_height(GTK_WIDGET(overlay)), 1); }

// Evaluations the engine has not answered yet. The engine may never answer one (a page stuck in a
// script), so closing answers them here rather than waiting for its callbacks.
struct Pending {
    std::map<std::uint64_t, TileScriptDone> waiting;
    std::uint64_t next = 0;

    void finish(std::uint64_t id, TileScriptResult result) {
        auto found = waiting.find(id);
        if (found == waiting.end())
            return;
        TileScriptDone done = std::move(found->second);
        waiting.erase(found);
        done(std::move(result));
    }
    void end_all() {
        auto ended = std::move(waiting);
        waiting.clear();
        for (auto& [id, done] : ended)
            done({TileScriptResult::Outcome::Gone, {}});
    }
};

struct EvaluationCall {
    std::shared_ptr<Pending> pending;
    std::uint64_t id = 0;
};

}  // namespace

struct TileViews::Tile {
    enum class Resize { None, Moving, Exact };

    TileViews* views = nullptr;
    std::string label;
    std::string window;
    WebKitWebView* view = nullptr;  // owned by the clip
    GtkWidget* clip = nullptr;      // owned by the overlay
    GtkOverlay* overlay = nullptr;
    guint settle = 0;               // the timer that gives a resting view its exact size
    // Hidden but still mapped, out of the window's sight: a view that leaves and comes back within
    // one scroll is not drawn afresh by its engine when it returns.
    bool parked = false;
    // Waiting for the window's next frame: a new size for the view, the clip shown or hidden.
    Resize resize = Resize::None;
    std::optional<bool> show;
    LogicalRect rect;
    GCancellable* cancellable = nullptr;  // owned; cancelled at close
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();
    std::function<bool(const std::string&)> allowed;
    std::function<void(const TileViewEvent&)> on_event;
    std::string last_address;  // the main frame's last committed document
    bool process_gone = false;

    void send(TileViewEvent::Kind kind, std::string text) const {
        if (on_event)
            on_event(TileViewEvent{kind, std::move(text)});
    }
    bool may_go(const char* address) const { return address && allowed && allowed(address); }
};

namespace {

using Tile = TileViews::Tile;

void refuse(const Tile& tile, WebKitPolicyDecision* decision, const char* address) {
    webkit_policy_decision_ignore(decision);
    tile.send(TileViewEvent::Kind::Refused, address ? address : "");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    const auto& tile = *static_cast<const Tile*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // What the engine cannot show it would save as a download, and tiles save nothing.
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
            return FALSE;
        const char* address = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (address && k_blank == address)
            return FALSE;
        if (!tile.may_go(address)) {
            refuse(tile, decision, address);
            return TRUE;
        }
        return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // The request as the engine normalised it: "\" read as "/", numbers in the host rewritten,
    // the target of a redirect.
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // No new window ever opens; one for an address the tile may not go to is reported as well.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (!address || (!inert_address(address) && !tile.may_go(address)))
            refuse(tile, decision, address);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (address && inert_address(address))
        return FALSE;
    if (!tile.may_go(address)) {
        refuse(tile, decision, address);
        return TRUE;
    }
    return FALSE;
}

// A script's window.open comes here without a new-window decision: refused like one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    const auto& tile = *static_cast<const Tile*>(data);
    const char* address = action ? webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)) : nullptr;
    if (address && *address && !inert_address(address) && !tile.may_go(address))
        tile.send(TileViewEvent::Kind::Refused, address);
    return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& tile = *static_cast<Tile*>(data);
    const char* raw = webkit_web_view_get_uri(view);
    std::string address = raw ? raw : "";
    if (event == WEBKIT_LOAD_COMMITTED) {
        tile.last_address = address;
        return;
    }
    // A view's first load after its blank start begins before the view takes the new address;
    // the command that asked for it has announced it already.
    if (address.empty() || address == k_blank)
        return;
    switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED: tile.send(TileViewEvent::Kind::LoadStarted, std::move(address)); return;
    case WEBKIT_LOAD_FINISHED: tile.send(TileViewEvent::Kind::LoadFinished, std::move(address)); return;
    default: return;
    }
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    // The blank page a view starts at is nothing to report, its empty title included.
    const char* address = webkit_web_view_get_uri(view);
    if (address && k_blank == address)
        return;
    const char* title = webkit_web_view_get_title(view);
    static_cast<Tile*>(data)->send(TileViewEvent::Kind::TitleChanged, title ? title : "");
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// A page's fullscreen would take the whole dashboard window with it; its printing would run a
// modal dialog on the event loop.
gboolean on_refused_request(WebKitWebView*, gpointer) { return TRUE; }
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto& tile = *static_cast<Tile*>(data);
    tile.process_gone = true;
    tile.send(TileViewEvent::Kind::ProcessEnded, tile.last_address);
}

void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvaluationCall> call(static_cast<EvaluationCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    TileScriptResult answer;
    if (value) {
        char* json = jsc_value_to_json(value, 0);
        answer.text = json ? json : "";
        g_free(json);
        g_object_unref(value);
    } else {
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            answer.outcome = TileScriptResult::Outcome::Gone;
        else if (g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED))
            answer.outcome = TileScriptResult::Outcome::Threw;
        else
            answer.outcome = TileScriptResult::Outcome::Failed;
        answer.text = error && error->message ? error->message : "the page's engine gave no reason";
    }
    if (error)
        g_error_free(error);
    call->pending->finish(call->id, std::move(answer));
}

}  // namespace

TileViews::TileViews() = default;

TileViews::~TileViews() {
    clear();
    if (m_context)
        g_object_unref(m_context);
}

void TileViews::window_add(const std::string& window, GtkOverlay* overlay) { m_hosts[window] = Host{overlay}; }

void TileViews::host_forget(Host& host) {
    if (host.unpainted)
        g_source_remove(host.unpainted);
    host.unpainted = 0;
    if (host.clock) {
        g_signal_handler_disconnect(host.clock, host.painting);
        g_object_unref(host.clock);
    }
    host.clock = nullptr;
}

void TileViews::window_remove(const std::string& window) {
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (it->second->window == window) {
            auto tile = std::move(it->second);
            it = m_tiles.erase(it);
            forget(*tile);
        } else {
            ++it;
        }
    }
    if (auto host = m_hosts.find(window); host != m_hosts.end()) {
        host_forget(host->second);
        m_hosts.erase(host);
    }
}

void TileViews::clear() {
    auto tiles = std::move(m_tiles);
    m_tiles.clear();
    for (auto& [label, tile] : tiles)
        forget(*tile);
    for (auto& [window, host] : m_hosts)
        host_forget(host);
    m_hosts.clear();
}

// The view itself goes with its container or was destroyed by the caller.
void TileViews::forget(Tile& tile) {
    if (tile.settle)
        g_source_remove(tile.settle);
    tile.settle = 0;
    g_signal_handlers_disconnect_by_data(tile.view, &tile);
    g_cancellable_cancel(tile.cancellable);
    g_object_unref(tile.cancellable);
    tile.pending->end_all();
}

TileViews::Tile* TileViews::find(const std::string& label) const {
    auto found = m_tiles.find(label);
    return found == m_tiles.end() ? nullptr : found->second.get();
}

core::Result<WebKitWebContext*> TileViews::context() {
    if (m_context)
        return m_context;
    const std::filesystem::path base = local_data_dir() / "browser";
    const std::filesystem::path data = base / "data";
    const std::filesystem::path cache = base / "cache";
    for (const auto& folder : {data, cache}) {
        if (auto made = create_private_dirs(folder); !made)
            return core::fail("the browser tiles' storage cannot be made in " + base.string() + ": " + made.error());
    }
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // Cookies are kept only where they are told to be.
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 (data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    m_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    g_signal_connect(m_context, "download-started", G_CALLBACK(on_download), nullptr);
    return m_context;
}

core::Result<void> TileViews::open(const TileViewOptions& options) {
    if (m_tiles.count(options.label))
        return core::fail("a browser view labelled " + options.label + " already exists");
    auto host = m_hosts.find(options.window);
    if (host == m_hosts.end())
        return core::fail("the window " + options.window + " cannot hold browser views");
    WebKitWebContext* context = CORVANTA_TRY(this->context());

    auto tile = std::make_unique<Tile>();
    tile->views = this;
    tile->label = options.label;
    tile->window = options.window;
    tile->overlay = host->second.overlay;
    tile->rect = options.rect;
    tile->cancellable = g_cancellable_new();
    tile->allowed = options.navigation_allowed;
    tile->on_event = options.on_event;

    // A content manager of its own with nothing in it: no script of ours, no message handler.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    tile->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(tile->view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_web_view_set_background_color(tile->view, &k_stage_colour);

    Tile* raw = tile.get();
    g_signal_connect(tile->view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
    g_signal_connect(tile->view, "create", G_CALLBACK(on_create), raw);
    g_signal_connect(tile->view, "load-changed", G_CALLBACK(on_load_changed), raw);
    g_signal_connect(tile->view, "notify::title", G_CALLBACK(on_title), raw);
    g_signal_connect(tile->view, "permission-request", G_CALLBACK(on_permission), raw);
    g_signal_connect(tile->view, "enter-fullscreen", G_CALLBACK(on_refused_request), raw);
    g_signal_connect(tile->view, "print", G_CALLBACK(on_print), raw);
    g_signal_connect(tile->view, "web-process-terminated", G_CALLBACK(on_process_terminated), raw);

    if (host->second.positioning == 0)
        host->second.positioning =
            g_signal_connect(host->second.overlay, "get-child-position", G_CALLBACK(&TileViews::on_child_position), this);
    tile->clip = tile_clip_new();
    gtk_container_add(GTK_CONTAINER(tile->clip), GTK_WIDGET(tile->view));
    gtk_widget_show(GTK_WIDGET(tile->view));
    const GdkRectangle start = pixel_rect(tile->rect, area_width(tile->overlay), area_height(tile->overlay));
    tile_clip_set_view_size(tile->clip, ViewSize{start.width, start.height});
    gtk_overlay_add_overlay(host->second.overlay, tile->clip);
    gtk_widget_set_visible(tile->clip, options.visible);
    webkit_web_view_load_uri(tile->view, k_blank.data());
    m_tiles.emplace(options.label, std::move(tile));
    return {};
}

bool TileViews::exists(const std::string& label) const { return find(label) != nullptr; }

core::Result<void> TileViews::place(const std::string& label, const LogicalRect& rect) {
    Tile* tile = find(label);
    if (!tile)
        return no_tile(label);
    tile->rect = rect;
    tile->resize = Tile::Resize::Moving;
    relayout_soon(tile->window);
    settle_later(*tile);
    return {};
}

// The page sends its placements while it draws a frame. A layout of the window's own, apart from
// the frame that shows the page's new content, costs the page its next frame; so a change waits
// for the window's next frame, which then also shows the views where that content has them, and
// asks for a frame only when none comes.
void TileViews::relayout_soon(const std::string& window) {
    auto found = m_hosts.find(window);
    if (found == m_hosts.end())
        return;
    Host& host = found->second;
    if (host.due)
        return;
    if (!host.clock) {
        host.clock = gtk_widget_get_frame_clock(GTK_WIDGET(host.overlay));
        if (host.clock) {
            g_object_ref(host.clock);
            host.painting = g_signal_connect(host.clock, "before-paint", G_CALLBACK(&TileViews::on_before_paint), this);
        }
    }
    host.due = true;
    if (!host.clock) {
        relayout(window, host);
        return;
    }
    host.unpainted = g_timeout_add(k_unpainted_ms, &TileViews::on_unpainted, this);
}

void TileViews::relayout(const std::string& window, Host& host) {
    host.due = false;
    if (host.unpainted)
        g_source_remove(host.unpainted);
    host.unpainted = 0;
    const int width = area_width(host.overlay);
    const int height = area_height(host.overlay);
    for (auto& [label, tile] : m_tiles) {
        if (tile->window != window)
            continue;
        if (tile->show) {
            gtk_widget_set_visible(tile->clip, *tile->show);
            tile->show.reset();
        }
        const GdkRectangle wanted = pixel_rect(tile->rect, width, height);
        if (tile->resize == Tile::Resize::Moving)
            tile_clip_set_view_size(tile->clip, view_size_moving(tile_clip_view_size(tile->clip),
                                                                 ViewSize{wanted.width, wanted.height}, height));
        else if (tile->resize == Tile::Resize::Exact)
            tile_clip_set_view_size(tile->clip, ViewSize{wanted.width, wanted.height});
        tile->resize = Tile::Resize::None;
    }
    gtk_widget_queue_allocate(GTK_WIDGET(host.overlay));
}

void TileViews::on_before_paint(GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<TileViews*>(data);
    for (auto& [window, host] : self->m_hosts) {
        if (host.clock == clock && host.due)
            self->relayout(window, host);
    }
}

gboolean TileViews::on_unpainted(gpointer data) {
    auto* self = static_cast<TileViews*>(data);
    const guint source = g_source_get_id(g_main_current_source());
    for (auto& [window, host] : self->m_hosts) {
        if (host.unpainted == source) {
            host.unpainted = 0;  // this very source ends by returning
            self->relayout(window, host);
            break;
        }
    }
    return G_SOURCE_REMOVE;
}

void TileViews::settle_later(Tile& tile) {
    if (tile.settle)
        g_source_remove(tile.settle);
    tile.settle = g_timeout_add(k_settle_ms, &TileViews::on_settled, &tile);
}

core::Result<void> TileViews::set_visible(const std::string& label, bool visible) {
    Tile* tile = find(label);
    if (!tile)
        return no_tile(label);
    const bool shown = tile->show.value_or(gtk_widget_get_visible(tile->clip));
    if (visible) {
        if (tile->parked) {
            tile->parked = false;
            relayout_soon(tile->window);
        }
        if (!shown) {
            tile->show = true;
            relayout_soon(tile->window);
        }
    } else if (shown && !tile->parked) {
        tile->show.reset();
        // Shown and hidden again before the window drew it: it stays hidden.
        if (!gtk_widget_get_visible(tile->clip))
            return {};
        tile->parked = true;
        relayout_soon(tile->window);
        settle_later(*tile);
    }
    return {};
}

core::Result<void> TileViews::close(const std::string& label) {
    auto found = m_tiles.find(label);
    if (found == m_tiles.end())
        return no_tile(label);
    auto tile = std::move(found->second);
    m_tiles.erase(found);
    forget(*tile);
    gtk_widget_destroy(tile->clip);
    return {};
}

core::Result<void> TileViews::load(const std::string& label, const std::string& address) {
    Tile* tile = find(label);
    if (!tile)
        return no_tile(label);
    tile->process_gone = false;
    webkit_web_view_load_uri(tile->view, address.c_str());
    return {};
}

core::Result<void> TileViews::reload(const std::string& label) {
    Tile* tile = find(label);
    if (!tile)
        return no_tile(label);
    // A view whose web process ended has no document to reload: it loads its last one afresh.
    if (tile->process_gone) {
        tile->process_gone = false;
        webkit_web_view_load_uri(tile->view, tile->last_address.empty() ? k_blank.data() : tile->last_address.c_str());
        return {};
    }
    webkit_web_view_reload(tile->view);
    return {};
}

core::Result<void> TileViews::inspect(const std::string& label) {
    Tile* tile = find(label);
    if (!tile)
        return no_tile(label);
    webkit_web_inspector_show(webkit_web_view_get_inspector(tile->view));
    return {};
}

core::Result<void> TileViews::evaluate(const std::string& label, const std::string& script, const std::string& world,
                                       TileScriptDone done) {
    Tile* tile = find(label);
    if (!tile)
        return no_tile(label);
    const std::uint64_t id = ++tile->pending->next;
    tile->pending->waiting.emplace(id, std::move(done));
    webkit_web_view_evaluate_javascript(tile->view, script.c_str(), static_cast<gssize>(script.size()),
                                        world.empty() ? nullptr : world.c_str(), nullptr, tile->cancellable,
                                        on_evaluated, new EvaluationCall{tile->pending, id});
    return {};
}

gboolean TileViews::on_settled(gpointer data) {
    auto* tile = static_cast<Tile*>(data);
    tile->settle = 0;
    if (tile->parked) {
        tile->parked = false;
        tile->show = false;
    }
    tile->resize = Tile::Resize::Exact;
    tile->views->relayout_soon(tile->window);
    return G_SOURCE_REMOVE;
}

gboolean TileViews::on_child_position(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation,
                                      gpointer data) {
    auto* self = static_cast<TileViews*>(data);
    for (const auto& [label, tile] : self->m_tiles) {
        if (tile->clip != widget)
            continue;
        *allocation = pixel_rect(tile->rect, area_width(overlay), area_height(overlay));
        if (tile->parked) {
            allocation->x = -allocation->width - k_parked_margin;
            allocation->y = -allocation->height - k_parked_margin;
        }
        return TRUE;
    }
    return FALSE;
}

}  // namespace linux_shell

}  // namespace corvanta::platform
