// A stand-in MPRIS player for the media helper's tests: owns org.mpris.MediaPlayer2.NAME on the
// session bus, plays the given titles in turn, and prints each Player method it is called with.
//
// usage: fake-mpris-player NAME STATUS TITLE [TITLE...]
// Prints "ready" once the name is owned, then one line per method call ("Next", "PlayPause", …).
// Ends when its standard input closes.
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The introspection data GDBus checks calls and property reads against. It has to be kept in step
// with on_call and on_get: a property added here without a branch in on_get is answered as a
// boolean, whatever type is declared.
constexpr const char* k_interfaces_xml = R"(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="Identity" type="s" access="read"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// The object path MPRIS prescribes; both interfaces are registered on it.
constexpr const char* k_path = "/org/mpris/MediaPlayer2";
constexpr const char* k_player = "org.mpris.MediaPlayer2.Player";

// The state all callbacks share, passed to them as user data. It lives in main's frame for as long
// as the loop runs. The index at must stay below titles.size(): main requires at least one title
// and on_call moves it only within the list.
struct Player {
    std::string name;
    std::string status;
    std::vector<std::string> titles;
    std::size_t at = 0;
    GDBusConnection* bus = nullptr;
    GMainLoop* loop = nullptr;
};

// Builds the dictionary afresh from the current index. The result is a floating reference, which
// the caller hands on to GLib and does not release itself.
GVariant* metadata_of(const Player& player) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // Derived from the index, so each title has a track id of its own even when two titles are the
    // same text.
    const std::string track = "/org/corvanta/track/" + std::to_string(player.at);
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track.c_str()));
    g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(player.titles[player.at].c_str()));
    // The closing null marks the end, as the length -1 below asks for.
    const gchar* artists[] = {"The Stand-ins", "Guest", nullptr};
    g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
    g_variant_builder_add(&builder, "{sv}", "xesam:album", g_variant_new_string("Fixtures"));
    // MPRIS counts in microseconds, so this is three minutes.
    g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(180'000'000));
    return g_variant_builder_end(&builder);
}

// Sends status and metadata together whether or not they changed. No destination is named, so the
// signal goes to every listener.
void changed_emit(Player& player) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(player.status.c_str()));
    g_variant_builder_add(&changed, "{sv}", "Metadata", metadata_of(player));
    // The builder is consumed by the "a{sv}" part of the format, so it needs no clearing; "@as"
    // takes the ready-made empty list of invalidated properties.
    g_dbus_connection_emit_signal(player.bus, nullptr, k_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  g_variant_new("(sa{sv}@as)", k_player, &changed, g_variant_new_strv(nullptr, 0)),
                                  nullptr);
}

// Changes the state, prints the method, emits the signal and replies last, so a caller that has
// its reply can count on the line being printed and the signal being sent ahead of it.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method, GVariant*,
             GDBusMethodInvocation* invocation, gpointer data) {
    auto& player = *static_cast<Player*>(data);
    const std::string name = method;
    // Raise and Quit belong to the other interface: they are printed and answered but alter
    // nothing.
    if (std::string(interface) == k_player) {
        // At the last title Next matches no branch and the index stays; Previous does the same at
        // the first. There is no wrap-around.
        if (name == "Next" && player.at + 1 < player.titles.size())
            ++player.at;
        else if (name == "Previous" && player.at > 0)
            --player.at;
        else if (name == "Play")
            player.status = "Playing";
        else if (name == "Pause")
            player.status = "Paused";
        else if (name == "Stop")
            player.status = "Stopped";
        else if (name == "PlayPause")
            player.status = player.status == "Playing" ? "Paused" : "Playing";
    }
    std::printf("%s\n", method);
    std::fflush(stdout);
    changed_emit(player);
    // Null stands for an empty reply, which fits because no declared method returns anything.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Serves both interfaces by property name alone, which works because no name occurs in both.
GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                 gpointer data) {
    auto& player = *static_cast<Player*>(data);
    const std::string name = property;
    if (name == "Identity")
        return g_variant_new_string(player.name.c_str());
    if (name == "PlaybackStatus")
        return g_variant_new_string(player.status.c_str());
    if (name == "Metadata")
        return metadata_of(player);
    // A fixed 1.5 seconds in microseconds; it does not advance while playing.
    if (name == "Position")
        return g_variant_new_int64(1'500'000);
    // What remains are the booleans: each Can property is true, HasTrackList is false.
    return g_variant_new_boolean(name.starts_with("Can"));
}

// GDBus calls this once connected but before it asks for the name, so the objects are already
// there when a client sees the name appear. The connection is stored for changed_emit.
void on_bus(GDBusConnection* bus, const gchar*, gpointer data) {
    auto& player = *static_cast<Player*>(data);
    player.bus = bus;
    static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(k_interfaces_xml, nullptr);
    for (GDBusInterfaceInfo** interface = node->interfaces; *interface; ++interface)
        g_dbus_connection_register_object(bus, k_path, *interface, &vtable, &player, nullptr, nullptr);
    // Registration takes its own reference to each interface description, so the parsed node can
    // be released here.
    g_dbus_node_info_unref(node);
}

// Runs once the name is owned, the point from which a test can address the player by it.
void on_name(GDBusConnection*, const gchar*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
}

// Also called when there is no session bus connection or the name is taken. Leaving the loop ends
// the process instead of letting a test wait for a "ready" that will not come.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
    std::fprintf(stderr, "fake-mpris-player: %s could not be owned\n", name);
    g_main_loop_quit(static_cast<Player*>(data)->loop);
}

// Throws away input one byte at a time; while bytes remain, the loop calls it again. End of input
// or a read error stops the player, so it ends with the process that holds the other end.
gboolean on_input(gint fd, GIOCondition, gpointer data) {
    char byte;
    if (::read(fd, &byte, 1) > 0)
        return G_SOURCE_CONTINUE;
    g_main_loop_quit(static_cast<Player*>(data)->loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    // Three arguments are the least, which guarantees the one title metadata_of indexes.
    if (argc < 4) {
        std::fprintf(stderr, "usage: fake-mpris-player NAME STATUS TITLE [TITLE...]\n");
        return 2;
    }
    Player player;
    player.name = argv[1];
    player.status = argv[2];
    player.titles.assign(argv + 3, argv + argc);
    player.loop = g_main_loop_new(nullptr, FALSE);
    const std::string bus_name = "org.mpris.MediaPlayer2." + player.name;
    // DO_NOT_QUEUE makes a taken name fail at once through on_name_lost; otherwise the request
    // would wait for the present owner to leave.
    g_bus_own_name(G_BUS_TYPE_SESSION, bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus, on_name,
                   on_name_lost, &player, nullptr);
    // Watches for hang-up and error too, since a closed pipe may signal those without any readable
    // data.
    g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &player);
    g_main_loop_run(player.loop);
    return 0;
}
