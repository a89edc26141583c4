// Rojo's answers read into server objects, the probe list, clients from connections, the plugin's
// preference, and the toggle's payload and replies.
#include <gtest/gtest.h>

#include "core/studio/rojo.hpp"

using namespace corvanta::core;

namespace {
namespace rojo_test {

using Ports = std::vector<std::uint16_t>;

// These tests follow a Rojo answer from raw bytes to reply objects. rojo_ports and rojo_probe_list
// settle the ports to ask, rojo_server_read turns one body into a server object, and
// rojo_clients_fill adds the pids connected to its port. The toggle tests cover reading the
// payload, looking for the connection with rojo_connected, and the replies for each outcome. Many
// results are compared as dumped text, so key order is part of what is checked. This helper
// encodes the same value as MessagePack, which lets both formats be held to one expected result.
std::string packed(const Json& value) {
    const auto bytes = Json::to_msgpack(value);
    return std::string(bytes.begin(), bytes.end());
}

// The ids mix a number, a text, a null and a fraction to show each conversion, and "extra" must
// not reach the server object.
const Json k_info = Json::parse(R"({"sessionId":"3f2a","serverVersion":"7.4.0","protocolVersion":4,
    "projectName":"Car Steal","expectedPlaceIds":[123,"456",null,1.5],"placeId":123,"gameId":null,"extra":{}})");

TEST(RojoPorts, ZerosAndRepeatsGoAndNothingLeftIsTheDefaults) {
    // The first appearance decides the position, so the second 40000 vanishes without moving the
    // others.
    EXPECT_EQ(rojo_ports({40000, 0, 34873, 40000, 5}), (Ports{40000, 34873, 5}));
    EXPECT_EQ(rojo_ports({0, 0}), (Ports{34872, 34873, 34874, 34875}));
    EXPECT_EQ(rojo_ports({}), (Ports{34872, 34873, 34874, 34875}));
}

TEST(RojoPorts, DiscoveredPortsFollowTheDefaultsUnlessAlreadyThere) {
    EXPECT_EQ(rojo_probe_list({}), (Ports{34872, 34873, 34874, 34875}));
    EXPECT_EQ(rojo_probe_list({34873}), (Ports{34872, 34873, 34874, 34875}));
    // 34873 is already among the defaults, so only 80 and 40000 are appended, in the order they
    // were found.
    EXPECT_EQ(rojo_probe_list({80, 34873, 40000}), (Ports{34872, 34873, 34874, 34875, 80, 40000}));
}

TEST(RojoIdText, TextsAsTheyAreNumbersAsJsonElseEmpty) {
    // 18446744073709551615 is above the signed 64-bit range and must come out digit for digit,
    // which a detour through a double would not keep.
    const std::pair<const char*, const char*> cases[] = {
        {R"("abc")", "abc"}, {"123", "123"},   {"-7", "-7"},       {"18446744073709551615", "18446744073709551615"},
        {"1.5", "1.5"},      {"null", ""},     {"true", ""},       {"[1]", ""},
        {"{}", ""},          {R"("")", ""},
    };
    for (const auto& [value, text] : cases) {
        const Json parsed = Json::parse(value);
        EXPECT_EQ(rojo_id_text(&parsed), text) << value;
    }
    EXPECT_EQ(rojo_id_text(nullptr), "");
}

TEST(RojoServerRead, JsonAndMessagePackGiveOneServerObject) {
    // The null id becomes an empty text and keeps its slot, so the list stays as long as the one
    // received.
    const char* expected = R"({"port":34873,"projectName":"Car Steal","sessionId":"3f2a","serverVersion":"7.4.0",)"
                           R"("protocolVersion":4,"placeId":"123","gameId":"","expectedPlaceIds":["123","456","","1.5"]})";
    const auto from_json = rojo_server_read(34873, k_info.dump(), "application/json");
    ASSERT_TRUE(from_json);
    EXPECT_EQ(from_json->dump(), expected);
    const auto from_msgpack = rojo_server_read(34873, packed(k_info), "application/msgpack");
    ASSERT_TRUE(from_msgpack);
    EXPECT_EQ(from_msgpack->dump(), expected);
    // The choice follows the content type alone.
    EXPECT_FALSE(rojo_server_read(34873, packed(k_info), "application/json"));
    // "application/x-msgpack" does not fall back to JSON, so JSON text under it fails. The match
    // is case-sensitive, so packed bytes under "MSGPACK" fail as well.
    EXPECT_FALSE(rojo_server_read(34873, k_info.dump(), "application/x-msgpack"));
    EXPECT_FALSE(rojo_server_read(34873, packed(k_info), "application/MSGPACK"));
}

TEST(RojoServerRead, OddFieldsFallBackToTheirEmptyValues) {
    // An empty content type is read as JSON. The numeric session id 7 becomes "7", while 4.0 is
    // not an integer and leaves the protocol version at 0.
    const auto server = rojo_server_read(
        1, R"({"sessionId":7,"projectName":5,"serverVersion":null,"protocolVersion":4.0,"expectedPlaceIds":"123"})", "");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->dump(), R"({"port":1,"projectName":"","sessionId":"7","serverVersion":"","protocolVersion":0,)"
                              R"("placeId":"","gameId":"","expectedPlaceIds":[]})");
    // 9223372036854775808 is one above the largest signed 64-bit value, so it becomes 0 instead of
    // wrapping. The smallest value below still fits and is kept.
    const auto big = rojo_server_read(1, R"({"sessionId":"s","protocolVersion":9223372036854775808})", "");
    EXPECT_EQ(big->at("protocolVersion"), 0);
    const auto negative = rojo_server_read(1, R"({"sessionId":"s","protocolVersion":-9223372036854775808})", "");
    EXPECT_EQ(negative->at("protocolVersion"), std::numeric_limits<std::int64_t>::min());
}

