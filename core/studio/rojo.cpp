// Rojo's answers read into the dashboard's server objects, and the toggle's payload and replies.
#include "core/studio/rojo.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/json_depth.hpp"
#include "core/base/json_number.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Checks a MessagePack body before it is decoded: the decoder recurses once per level and keeps
// texts as raw bytes, so deep nesting and texts that are not UTF-8 are refused here.
class MsgpackScreen : public nlohmann::json_sax<Json> {
public:
    // A callback that returns false stops the parse, and `sax_parse` then returns false too.
    // Scalars other than texts need no check.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t& text) override { return utf8_valid(text); }
    bool binary(binary_t&) override { return true; }
    // Counts before comparing, so a container exactly at the limit passes and the next one inside
    // it is refused. Arrays share the same counter.
    bool start_object(std::size_t) override { return ++m_depth <= json_depth_limit; }
    bool key(string_t& text) override { return utf8_valid(text); }
    // The comma expression lowers the depth and then returns true. Without it, containers side by
    // side would add up as if they were nested.
    bool end_object() override { return --m_depth, true; }
    bool start_array(std::size_t) override { return ++m_depth <= json_depth_limit; }
    bool end_array() override { return --m_depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::size_t m_depth = 0;
};

std::optional<Json> body_decode(std::string_view body, std::string_view content_type) {
    Json value;
    // Looks for a part of the text, so both "application/msgpack" and "application/x-msgpack"
    // choose this branch; an empty type falls through to JSON.
    if (content_type.find("msgpack") != std::string_view::npos) {
        MsgpackScreen screen;
        if (!Json::sax_parse(body.begin(), body.end(), &screen, nlohmann::detail::input_format_t::msgpack))
            return std::nullopt;
        // The arguments ask for the whole body to be consumed and for a discarded value instead of
        // an exception, so bytes left over after the first value make the decode fail.
        value = Json::from_msgpack(body.begin(), body.end(), true, false);
    } else {
        // Measured on the raw text, so a body nested too deeply is refused before a value is built
        // from it.
        if (json_depth(body) > json_depth_limit)
            return std::nullopt;
        value = Json::parse(body.begin(), body.end(), nullptr, false);
    }
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// A member that is present but null gives a pointer to that null, and only a missing one gives
// `nullptr`. The pointer leads into `object`, which must outlive it.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string text_or_empty(const Json* value) {
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

std::vector<std::uint16_t> rojo_ports(const std::vector<std::uint16_t>& ports) {
    std::vector<std::uint16_t> kept;
    // The first occurrence fixes a port's position: 5, 0, 5, 7 becomes 5, 7.
    for (std::uint16_t port : ports)
        if (port != 0 && std::find(kept.begin(), kept.end(), port) == kept.end())
            kept.push_back(port);
    if (kept.empty())
        kept.assign(rojo_default_ports.begin(), rojo_default_ports.end());
    return kept;
}

std::vector<std::uint16_t> rojo_probe_list(const std::vector<std::uint16_t>& discovered) {
    std::vector<std::uint16_t> list(rojo_default_ports.begin(), rojo_default_ports.end());
    for (std::uint16_t port : discovered)
        if (std::find(list.begin(), list.end(), port) == list.end())
            list.push_back(port);
    // The defaults are already in the list, so this pass only removes a discovered 0. From 0,
    // 34873 and 40000 the result is the four defaults and then 40000.
    return rojo_ports(list);
}

std::string rojo_id_text(const Json* value) {
    if (value == nullptr)
        return {};
    if (value->is_string())
        return value->get<std::string>();
    // Integers are printed without passing through a double, so long ids keep every digit.
    // Unsigned numbers count as integers here too.
    if (value->is_number_integer())
        return value->dump();
    // A number that is not finite has no JSON text.
    if (value->is_number_float() && std::isfinite(value->get<double>()))
        return value->dump();
    return {};
}

// One unfit byte discards the whole value rather than being cut out. `rojo_server_read` then finds
// no "msgpack" in it and reads the body as JSON.
std::string rojo_content_type(std::string_view header) {
    for (char c : header) {
        const auto byte = static_cast<unsigned char>(c);
        if (!(byte == '\t' || (byte >= 0x20 && byte < 0x7F)))
            return {};
    }
    return std::string(header);
}

std::optional<Json> rojo_server_read(std::uint16_t port, std::string_view body, std::string_view content_type) {
    if (body.size() > rojo_body_limit)
        return std::nullopt;
    // Keeps the decoded value alive for the whole function, since the pointers from `member` lead
    // into it.
    const auto decoded = body_decode(body, content_type);
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    const Json& info = *decoded;
    // Only presence is tested. A session id of an odd type, such as an object, still counts as a
    // server and is reported as "".
    const Json* session = member(info, "sessionId");
    if (session == nullptr || session->is_null())
        return std::nullopt;

    Json expected = Json::array();
    // An id that cannot be read stays in the list as "", so the positions match those of the
    // answer.
    if (const Json* ids = member(info, "expectedPlaceIds"); ids != nullptr && ids->is_array())
        for (const Json& id : *ids)
            expected.push_back(rojo_id_text(&id));
    const Json* protocol = member(info, "protocolVersion");
    // The port comes from the caller, not from the body; the remaining members fall back to "" or
    // 0 when missing or of the wrong type.
    return Json{{"port", port},
                {"projectName", text_or_empty(member(info, "projectName"))},
                {"sessionId", rojo_id_text(session)},
                {"serverVersion", text_or_empty(member(info, "serverVersion"))},
                {"protocolVersion", protocol != nullptr ? json_int64(*protocol).value_or(0) : 0},
                {"placeId", rojo_id_text(member(info, "placeId"))},
                {"gameId", rojo_id_text(member(info, "gameId"))},
                {"expectedPlaceIds", std::move(expected)}};
}

void rojo_clients_fill(Json& servers, const std::vector<RojoConnection>& connections) {
    for (Json& server : servers) {
        // Each element must already hold a numeric "port", as the objects from `rojo_server_read`
        // do; `at` throws when it is absent.
        const auto port = server.at("port").get<std::uint16_t>();
        Json clients = Json::array();
        // Starts afresh for each server, so a process connected to two ports is listed under both,
        // but once under each however many connections it holds.
        std::vector<std::uint32_t> seen;
        for (const RojoConnection& connection : connections) {
            if (connection.port != port || connection.pid < 1)
                continue;
            if (std::find(seen.begin(), seen.end(), connection.pid) != seen.end())
                continue;
            seen.push_back(connection.pid);
            clients.push_back(connection.pid);
        }
        // Set even when no process matched, so "clients" is an array for every server.
        server["clients"] = std::move(clients);
    }
}

std::optional<Json> rojo_plugin_settings_value(std::string_view text) {
    if (json_depth(text) > json_depth_limit)
        return std::nullopt;
    const Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    const Json* preference = member(value, "Rojo_autoReconnect");
    if (preference == nullptr)
        return std::nullopt;
    // The type is tested first because `get<bool>` throws on anything but a boolean.
    return Json{{"autoReconnect", preference->is_boolean() && preference->get<bool>()}};
}

Json rojo_status_reply(Json servers, const std::vector<std::uint16_t>& ports, Json settings, std::string chord) {
    return Json{{"servers", std::move(servers)},
                {"ports", ports},
                {"settings", std::move(settings)},
                {"chord", std::move(chord)}};
}

// Members that are missing or unreadable keep their defaults, so a payload that is no object reads
// as no window, no port and a wish to connect. By the 16-bit rule, port 65616 reads as 80, -1 as
// 65535, and 65536 as 0, which means none.
RojoTogglePayload rojo_toggle_payload_read(const Json& payload) {
    RojoTogglePayload read;
    if (!payload.is_object())
        return read;
    if (const Json* window = member(payload, "hwnd"))
        read.window = json_int64(*window).value_or(0);
    if (const Json* pid = member(payload, "pid"))
        read.pid = json_int64(*pid).value_or(0);
    // Only the low 16 bits of an integer name the port, as a cast to a 16-bit port does.
    if (const Json* port = member(payload, "port"); port != nullptr && port->is_number_integer())
        read.port = static_cast<std::uint16_t>(port->is_number_unsigned() ? port->get<std::uint64_t>()
                                                                          : static_cast<std::uint64_t>(port->get<std::int64_t>()));
    // Only the exact text "disconnect" asks for disconnection; any other value, null included,
    // means connect.
    if (const Json* want = member(payload, "want"))
        read.want_connected = !(want->is_string() && want->get<std::string>() == "disconnect");
    return read;
}

bool rojo_connected(const std::vector<RojoConnection>& connections, std::uint16_t port, std::int64_t pid) {
    // Rows nobody owns (a closed socket waiting out its time) would otherwise match a missing pid.
    if (pid < 1)
        return false;
    // The connection's pid is widened rather than `pid` narrowed, so a number beyond 32 bits
    // matches nothing instead of some other process.
    return std::any_of(connections.begin(), connections.end(), [&](const RojoConnection& connection) {
        return connection.port == port && static_cast<std::int64_t>(connection.pid) == pid;
    });
}

// Carries no "sent" member, which sets it apart from `rojo_toggle_unseen`, where the chord was
// typed but without the wanted effect.
Json rojo_toggle_failed(std::string_view text) { return Json{{"ok", false}, {"error", text}}; }

Json rojo_toggle_unseen(std::string_view chord, bool want_connected) {
    const std::string sent = "Sent " + std::string(chord);
    const std::string text =
        want_connected ? sent + ", but Studio has not connected. Either that chord is not bound to \"Rojo: "
                                "Connect/Disconnect\" in Studio, or Rojo is waiting on its confirmation prompt."
                       : sent + ", but Studio is still connected. That chord may not be bound to \"Rojo: "
                                "Connect/Disconnect\" in Studio.";
    return Json{{"ok", false}, {"sent", true}, {"chord", chord}, {"error", text}};
}

Json rojo_toggle_reached(std::string_view chord, std::uint16_t port, bool connected) {
    return Json{{"ok", true}, {"chord", chord}, {"port", port}, {"connected", connected}};
}

}  // namespace corvanta::core
