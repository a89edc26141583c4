// Every bus call is asynchronous, so a player that is slow to answer holds up neither the other
// players nor the dashboard's requests.
#include "media-helper/player_watch.hpp"

#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "core/media/helper_lines.hpp"

namespace corvanta::media_helper {

namespace {

// Keeps a table of players by bus name and reports the state of the one chosen from it. A name
// found by the listing or by an owner signal passes through its owner, the check of its process
// and the reading of its properties; an entry takes part in reports and requests once it is read
// and not excluded. Lookups raise a shared count that their callbacks lower, and the first report
// waits for the listing and a count of zero. Replies carry a generation number, by which those
// meant for a former owner are dropped.
constexpr const char* k_bus_service = "org.freedesktop.DBus";
constexpr const char* k_bus_path = "/org/freedesktop/DBus";
constexpr const char* k_player_path = "/org/mpris/MediaPlayer2";
constexpr const char* k_player_interface = "org.mpris.MediaPlayer2.Player";
constexpr const char* k_properties_interface = "org.freedesktop.DBus.Properties";
// A player that does not answer a lookup in this time is left out rather than awaited.
constexpr int k_lookup_timeout_ms = 2000;
// When this runs out the request is answered with an error, whereas a failed lookup is passed over
// silently.
constexpr int k_command_timeout_ms = 5000;

// Handed to core::process_within as the way from a process to its parent. A process that has
// already ended has no stat file, which gives nothing.
std::optional<int> parent_of(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return std::nullopt;
    // Files under /proc report a size of zero, so the text is read to its end instead of by size.
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    return core::proc_stat_parent(text);
}

// A missing value and one of another type both give nothing, so the result of member_of can be
// passed in untested.
std::optional<std::string> text_of(GVariant* value) {
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        return std::string(g_variant_get_string(value, nullptr));
    return std::nullopt;
}

// Players differ in the integer type they send for lengths and positions.
std::optional<std::int64_t> integer_of(GVariant* value) {
    if (!value)
        return std::nullopt;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64))
        return g_variant_get_int64(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64))
        return static_cast<std::int64_t>(g_variant_get_uint64(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
        return g_variant_get_int32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        return g_variant_get_uint32(value);
    // The fraction is dropped: 1500.7 becomes 1500.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
        return static_cast<std::int64_t>(g_variant_get_double(value));
    return std::nullopt;
}

// xesam:artist is a list of names; a few players send one text instead.
std::optional<std::string> artists_of(GVariant* value) {
    if (!value)
        return std::nullopt;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        const gchar** names = g_variant_get_strv(value, &count);
        std::string joined;
        // The names "A" and "B" become "A, B".
        for (gsize at = 0; at < count; ++at) {
            if (at > 0)
                joined += ", ";
            joined += names[at];
        }
        // Only the array is freed, because the strings in it still belong to `value`.
        g_free(names);
        // An empty list counts as no artist, not as an artist with an empty name.
        return count > 0 ? std::optional<std::string>(joined) : std::nullopt;
    }
    return text_of(value);
}

// Gives a new reference that the caller must release, or null when the key is absent. The variant
// wrapper around an a{sv} value is already taken off, so callers can test the inner type directly.
GVariant* member_of(GVariant* dictionary, const char* key) {
    return dictionary ? g_variant_lookup_value(dictionary, key, nullptr) : nullptr;
}

// Reads a{sv} of the Player interface into `player`, keeping what the dictionary does not name.
void player_read(core::MprisPlayer& player, GVariant* properties) {
    if (GVariant* status = member_of(properties, "PlaybackStatus")) {
        // A status that is not text leaves the earlier one in place, while a position of an
        // unusable type clears the old position.
        if (auto text = text_of(status))
            player.status = *text;
        g_variant_unref(status);
    }
    if (GVariant* position = member_of(properties, "Position")) {
        player.position_us = integer_of(position);
        g_variant_unref(position);
    }
    // Metadata is taken as a whole: a title the new dictionary lacks is cleared, so nothing of the
    // previous track stays beside the new one.
    if (GVariant* metadata = member_of(properties, "Metadata")) {
        GVariant* title = member_of(metadata, "xesam:title");
        GVariant* artist = member_of(metadata, "xesam:artist");
        GVariant* album = member_of(metadata, "xesam:album");
        GVariant* length = member_of(metadata, "mpris:length");
        player.title = text_of(title);
        player.artist = artists_of(artist);
        player.album = text_of(album);
        player.length_us = integer_of(length);
        for (GVariant* value : {title, artist, album, length})
            if (value)
                g_variant_unref(value);
        g_variant_unref(metadata);
    }
}