TEST(RojoServerRead, WhatIsNotAServer) {
    // A session id is what makes an answer a server: a null counts as none, and a valid object
    // followed by other text is refused whole.
    const char* const bodies[] = {
        R"({"projectName":"x"})", R"({"sessionId":null})", R"(["sessionId"])", R"("sessionId")", "{", "",
        R"({"sessionId":"a"} trailing)",
    };
    for (const char* body : bodies)
        EXPECT_FALSE(rojo_server_read(1, body, "application/json")) << body;
    EXPECT_FALSE(rojo_server_read(1, packed(Json{{"sessionId", nullptr}}), "application/msgpack"));
    // MessagePack assigns no meaning to the byte 0xc1, so the decoder must fail on it.
    EXPECT_FALSE(rojo_server_read(1, "\xc1", "application/msgpack"));
    // A MessagePack text that is not UTF-8 would make the reply unwritable.
    EXPECT_FALSE(rojo_server_read(1, "\x81\xa9sessionId\xa2\xff\xfe", "application/msgpack"));
    // This body differs from the one above only in the two bytes of the text, which shows that
    // those bytes caused the refusal.
    EXPECT_TRUE(rojo_server_read(1, "\x81\xa9sessionId\xa2ok", "application/msgpack"));
}

TEST(RojoServerRead, BodyLimitIsExactly64KiB) {
    std::string body = R"({"sessionId":"s","pad":")";
    const std::string end = "\"}";
    // The padding is the limit less the opening and the two closing characters, so the body comes
    // to exactly 65536 bytes.
    body += std::string(rojo_body_limit - body.size() - end.size(), 'x') + end;
    ASSERT_EQ(body.size(), 65536u);
    EXPECT_TRUE(rojo_server_read(1, body, ""));
    // The extra character goes inside the padding text, before the closing quote. The JSON stays
    // valid at 65537 bytes, so size is the only reason to refuse it.
    body.insert(body.size() - end.size(), "x");
    EXPECT_FALSE(rojo_server_read(1, body, ""));
}

