// The MPRIS players on the session bus as the media helper sees them: found at start, followed
// through their name changes and property changes, and driven by the dashboard's requests.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/base/json.hpp"
#include "core/media/player_state.hpp"

namespace corvanta::media_helper {

class PlayerWatch {
public:
    // `changed` receives the state line of the chosen player (null when none) each time it may
    // have changed, from the first complete look at the bus on.
    PlayerWatch(GDBusConnection* bus, int excluded_pid, std::function<void(const core::Json&)> changed);
    ~PlayerWatch();
    PlayerWatch(const PlayerWatch&) = delete;
    PlayerWatch& operator=(const PlayerWatch&) = delete;

    void start();

    // Calls the request's Player method on the chosen player; `answered` gets the answer line.
    void request(const core::MediaRequest& request, std::function<void(const core::Json&)> answered);

private:
    struct Entry {
        std::string owner;           // the unique name that owns the player's name
        std::uint64_t generation = 0;  // a new owner makes the replies for the old one stale
        bool checked = false;        // its process has been looked at
        bool excluded = false;
        bool known = false;          // its properties have been read
        core::MprisPlayer player;
    };
    struct Call;

    static void on_name_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                      GVariant* parameters, gpointer self);
    static void on_properties_changed(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                                      GVariant*, gpointer self);
    static void on_seeked(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                          GVariant* parameters, gpointer self);
    static void on_names_listed(GObject* source, GAsyncResult* result, gpointer call);
    static void on_name_owner(GObject* source, GAsyncResult* result, gpointer call);
    static void on_owner_pid(GObject* source, GAsyncResult* result, gpointer call);
    static void on_properties(GObject* source, GAsyncResult* result, gpointer call);

    void name_appeared(const std::string& bus_name, const std::string& owner);
    void properties_read(const std::string& bus_name);
    void call_finished();
    void report();

    GDBusConnection* m_bus;
    int m_excluded_pid;
    std::function<void(const core::Json&)> m_changed;
    std::map<std::string, Entry> m_players;  // by bus name
    std::uint64_t m_generations = 0;
    std::uint64_t m_touches = 0;
    int m_calls_open = 0;  // lookups still out during the first look
    bool m_listed = false;
    bool m_ready = false;  // the first complete look is done
    std::optional<core::Json> m_reported;
    guint m_subscriptions[3] = {0, 0, 0};
};

}  // namespace corvanta::media_helper
