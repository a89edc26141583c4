// The pure rules of the hook endpoint: the event table, when `since` moves, note clipping, the
// header rules, the port order and the port file.
#include <gtest/gtest.h>

#include "core/hooks/hook_report.hpp"

using namespace corvanta;
using core::HookEvent;
using core::HookReport;
using core::HookStatus;
using core::Json;

namespace {
namespace hook_report_test {

// Puts literal inputs through the core hook functions and compares the results with exact values;
// times, header values and port file text are plain arguments, so no test here needs a server, a
// clock or a file. The helper below folds the outcome of hook_event_read into one string, which
// lets a table row state a whole result. Most tables have independent rows, but the status test
// carries one HookStatus from step to step, so its row order matters. Raw tile headers go through
// hook_header_ascii before hook_tile_id, and written port file text is read back in.
std::string event_text(const Json& body) {
    const HookEvent event = core::hook_event_read(body);
    // Ignored and Removal return before the report is touched, so their rows claim nothing about
    // what the report holds.
    if (event.kind == HookEvent::Kind::Ignored)
        return "ignored";
    if (event.kind == HookEvent::Kind::Removal)
        return "removal";
    // An absent text shows as "-" and an empty one as nothing, so "done|-|-" would not match a
    // note that came back as "".
    const auto show = [](const std::optional<std::string>& text) { return text ? *text : "-"; };
    return event.report.state + "|" + show(event.report.detail) + "|" + show(event.report.note);
}

TEST(HookEventTable, EachRowAndWhatIsIgnored) {
    // The StopFailure rows fix which member names the detail: an empty or non-string reason is
    // passed over, stop_reason wins over error, and "error" is the last resort. The detail is cut
    // at 40 characters without an ellipsis: 38 x's, é and ü fit, ö is dropped.
    const struct {
        // Held as Json so that rows can carry wrong types. A number where text belongs counts as
        // absent (42 gives no note), while a body that is an array or a bare string is ignored as
        // a whole.
        Json body;
        // Written as state|detail|note, or the single word "ignored" or "removal".
        std::string expected;
    } cases[] = {
        {{{"hook_event_name", "SessionStart"}, {"message", "hi"}}, "idle|-|-"},
        {{{"hook_event_name", "UserPromptSubmit"}, {"prompt", "go"}}, "working|-|-"},
        {{{"hook_event_name", "Stop"}, {"last_assistant_message", "  All\n done\t "}}, "done|-|All done"},
        {{{"hook_event_name", "Stop"}, {"last_assistant_message", " \n\u3000 "}}, "done|-|-"},
        {{{"hook_event_name", "Stop"}}, "done|-|-"},
        {{{"hook_event_name", "Stop"}, {"last_assistant_message", 42}}, "done|-|-"},
        {{{"hook_event_name", "StopFailure"}, {"reason", ""}, {"failure_reason", "rate_limit"}, {"message", "slow"}},
         "awaiting|rate_limit|slow"},
        {{{"hook_event_name", "StopFailure"}, {"reason", 7}, {"stop_reason", "max_tokens"}}, "awaiting|max_tokens|-"},
        {{{"hook_event_name", "StopFailure"}}, "awaiting|error|-"},
        {{{"hook_event_name", "StopFailure"}, {"error", "rate_limit"}, {"error_details", "429"}}, "awaiting|rate_limit|-"},
        {{{"hook_event_name", "StopFailure"}, {"stop_reason", "max_tokens"}, {"error", "rate_limit"}}, "awaiting|max_tokens|-"},
        {{{"hook_event_name", "StopFailure"}, {"reason", std::string(38, 'x') + "éüö"}},
         "awaiting|" + std::string(38, 'x') + "éü|-"},
        {{{"hook_event_name", "Notification"}, {"notification_type", "permission_prompt"}, {"message", "May I?"}},
         "awaiting|permission|May I?"},
        {{{"hook_event_name", "Notification"}, {"notification_type", "idle_prompt"}}, "awaiting|idle|-"},
        {{{"hook_event_name", "Notification"}, {"notification_type", "auth_success"}}, "ignored"},
        {{{"hook_event_name", "Notification"}, {"notification_type", 1}}, "ignored"},
        {{{"hook_event_name", "Notification"}, {"message", "x"}}, "ignored"},
        {{{"hook_event_name", "PermissionRequest"}, {"tool_name", "Bash"}}, "awaiting|permission|Bash wants permission"},
        {{{"hook_event_name", "PermissionRequest"}, {"tool_name", ""}}, "awaiting|permission|-"},
        {{{"hook_event_name", "PermissionRequest"}, {"tool_name", 3}}, "awaiting|permission|-"},
        {{{"hook_event_name", "SessionEnd"}}, "removal"},
        {{{"hook_event_name", "sessionstart"}}, "ignored"},
        {{{"hook_event_name", "PreToolUse"}}, "ignored"},
        {{{"hook_event_name", nullptr}}, "ignored"},
        {{{"event", "Stop"}}, "ignored"},
        {Json::array({"Stop"}), "ignored"},
        {Json("Stop"), "ignored"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(event_text(row.body), row.expected) << row.body.dump();
}

TEST(HookStatusNext, SinceMovesOnlyWithStateOrDetail) {
    const HookReport working{"working", std::nullopt, std::nullopt};
    // This report and the next share state and detail and differ only in the note, so going from
    // one to the other must leave `since` alone.
    const HookReport permission{"awaiting", "permission", "May I?"};
    const HookReport asked{"awaiting", "permission", "Bash wants permission"};
    // Here "idle" is a detail of the state "awaiting", not the state "idle" that the first status
    // below starts with.
    const HookReport idle{"awaiting", "idle", std::nullopt};

    // With no earlier status there is nothing to compare, so both times start at the given now.
    HookStatus first = core::hook_status_next(std::nullopt, {"idle", std::nullopt, "n"}, 1000);
    EXPECT_EQ(first.since, 1000u);
    EXPECT_EQ(first.at, 1000u);

    const struct {
        HookReport report;
        std::uint64_t now;
        std::uint64_t since;
    } steps[] = {
        {working, 11000, 11000},     // state changed
        {working, 12000, 11000},     // same again: only `at` moves
        {permission, 13000, 13000},  // detail from none to a string
        {asked, 14000, 13000},       // only the note differs
        {idle, 15000, 15000},        // detail differs
    };
    // Each step builds on the status the step before left, so moving or inserting a row changes
    // the `since` expected of the rows after it.
    HookStatus status = first;
    for (const auto& step : steps) {
        status = core::hook_status_next(status, step.report, step.now);
        EXPECT_EQ(status.state, step.report.state);
        EXPECT_EQ(status.detail, step.report.detail);
        EXPECT_EQ(status.note, step.report.note);  // a report without a note clears the old one
        // Over the five steps `since` runs 11000, 11000, 13000, 13000, 15000; the time of the step
        // is printed because it is different in each row.
        EXPECT_EQ(status.since, step.since) << step.now;
        EXPECT_EQ(status.at, step.now);
    }
}

TEST(HookTextClip, WordsJoinedAndCutByCharacters) {
    std::string long_words;
    for (int i = 0; i < 50; ++i)
        long_words += "wörd\u2028\r\n ";  // 400 characters over many lines
    // The limit is 160 characters with the ellipsis counted in: 160 a's pass unchanged, while 161
    // become 159 and the ellipsis.
    std::string exact(160, 'a');
    std::string cut = std::string(159, 'a') + "\u2026";
    // Ends up as 10 emoji and 190 x's: 200 characters but 230 bytes, so a limit counted in bytes
    // would cut at another place.
    std::string wide;
    for (int i = 0; i < 10; ++i)
        wide += "\xF0\x9F\x98\x80";  // four-byte characters count once
    wide += std::string(190, 'x');

    // Text that is empty or only white space gives no value rather than "". The no-break space and
    // U+2003 count as white space, and trailing spaces go before the length is measured, so 160
    // a's and three spaces need no cut.
    const struct {
        std::optional<Json> value;
        std::optional<std::string> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json(12), std::nullopt},
        {Json::array({"a"}), std::nullopt},
        {Json(""), std::nullopt},
        {Json("\t\u00a0\u2003\n"), std::nullopt},
        {Json("  one\u00a0two\u2003\u2003three\n"), "one two three"},
        {Json(exact), exact},
        {Json(exact + "a"), cut},
        {Json(exact + "   "), exact},
    };
    for (const auto& row : cases) {
        // A null pointer stands for a value that is not there at all, which is a different input
        // from the JSON null in the second row.
        const Json* value = row.value ? &*row.value : nullptr;
        EXPECT_EQ(core::hook_text_clip(value), row.expected) << (row.value ? row.value->dump() : "none");
    }

    // Joined with single spaces, the 50 words make 50 * 4 + 49 = 249 characters, which is still
    // over the limit.
    const Json long_value(long_words);
    const auto note = core::hook_text_clip(&long_value);
    // Stops the test here when there is no note, since the lines below dereference it.
    ASSERT_TRUE(note);
    EXPECT_EQ(note->find('\n'), std::string::npos);
    EXPECT_TRUE(note->starts_with("wörd wörd "));
    EXPECT_TRUE(note->ends_with("\u2026"));
    // 159 characters and the ellipsis: 32 words of four characters and 31 single spaces.
    std::string words;
    for (int i = 0; i < 32; ++i)
        words += (i ? " " : "") + std::string("wörd");
    EXPECT_EQ(*note, words + "\u2026");

    const Json wide_value(wide);
    const auto clipped = core::hook_text_clip(&wide_value);
    ASSERT_TRUE(clipped);
    // The kept 159 characters are 10 emoji of four bytes and 149 x's, so the prefix is 189 bytes
    // long and no emoji is split.
    EXPECT_EQ(*clipped, std::string(wide, 0, 10 * 4 + 149) + "\u2026");
}

TEST(HookStatusJson, MembersInOrderWithNulls) {
    // The dumped text is compared, so member order counts, and an absent detail or note must
    // appear as null instead of being left out.
    EXPECT_EQ(core::hook_status_json(HookStatus{"awaiting", "permission", std::nullopt, 5, 9}).dump(),
              R"({"state":"awaiting","detail":"permission","note":null,"since":5,"at":9})");
    EXPECT_EQ(core::hook_status_json(HookStatus{"done", std::nullopt, "ok", 1, 2}).dump(),
              R"({"state":"done","detail":null,"note":"ok","since":1,"at":2})");
}

TEST(HookHeaders, TileIdsHostsAndVisibleAscii) {
    // Spaces and tabs around the id are trimmed, but a space inside it, a capital T, a sign or a
    // trailing letter refuses it. The full-width digit is not ASCII, so that header is already ""
    // when the id is read.
    const struct {
        std::string header;
        std::optional<std::string> tile;
    } tiles[] = {
        {"t12", "t12"}, {" t12 ", "t12"}, {"\tt7\t", "t7"}, {"t0", "t0"},
        {"t", std::nullopt}, {"T12", std::nullopt}, {"t12a", std::nullopt}, {"12", std::nullopt},
        {"t-1", std::nullopt}, {"t 12", std::nullopt}, {"", std::nullopt}, {"t１", std::nullopt},
    };
    for (const auto& row : tiles)
        EXPECT_EQ(core::hook_tile_id(core::hook_header_ascii(row.header)), row.tile) << row.header;

    EXPECT_EQ(core::hook_header_ascii(std::nullopt), "");
    EXPECT_EQ(core::hook_header_ascii("abc\tdef ~"), "abc\tdef ~");
    // One character outside the allowed set empties the whole value; the bad byte is not just
    // dropped. Tab, space and "~" pass in the line above, and 0x7F is the first value past "~".
    EXPECT_EQ(core::hook_header_ascii("abc\x7f"), "");
    EXPECT_EQ(core::hook_header_ascii("t1\xc3\xa9"), "");
    // The length is given because a view made from the bare literal would end at the NUL and hold
    // a valid "t1".
    EXPECT_EQ(core::hook_header_ascii(std::string_view("t1\0", 3)), "");

    // The name matches without regard to case and the port may be left out, but a port that is
    // given must be spelled exactly as expected: "04000" is refused. So are an absent header, a
    // trailing dot and the IPv6 loopback address.
    const struct {
        std::optional<std::string_view> host;
        bool allowed;
    } hosts[] = {
        {"127.0.0.1:4000", true}, {"localhost:4000", true}, {"LocalHost:4000", true},
        {"127.0.0.1", true},      {"localhost", true},      {std::nullopt, false},
        {"", false},              {"127.0.0.1:4001", false}, {"127.0.0.1:04000", false},
        {"evil.example:4000", false}, {"localhost.:4000", false}, {"[::1]:4000", false},
    };
    for (const auto& row : hosts)
        EXPECT_EQ(core::hook_host_allowed(row.host, 4000), row.allowed) << row.host.value_or("none");
}

TEST(HookPorts, SavedPortChangesPlacesWithTheFirst) {
    const std::vector<std::uint16_t> ports(core::HOOK_PORTS.begin(), core::HOOK_PORTS.end());
    using Order = std::vector<std::uint16_t>;
    // The saved port and the first one swap places and the others stay put: 34997 gives 34997,
    // 34996, 34995, not 34997, 34995, 34996. A saved port outside the list, such as 8080 or 34994,
    // changes nothing.
    const struct {
        std::optional<std::uint16_t> saved;
        Order order;
    } cases[] = {
        {std::nullopt, {34995, 34996, 34997, 34998, 34999}},
        {34997, {34997, 34996, 34995, 34998, 34999}},
        {34999, {34999, 34996, 34997, 34998, 34995}},
        {34995, {34995, 34996, 34997, 34998, 34999}},
        {8080, {34995, 34996, 34997, 34998, 34999}},
        {34994, {34995, 34996, 34997, 34998, 34999}},
    };
    for (const auto& row : cases)
        EXPECT_EQ(core::hook_port_order(ports, row.saved), row.order) << row.saved.value_or(0);
}

TEST(HookPortFile, TokenAndPortRules) {
    // Well over the shortest accepted length, which the rows below place at 32: 31 b's are
    // refused, and the same 31 after a space are accepted with the space kept.
    const std::string token(48, 'a');
    const std::string t = "\"" + token + "\"";
    const struct {
        std::string text;
        std::optional<std::string> token;
        // A port must be an unquoted JSON integer above zero, and its low 16 bits are what is
        // returned: 100531 - 65536 = 34995, while 65536 leaves 0 and so no port. 34997.0, -1 and
        // "34997" give none.
        std::optional<std::uint16_t> port;
    } cases[] = {
        {R"({"token":)" + t + R"(,"port":34997})", token, 34997},
        {R"({"token":)" + t + R"(,"port":100531})", token, 34995},
        {R"({"token":)" + t + R"(,"port":65536})", token, std::nullopt},
        {R"({"token":)" + t + R"(,"port":0})", token, std::nullopt},
        {R"({"token":)" + t + R"(,"port":18446744073709551615})", token, 65535},
        {R"({"token":)" + t + R"(,"port":34997.0})", token, std::nullopt},
        {R"({"token":)" + t + R"(,"port":-1})", token, std::nullopt},
        {R"({"token":)" + t + R"(,"port":"34997"})", token, std::nullopt},
        {R"({"token":)" + t + R"(,"port":null})", token, std::nullopt},
        {R"({"token":)" + t + "}", token, std::nullopt},
        {R"({"port":34997,"token":" )" + std::string(31, 'b') + R"("})", " " + std::string(31, 'b'), 34997},
        {R"({"token":")" + std::string(31, 'b') + R"(","port":34997})", std::nullopt, std::nullopt},
        {R"({"token":32,"port":34997})", std::nullopt, std::nullopt},
        {R"([")" + token + R"("])", std::nullopt, std::nullopt},
        {"{\"token\":" + t + ",", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {std::string(100000, '[') + std::string(100000, ']'), std::nullopt, std::nullopt},
    };
    for (const auto& row : cases) {
        const auto read = core::hook_port_file_read(row.text);
        // A refused file has neither token nor port, even where its text names 34997. The text is
        // cut to 80 characters so that the row of 200000 brackets cannot flood a failure message.
        EXPECT_EQ(read ? std::optional(read->token) : std::nullopt, row.token) << row.text.substr(0, 80);
        // A bad port alone does not refuse the file: the token is still returned and just the port
        // is empty.
        EXPECT_EQ(read ? read->port : std::nullopt, row.port) << row.text.substr(0, 80);
    }

    EXPECT_EQ(core::hook_port_file_text(token, std::nullopt), "{\n  \"token\": " + t + ",\n  \"port\": null\n}");
    EXPECT_EQ(core::hook_port_file_text(token, 34996), "{\n  \"token\": " + t + ",\n  \"port\": 34996\n}");
    // The port is written as a bare number, the one form the reader takes, so it survives the
    // round trip.
    EXPECT_EQ(core::hook_port_file_read(core::hook_port_file_text(token, 34996))->port, 34996);
}

}  // namespace hook_report_test
}  // namespace