TEST(RojoServerRead, DeepNestingIsRefusedWithoutRecursing) {
    // The bytes form a map of two entries whose "x" holds 60000 nested one-element arrays around a
    // nil. That stays under the 64 KiB limit, so the depth is what gets it refused.
    const std::string deep_pack = "\x82\xa9sessionId\xa1s\xa1x" + std::string(60000, '\x91') + "\xc0";
    EXPECT_FALSE(rojo_server_read(1, deep_pack, "application/msgpack"));
    const std::string deep_json = R"({"sessionId":"s","x":)" + std::string(60000, '[') + std::string(60000, ']') + "}";
    EXPECT_FALSE(rojo_server_read(1, deep_json, ""));
    // The same shape with 100 levels is accepted, so moderate nesting in an unused field does no
    // harm.
    const std::string shallow = "\x82\xa9sessionId\xa1s\xa1x" + std::string(100, '\x91') + "\xc0";
    EXPECT_TRUE(rojo_server_read(1, shallow, "application/msgpack"));
}

TEST(RojoContentType, OnlyVisibleAsciiSpacesAndTabsAreKept) {
    EXPECT_EQ(rojo_content_type("application/msgpack; charset=utf-8"), "application/msgpack; charset=utf-8");
    EXPECT_EQ(rojo_content_type("application/msgpack\t"), "application/msgpack\t");
    // One character outside the allowed set empties the whole value; it is not merely cut out.
    EXPECT_EQ(rojo_content_type("application/msgpack\xc3\xa9"), "");
    EXPECT_EQ(rojo_content_type("application/msgpack\x7f"), "");
    EXPECT_EQ(rojo_content_type("application/msgpack\r"), "");
}

TEST(RojoClients, EachLivePidOnceInFirstSeenOrderPerPort) {
    Json servers = Json::array({Json{{"port", 34873}}, Json{{"port", 40000}}, Json{{"port", 34872}}});
    // For port 34873 the rows bring 90, 0, 12 and 90 again: the 0 is no live process and the
    // repeat is dropped, leaving [90,12]. Port 40001 has no server, so its row is ignored.
    rojo_clients_fill(servers, {{34873, 90}, {40000, 5}, {34873, 0}, {34873, 12}, {34873, 90}, {40001, 7}});
    EXPECT_EQ(servers[0]["clients"], Json::parse("[90,12]"));
    EXPECT_EQ(servers[1]["clients"], Json::parse("[5]"));
    // A server without connections still gets an empty array, so the key is present either way.
    EXPECT_EQ(servers[2]["clients"], Json::array());
}

TEST(RojoPluginSettings, OnlyAnObjectWithTheKeyCounts) {
    // Once the key exists, only a JSON true turns the preference on; "yes" and null read as false.
    // An empty second text stands for no value at all.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"Rojo_autoReconnect":true,"other":1})", R"({"autoReconnect":true})"},
        {R"({"Rojo_autoReconnect":false})", R"({"autoReconnect":false})"},
        {R"({"Rojo_autoReconnect":"yes"})", R"({"autoReconnect":false})"},
        {R"({"Rojo_autoReconnect":null})", R"({"autoReconnect":false})"},
        {R"({"Other_autoReconnect":true})", ""},
        {R"([{"Rojo_autoReconnect":true}])", ""},
        {"not json", ""},
        {"", ""},
    };
    for (const auto& [text, value] : cases) {
        const auto read = rojo_plugin_settings_value(text);
        EXPECT_EQ(read ? read->dump() : "", value) << text;
    }
}

TEST(RojoStatusReply, KeysInOrder) {
    // The chord's blanks survive, so this reply does no trimming of its own.
    EXPECT_EQ(rojo_status_reply(Json::array(), {34872, 34873}, nullptr, " Ctrl+R ").dump(),
              R"({"servers":[],"ports":[34872,34873],"settings":null,"chord":" Ctrl+R "})");
}

