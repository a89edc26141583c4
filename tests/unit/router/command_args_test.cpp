// Reading command arguments: presence, kinds, widths and the exact rejection texts.
#include <gtest/gtest.h>

#include <functional>

#include "core/router/command_args.hpp"

using namespace corvanta::core;

namespace {
namespace command_args_test {

// Builds JSON arguments, reads them through CommandArgs and checks the value or the exact
// rejection text. A read gives either a value or an error; optional reads have a second layer that
// says whether the argument was given. One table runs the required reads through a common function
// type, and the other tests cover missing keys, nulls, arguments that are no object, long strings
// and deep nesting. Since the texts are compared whole, a change of wording has to be made here
// too.
Json parsed(const char* text) { return Json::parse(text); }

// The reason a required read of `value` under "v" fails with, or "" when it succeeds.
using Reader = std::function<std::string(const CommandArgs&)>;

// Reads return different value types, so each is wrapped into one that returns text. That lets a
// single table hold them all: the value is thrown away and what remains is the reason or "".
template <typename Read>
Reader reader(Read read) {
    return [read](const CommandArgs& args) {
        auto result = read(args);
        if (result)
            return std::string();
        // The key and command named here must match those the table test builds its arguments
        // with; otherwise refusals fail on the prefix before their reason is compared.
        const std::string prefix = "invalid args `v` for command `term_kill`: ";
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(result.error().starts_with(prefix)) << result.error();
        return result.error().substr(prefix.size());
    };
}

// The table below stores the addresses of these readers, so they live at namespace scope and
// outlast it.
const Reader string_reader = reader([](const CommandArgs& a) { return a.required_string("v"); });
const Reader bool_reader = reader([](const CommandArgs& a) { return a.required_bool("v"); });
const Reader i32_reader = reader([](const CommandArgs& a) { return a.required_i32("v"); });
const Reader i64_reader = reader([](const CommandArgs& a) { return a.required_i64("v"); });
const Reader u64_reader = reader([](const CommandArgs& a) { return a.required_u64("v"); });
const Reader u32_reader = reader([](const CommandArgs& a) { return a.required_u32("v"); });
const Reader u16_reader = reader([](const CommandArgs& a) { return a.required_u16("v"); });
const Reader f64_reader = reader([](const CommandArgs& a) { return a.required_f64("v"); });
const Reader object_reader = reader([](const CommandArgs& a) { return a.required_object("v"); });
const Reader array_reader = reader([](const CommandArgs& a) { return a.required_array("v"); });
const Reader any_reader = reader([](const CommandArgs& a) { return a.required_any("v"); });

// One row of the table; the read text is just a label for the failure message, while the pointer
// selects the reader that is run.
struct KindCase {
    const char* read;
    const Reader* reader;
    const char* value;   // JSON text
    const char* reason;  // "" when it is accepted
};

// The two refusals differ: "invalid value" is for an integer that does not fit the wanted width,
// "invalid type" for another kind of value. A floating-point number is the wrong kind for an
// integer read even when it is whole, as 2.0 shows, whereas the f64 read takes the integer 3.
TEST(CommandArgs, ValuesOfTheWrongKindOrWidthAreRefusedWithTheReadersReason) {
    const KindCase cases[] = {
        {"string", &string_reader, R"("x")", ""},
        {"string", &string_reader, "5", "invalid type: integer `5`, expected a string"},
        {"string", &string_reader, "-3", "invalid type: integer `-3`, expected a string"},
        {"string", &string_reader, "true", "invalid type: boolean `true`, expected a string"},
        {"string", &string_reader, "{}", "invalid type: map, expected a string"},
        {"string", &string_reader, "[1]", "invalid type: sequence, expected a string"},
        {"string", &string_reader, "null", "invalid type: null, expected a string"},
        {"bool", &bool_reader, "false", ""},
        {"bool", &bool_reader, "null", "invalid type: null, expected a boolean"},
        {"bool", &bool_reader, "0", "invalid type: integer `0`, expected a boolean"},
        {"bool", &bool_reader, R"("a\"b\n\u0001")",
         R"(invalid type: string "a\"b\n\u{1}", expected a boolean)"},
        {"u16", &u16_reader, "65535", ""},
        {"u16", &u16_reader, "65536", "invalid value: integer `65536`, expected u16"},
        {"u16", &u16_reader, R"("x")", R"(invalid type: string "x", expected u16)"},
        {"u32", &u32_reader, "4294967295", ""},
        {"u32", &u32_reader, "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"u32", &u32_reader, "-1", "invalid value: integer `-1`, expected u32"},
        {"u32", &u32_reader, "1.5", "invalid type: floating point `1.5`, expected u32"},
        {"u32", &u32_reader, "2.0", "invalid type: floating point `2.0`, expected u32"},
        {"u64", &u64_reader, "18446744073709551615", ""},
        {"u64", &u64_reader, "-1", "invalid value: integer `-1`, expected u64"},
        {"i32", &i32_reader, "-2147483648", ""},
        {"i32", &i32_reader, "2147483647", ""},
        {"i32", &i32_reader, "2147483648", "invalid value: integer `2147483648`, expected i32"},
        {"i32", &i32_reader, "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
        {"i32", &i32_reader, "-0.5", "invalid type: floating point `-0.5`, expected i32"},
        {"i64", &i64_reader, "-9223372036854775808", ""},
        {"i64", &i64_reader, "9223372036854775807", ""},
        {"i64", &i64_reader, "9223372036854775808",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"i64", &i64_reader, "[]", "invalid type: sequence, expected i64"},
        {"f64", &f64_reader, "3", ""},
        {"f64", &f64_reader, "-2.5e-3", ""},
        {"f64", &f64_reader, R"("1")", R"(invalid type: string "1", expected f64)"},
        {"object", &object_reader, R"({"a":1})", ""},
        {"object", &object_reader, "[]", "invalid type: sequence, expected a map"},
        {"object", &object_reader, "null", "invalid type: null, expected a map"},
        {"array", &array_reader, "[]", ""},
        {"array", &array_reader, "{}", "invalid type: map, expected a sequence"},
        {"any", &any_reader, "null", ""},
        {"any", &any_reader, "[{}]", ""},
    };
    for (const KindCase& test : cases) {
        // The nested braces make an object with the single key "v", the key that the readers ask
        // for.
        const Json arguments = {{"v", parsed(test.value)}};
        EXPECT_EQ((*test.reader)(CommandArgs(arguments, "term_kill")), test.reason)
            << test.read << " of " << test.value;
    }
}

// Checks the values themselves, which the table above discards. The same "id" is read as u32 and
// as i64, so the width comes from the read and not from the JSON.
TEST(CommandArgs, ReadValuesKeepTheirValue) {
    const Json arguments = parsed(R"({"id": 7, "cols": 65535, "name": "é", "x": -1.25, "n": 5,
                                      "big": 18446744073709551615, "on": true, "patch": {"b": 1, "a": 2}})");
    const CommandArgs args(arguments, "term_resize");
    EXPECT_EQ(*args.required_u32("id"), 7u);
    EXPECT_EQ(*args.required_u16("cols"), 65535);
    EXPECT_EQ(*args.required_string("name"), "é");
    EXPECT_EQ(*args.required_f64("x"), -1.25);
    EXPECT_EQ(*args.required_f64("n"), 5.0);
    // This is 2^64 - 1, beyond i64 and beyond what a double holds exactly, so it has to stay an
    // unsigned integer all the way.
    EXPECT_EQ(*args.required_u64("big"), 18446744073709551615u);
    EXPECT_EQ(*args.required_bool("on"), true);
    // The object keeps its keys in the order they were written, "b" before "a".
    EXPECT_EQ(args.required_object("patch")->dump(), R"({"b":1,"a":2})");
    EXPECT_EQ(*args.required_i64("id"), 7);
}

// Keys compare exactly, so "ID" does not serve a read of "id". The key appears in the common
// prefix and again in the reason.
TEST(CommandArgs, MissingRequiredKeyNamesCommandAndKeyTwice) {
    const Json arguments = {{"ID", 3}, {"other", true}};
    const auto result = CommandArgs(arguments, "term_kill").required_u32("id");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "invalid args `id` for command `term_kill`: command term_kill missing required key id");