// Takes over the error and frees it, so the caller must not use it afterwards.
std::string error_text(GError* error) {
    if (!error)
        return "the player did not answer";
    // Cuts off the prefix GDBus adds: "GDBus.Error:some.Name: Not allowed" becomes "Not allowed".
    g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    g_error_free(error);
    return text;
}

}  // namespace

// What a lookup carries to its callback, which takes it into a unique_ptr first thing so that it
// is freed on every way out. Generation 0 marks lookups made before there is an entry; entries
// count from 1.
struct PlayerWatch::Call {
    PlayerWatch* watch;
    std::string bus_name;
    std::uint64_t generation = 0;
};

// The connection is kept without a reference of its own, so it must outlive this object.
PlayerWatch::PlayerWatch(GDBusConnection* bus, int excluded_pid, std::function<void(const core::Json&)> changed)
    : m_bus(bus), m_excluded_pid(excluded_pid), m_changed(std::move(changed)) {}

// The signal callbacks hold a bare pointer to this object, so the subscriptions have to end with
// it. An id of 0 is a slot that start has not filled.
PlayerWatch::~PlayerWatch() {
    for (guint subscription : m_subscriptions)
        if (subscription != 0)
            g_dbus_connection_signal_unsubscribe(m_bus, subscription);
}

// To be called once: a second call would overwrite the subscription ids, and the destructor could
// no longer end the first ones.
void PlayerWatch::start() {
    // Subscribed before the names are listed, so that a player starting in between is not missed.
    m_subscriptions[0] = g_dbus_connection_signal_subscribe(
        m_bus, k_bus_service, k_bus_service, "NameOwnerChanged", k_bus_path, "org.mpris.MediaPlayer2",
        G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, &PlayerWatch::on_name_owner_changed, this, nullptr);
    // The sender is left open because the players' unique names are not known yet; the callback
    // compares it with the owners in the table. The interface given as first argument keeps out
    // changes to a player's other interfaces.
    m_subscriptions[1] = g_dbus_connection_signal_subscribe(
        m_bus, nullptr, k_properties_interface, "PropertiesChanged", k_player_path, k_player_interface,
        G_DBUS_SIGNAL_FLAGS_NONE, &PlayerWatch::on_properties_changed, this, nullptr);
    m_subscriptions[2] =
        g_dbus_connection_signal_subscribe(m_bus, nullptr, k_player_interface, "Seeked", k_player_path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &PlayerWatch::on_seeked, this, nullptr);
    // Each raise needs exactly one call_finished in the callback, also when the call fails, or the
    // first report would never go out.
    ++m_calls_open;
    g_dbus_connection_call(m_bus, k_bus_service, k_bus_path, k_bus_service, "ListNames", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, k_lookup_timeout_ms, nullptr,
                           &PlayerWatch::on_names_listed, new Call{this, {}, 0});
}

void PlayerWatch::on_names_listed(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    PlayerWatch& watch = *call->watch;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply) {
        GVariantIter* names = nullptr;
        const gchar* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        while (g_variant_iter_loop(names, "&s", &name)) {
            const std::string bus_name = name;
            // A name already in the table came in through its signal, owner included, while the
            // listing was under way.
            if (!bus_name.starts_with(core::mpris_name_prefix) || watch.m_players.contains(bus_name))
                continue;
            // Raised while the listing itself still counts: two players take the count from 1 to
            // 3, and call_finished below leaves 2, so the first report waits for both.
            ++watch.m_calls_open;
            g_dbus_connection_call(watch.m_bus, k_bus_service, k_bus_path, k_bus_service, "GetNameOwner",
                                   g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                   k_lookup_timeout_ms, nullptr, &PlayerWatch::on_name_owner,
                                   new Call{&watch, bus_name, 0});
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }
    // Set also when the listing failed, and before call_finished, whose report tests it. With no
    // players the count falls from 1 to 0 there and the first state goes out at once.
    watch.m_listed = true;
    watch.call_finished();
}