TEST(RojoTogglePayload, IntegersOnlyPortInSixteenBitsWantExact) {
    struct Case {
        const char* payload;
        std::int64_t window, pid;
        std::uint16_t port;
        bool connect;
    };
    // An integer port keeps its low 16 bits: 100409 less 65536 is 34873, 65536 becomes 0 and -1
    // becomes 65535. A window above the signed 64-bit range becomes 0 instead. Numbers sent as
    // text or with a fraction point count as 0, and anything but the exact "disconnect" means
    // connect.
    const Case cases[] = {
        {R"({"hwnd":4194305,"pid":77,"port":34873,"want":"disconnect"})", 4194305, 77, 34873, false},
        {R"({"hwnd":4194305,"pid":77,"port":34873,"want":"Disconnect"})", 4194305, 77, 34873, true},
        {R"({"hwnd":4194305,"port":34873,"want":5})", 4194305, 0, 34873, true},
        {R"({"hwnd":"4194305","pid":"77","port":"34873"})", 0, 0, 0, true},
        {R"({"hwnd":1.5,"pid":2.0,"port":34873.0})", 0, 0, 0, true},
        {R"({"hwnd":-3,"pid":-1,"port":-1})", -3, -1, 65535, true},
        {R"({"hwnd":1,"port":65536})", 1, 0, 0, true},
        {R"({"hwnd":1,"port":100409})", 1, 0, 34873, true},
        {R"({"hwnd":18446744073709551615,"port":18446744073709551615})", 0, 0, 65535, true},
        {R"([1,2,3])", 0, 0, 0, true},
        {"null", 0, 0, 0, true},
    };
    for (const Case& test : cases) {
        const auto read = rojo_toggle_payload_read(Json::parse(test.payload));
        EXPECT_EQ(read.window, test.window) << test.payload;
        EXPECT_EQ(read.pid, test.pid) << test.payload;
        EXPECT_EQ(read.port, test.port) << test.payload;
        EXPECT_EQ(read.want_connected, test.connect) << test.payload;
    }
}

TEST(RojoConnected, ThatPidOnThatPortOnly) {
    // Pid 42 is present but on port 34872, so a check of the pid alone would wrongly find it on
    // 34873.
    const std::vector<RojoConnection> rows{{34873, 0}, {34872, 42}, {34873, 41}};
    EXPECT_TRUE(rojo_connected(rows, 34873, 41));
    EXPECT_FALSE(rojo_connected(rows, 34873, 42));
    // An unowned row never stands for a missing pid.
    EXPECT_FALSE(rojo_connected(rows, 34873, 0));
}

TEST(RojoToggleReplies, TextsAndKeyOrder) {
    EXPECT_EQ(rojo_toggle_reached("Ctrl+R", 34873, true).dump(),
              R"({"ok":true,"chord":"Ctrl+R","port":34873,"connected":true})");
    // "sent" is true although "ok" is false, which tells a chord that went out without effect from
    // one that failed earlier.
    EXPECT_EQ(rojo_toggle_unseen("Ctrl+R", true).dump(),
              R"({"ok":false,"sent":true,"chord":"Ctrl+R","error":"Sent Ctrl+R, but Studio has not connected. Either )"
              R"(that chord is not bound to \"Rojo: Connect/Disconnect\" in Studio, or Rojo is waiting on its )"
              R"(confirmation prompt."})");
    // The second argument is the state that was wanted, so false means the connection should have
    // ended and the text says it is still there.
    EXPECT_EQ(rojo_toggle_unseen("Ctrl+R", false).at("error"),
              "Sent Ctrl+R, but Studio is still connected. That chord may not be bound to \"Rojo: "
              "Connect/Disconnect\" in Studio.");
    EXPECT_EQ(rojo_toggle_failed(rojo_dialog_in_front).dump(),
              "{\"ok\":false,\"error\":\"Studio has a dialog in front of the place \u2014 an autosave prompt, or a "
              "settings window. A plugin shortcut does not fire while one is open.\"}");
}

}  // namespace rojo_test
}  // namespace