    // A present null is only "not given" for optional and any-typed arguments.
    const Json null_argument = {{"repo", nullptr}};
    EXPECT_EQ(CommandArgs(null_argument, "worktree_branches").required_string("repo").error(),
              "invalid args `repo` for command `worktree_branches`: invalid type: null, expected a string");
    // Even a read that takes any kind needs the key to be present: absent fails, while null would
    // pass.
    EXPECT_EQ(CommandArgs(Json::object(), "settings_set").required_any("patch").error(),
              "invalid args `patch` for command `settings_set`: "
              "command settings_set missing required key patch");
}

TEST(CommandArgs, OptionalAbsentOrNullIsNotGivenButAWrongKindStillFails) {
    const Json arguments = parsed(R"({"root": null, "deleteDir": null, "paths": null, "payload": null,
                                      "force": "yes", "start": ""})");
    const CommandArgs args(arguments, "discover");
    // The star opens the outer result; what is compared is the inner optional, where nullopt means
    // "not given".
    EXPECT_EQ(*args.optional_string("root"), std::nullopt);
    EXPECT_EQ(*args.optional_string("missing"), std::nullopt);
    EXPECT_EQ(*args.optional_bool("deleteDir"), std::nullopt);
    EXPECT_EQ(*args.optional_array("paths"), std::nullopt);
    EXPECT_EQ(*args.optional_any("payload"), std::nullopt);
    EXPECT_EQ(*args.optional_u16("port"), std::nullopt);
    // An empty string is a given value and must not be taken for an absent one.
    EXPECT_EQ(*args.optional_string("start"), std::optional<std::string>(""));
    // Optional covers absence and null but not the kind: the text "yes" is refused and not read as
    // true or as not given.
    EXPECT_EQ(args.optional_bool("force").error(),
              R"(invalid args `force` for command `discover`: invalid type: string "yes", expected a boolean)");