void PlayerWatch::on_name_owner(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    PlayerWatch& watch = *call->watch;
    // A failed lookup, as when the player quit after the listing, adds no entry but still counts
    // as finished.
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
        const gchar* owner = nullptr;
        g_variant_get(reply, "(&s)", &owner);
        // A name that changed owner meanwhile was taken in by its signal already.
        if (!watch.m_players.contains(call->bus_name))
            watch.name_appeared(call->bus_name, owner);
        // Released only after name_appeared, since `owner` points into the reply.
        g_variant_unref(reply);
    }
    watch.call_finished();
}

void PlayerWatch::on_name_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                        GVariant* parameters, gpointer self) {
    auto& watch = *static_cast<PlayerWatch*>(self);
    const gchar* name = nullptr;
    const gchar* old_owner = nullptr;
    const gchar* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    const std::string bus_name = name;
    if (!bus_name.starts_with(core::mpris_name_prefix))
        return;
    // An empty new owner means that the name has left the bus. Replies still on their way for it
    // find no entry and are dropped.
    if (*new_owner == '\0') {
        watch.m_players.erase(bus_name);
        watch.report();
        return;
    }
    watch.name_appeared(bus_name, new_owner);
}

// Enters a new player, or starts a known name afresh under its new owner.
void PlayerWatch::name_appeared(const std::string& bus_name, const std::string& owner) {
    Entry& entry = m_players[bus_name];
    // Clears the flags and the old owner's title and position, so the entry stays out of reports
    // until the new owner has been checked and read.
    entry = Entry{};
    entry.owner = owner;
    // The counter is shared by all names and never goes back, so a name that leaves and returns
    // gets a fresh number too. If the old owner had 4 and the new one gets 5, a late reply
    // carrying 4 is ignored.
    entry.generation = ++m_generations;
    entry.player.bus_name = bus_name;
    ++m_calls_open;
    // Asks about the unique name, so the answer concerns this very connection even if the player's
    // name moves on meanwhile.
    g_dbus_connection_call(m_bus, k_bus_service, k_bus_path, k_bus_service, "GetConnectionUnixProcessID",
                           g_variant_new("(s)", owner.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                           k_lookup_timeout_ms, nullptr, &PlayerWatch::on_owner_pid,
                           new Call{this, bus_name, entry.generation});
    // If the replaced entry was the one shown, the state changes now, not only when the new owner
    // has answered.
    report();
}

void PlayerWatch::on_owner_pid(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    PlayerWatch& watch = *call->watch;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    auto found = watch.m_players.find(call->bus_name);
    if (found != watch.m_players.end() && found->second.generation == call->generation) {
        Entry& entry = found->second;
        // A player whose process the bus cannot name runs outside this machine's process tree.
        if (reply) {
            guint32 pid = 0;
            g_variant_get(reply, "(u)", &pid);
            // An excluded pid of 0 switches the exclusion off.
            entry.excluded = watch.m_excluded_pid > 0 &&
                             core::process_within(static_cast<int>(pid), watch.m_excluded_pid, parent_of);
        }
        // Must come before properties_read, which turns away an unchecked entry. It is set after a
        // failed lookup as well, so that such a player is still read.
        entry.checked = true;
        // Raises the count for the next lookup before call_finished lowers it for this one, so the
        // count cannot touch zero between the two steps.
        watch.properties_read(call->bus_name);
    }
    if (reply)
        g_variant_unref(reply);
    watch.call_finished();
}

// A change signal that comes before the process check is turned away here without loss, because
// the check is followed by a full read.
void PlayerWatch::properties_read(const std::string& bus_name) {
    auto found = m_players.find(bus_name);
    if (found == m_players.end() || !found->second.checked || found->second.excluded)
        return;
    ++m_calls_open;
    g_dbus_connection_call(m_bus, found->second.owner.c_str(), k_player_path, k_properties_interface, "GetAll",
                           g_variant_new("(s)", k_player_interface), G_VARIANT_TYPE("(a{sv})"),
                           G_DBUS_CALL_FLAGS_NONE, k_lookup_timeout_ms, nullptr, &PlayerWatch::on_properties,
                           new Call{this, bus_name, found->second.generation});
}

void PlayerWatch::on_properties(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    PlayerWatch& watch = *call->watch;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    auto found = watch.m_players.find(call->bus_name);
    // A failed read keeps the values read earlier; a player that has never been read stays unknown
    // and out of the choice.
    if (reply && found != watch.m_players.end() && found->second.generation == call->generation) {
        GVariant* properties = g_variant_get_child_value(reply, 0);
        player_read(found->second.player, properties);
        g_variant_unref(properties);
        found->second.known = true;
        // Grows with each successful read over all players, so the one read last holds the highest
        // number.
        found->second.player.touched = ++watch.m_touches;
    }
    if (reply)
        g_variant_unref(reply);
    watch.call_finished();
}

void PlayerWatch::on_properties_changed(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                                        GVariant*, gpointer self) {
    auto& watch = *static_cast<PlayerWatch*>(self);
    // Read again whole: Position never comes in the signal, and invalidated members carry no value.
    std::vector<std::string> names;
    // The signal names its sender by unique name, and one connection may own several player names,
    // so all that match are read again.
    for (const auto& [bus_name, entry] : watch.m_players)
        if (sender && entry.owner == sender)
            names.push_back(bus_name);
    for (const auto& bus_name : names)
        watch.properties_read(bus_name);
}

void PlayerWatch::on_seeked(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                            GVariant* parameters, gpointer self) {
    auto& watch = *static_cast<PlayerWatch*>(self);
    // The sender decides what a signal carries, and g_variant_get needs exactly the type it is
    // told, so anything but one int64 is ignored.
    if (!sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(x)")))
        return;
    gint64 position = 0;
    g_variant_get(parameters, "(x)", &position);
    // An entry not read yet is skipped, as its position comes with its first read. A seek leaves
    // `touched` as it was.
    for (auto& [bus_name, entry] : watch.m_players)
        if (entry.owner == sender && entry.known && !entry.excluded)
            entry.player.position_us = position;
    watch.report();
}

void PlayerWatch::call_finished() {
    --m_calls_open;
    report();
}

// Can be called after any change to the table, since it sends nothing before the first look is
// complete and nothing that repeats the last state.
void PlayerWatch::report() {
    if (!m_ready) {
        if (!m_listed || m_calls_open > 0)
            return;
        // Stays set from here on, so lookups for later players no longer hold reports back.
        m_ready = true;
    }
    std::vector<core::MprisPlayer> players;
    for (const auto& [bus_name, entry] : m_players)
        if (entry.known && !entry.excluded)
            players.push_back(entry.player);
    core::Json state = core::media_state_of(core::mpris_player_choose(players));
    // An empty m_reported differs from a reported null: the first state is sent even when there is
    // no player, and a second null in a row is not.
    if (m_reported && *m_reported == state)
        return;
    m_reported = state;
    m_changed(state);
}

// Chooses among the same entries and by the same function as report, so the command goes to the
// player a report would show at this moment. `answered` runs before this returns when the command
// is unknown or nothing is playing, otherwise later from the reply's callback.
void PlayerWatch::request(const core::MediaRequest& request, std::function<void(const core::Json&)> answered) {
    auto method = core::mpris_method_of(request.name);
    if (!method) {
        answered(core::media_answer_error(request.id, core::media_unknown_command_text(request.name)));
        return;
    }
    std::vector<core::MprisPlayer> players;
    std::map<std::string, std::string> owners;
    for (const auto& [bus_name, entry] : m_players) {
        if (entry.known && !entry.excluded) {
            players.push_back(entry.player);
            owners[bus_name] = entry.owner;
        }
    }
    const core::MprisPlayer* chosen = core::mpris_player_choose(players);
    if (!chosen) {
        answered(core::media_answer_error(request.id, core::media_nothing_playing_text));
        return;
    }
    // Holds no pointer to the watch, so the reply can be answered without touching the table.
    struct Command {
        std::uint64_t id;
        std::function<void(const core::Json&)> answered;
    };
    // Not counted in m_calls_open, as a command adds nothing to the first look. What it changes in
    // the player arrives through the player's own signals.
    g_dbus_connection_call(
        m_bus, owners[chosen->bus_name].c_str(), k_player_path, k_player_interface, std::string(*method).c_str(),
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, k_command_timeout_ms, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Command> command(static_cast<Command*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                g_variant_unref(reply);
                command->answered(core::media_answer_ok(command->id));
            } else {
                command->answered(core::media_answer_error(command->id, error_text(error)));
            }
        },
        new Command{request.id, std::move(answered)});
}

}  // namespace corvanta::media_helper
