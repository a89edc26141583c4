// Tile views on GTK 3 and WebKitGTK: web views laid over a window's page through a GtkOverlay,
// sharing one web context that knows none of the application's schemes and no page API.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "platform/shell/shell.hpp"

namespace corvanta::platform::linux_shell {

class TileViews {
public:
    TileViews();
    TileViews(const TileViews&) = delete;
    TileViews& operator=(const TileViews&) = delete;
    ~TileViews();

    // A window whose page the views may cover; its overlay holds the page's view as main child.
    void window_add(const std::string& window, GtkOverlay* overlay);
    // The window is being destroyed and its views with it: they are forgotten, their pending
    // evaluations end with Gone.
    void window_remove(const std::string& window);
    void clear();

    core::Result<void> open(const TileViewOptions& options);
    bool exists(const std::string& label) const;
    core::Result<void> place(const std::string& label, const LogicalRect& rect);
    core::Result<void> set_visible(const std::string& label, bool visible);
    core::Result<void> close(const std::string& label);
    core::Result<void> load(const std::string& label, const std::string& address);
    core::Result<void> reload(const std::string& label);
    core::Result<void> inspect(const std::string& label);
    core::Result<void> evaluate(const std::string& label, const std::string& script, const std::string& world,
                                TileScriptDone done);

    struct Tile;

private:
    struct Host {
        GtkOverlay* overlay = nullptr;
        gulong positioning = 0;  // the position handler, connected with the first view
        GdkFrameClock* clock = nullptr;  // owned reference, taken with the first change
        gulong painting = 0;
        guint unpainted = 0;  // the timer that lays the window out when no frame comes
        bool due = false;     // a change waits for the next frame
    };

    Tile* find(const std::string& label) const;
    core::Result<WebKitWebContext*> context();
    void forget(Tile& tile);
    void host_forget(Host& host);
    void relayout_soon(const std::string& window);
    void relayout(const std::string& window, Host& host);
    static void settle_later(Tile& tile);

    static gboolean on_settled(gpointer data);
    static void on_before_paint(GdkFrameClock* clock, gpointer data);
    static gboolean on_unpainted(gpointer data);
    static gboolean on_child_position(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation,
                                      gpointer data);

    std::map<std::string, Host> m_hosts;
    std::map<std::string, std::unique_ptr<Tile>> m_tiles;
    WebKitWebContext* m_context = nullptr;
};

}  // namespace corvanta::platform::linux_shell