    // required any passes a present null on as null
    const auto payload = args.required_any("payload");
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->is_null());
}

// Such arguments behave like an empty object: required reads report the key as missing and
// optional reads give nullopt. The array ["id", 3] is not taken for a key and its value.
TEST(CommandArgs, ArgumentsThatAreNoObjectHaveNoKeys) {
    for (const char* text : {"null", "[]", R"(["id", 3])", R"("id")", "3", "true"}) {
        const Json arguments = parsed(text);
        const CommandArgs args(arguments, "term_kill");
        EXPECT_EQ(args.required_u32("id").error(),
                  "invalid args `id` for command `term_kill`: command term_kill missing required key id")
            << text;
        EXPECT_EQ(*args.optional_string("id"), std::nullopt) << text;
        EXPECT_EQ(args.required_any("id").error(),
                  "invalid args `id` for command `term_kill`: command term_kill missing required key id")
            << text;
    }
}

// A reason quotes at most 64 characters of the value and puts an ellipsis before the closing
// quote, so an argument of 10 MiB does not become an error of that size.
TEST(CommandArgs, HugeStringInAReasonIsCutToSixtyFourCharacters) {
    const Json arguments = {{"flag", std::string(10 * 1024 * 1024, 'a')}};
    const auto result = CommandArgs(arguments, "plan_save").required_bool("flag");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "invalid args `flag` for command `plan_save`: invalid type: string \"" +
                                  std::string(64, 'a') + "…\", expected a boolean");

    // Cut by characters, never inside one; exactly 64 is shown whole.
    std::string accented;
    // "é" takes two bytes in UTF-8, so 65 of them are 130 bytes and the first 64 are 128, the
    // length compared below. A cut at 64 bytes would show just 32 characters.
    for (int i = 0; i < 65; ++i)
        accented += "é";
    const Json wide = {{"flag", accented}};
    const std::string reason = CommandArgs(wide, "plan_save").required_bool("flag").error();
    EXPECT_NE(reason.find('"' + accented.substr(0, 128) + "…\""), std::string::npos) << reason;
    // At exactly 64 characters nothing is cut, so no ellipsis may appear.
    const Json exact = {{"flag", std::string(64, 'b')}};
    EXPECT_EQ(CommandArgs(exact, "plan_save").required_bool("flag").error(),
              "invalid args `flag` for command `plan_save`: invalid type: string \"" + std::string(64, 'b') +
                  "\", expected a boolean");
}

// 5000 arrays inside one another have to be parsed and handed on by the read without loss.
TEST(CommandArgs, DeeplyNestedValuePassesAsAny) {
    constexpr int depth = 5000;
    const std::string text = "{\"patch\":" + std::string(depth, '[') + "7" + std::string(depth, ']') + "}";
    const Json arguments = Json::parse(text);
    const auto patch = CommandArgs(arguments, "settings_set").required_any("patch");
    ASSERT_TRUE(patch);
    // Goes down by pointer in a loop, so the check needs no recursion and copies no level. The
    // pointers lead into patch, which has to stay alive until the last check.
    const Json* inner = &*patch;
    int levels = 0;
    while (inner->is_array()) {
        inner = &inner->at(0);
        ++levels;
    }
    // Equal counts show that no level was lost on the way; the walk stops at the 7 because a
    // number is no array.
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(*inner, 7);
}

// Calls the naming function directly for forms the table leaves out. A tab is shown as backslash
// and "t", and a backslash is doubled, so the two cannot be confused in a reason.
TEST(CommandArgs, UnexpectedValuesAreNamedLikeAJsonReader) {
    EXPECT_EQ(json_unexpected(Json(1e100)), "floating point `1e+100`");
    EXPECT_EQ(json_unexpected(Json(false)), "boolean `false`");
    EXPECT_EQ(json_unexpected(Json("tab\there")), R"(string "tab\there")");
    EXPECT_EQ(json_unexpected(Json("back\\slash")), R"(string "back\\slash")");
}

}  // namespace command_args_test
}  // namespace
