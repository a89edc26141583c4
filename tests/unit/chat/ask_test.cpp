// Permission asks as the card shows them: the headline, the labels of the agent's suggestions and
// which ones get no button, and matching a suggestion handed back against what was offered.
#include <gtest/gtest.h>

#include <string>

#include "core/base/utf8.hpp"
#include "core/chat/ask.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace ask_test {

// Checks how a permission request becomes what the card shows, and how a picked suggestion finds
// its way back. chat_ask_parse reads the tool name, the texts and the suggestions; a suggestion
// without a label makes no choice, and the others carry their label together with the suggestion
// as payload. permission_choice_offered then looks a returned suggestion up among those choices.
// label_of turns a missing label into the word none, so labelled and dropped suggestions can share
// one table.
std::string label_of(const std::string& suggestion) {
    const auto choice = core::permission_choice_label(Json::parse(suggestion));
    return choice ? choice->label : "none";
}

// A rule label comes from the first entry alone, from its ruleContent before its toolName.
// Trailing " *" pieces come off repeatedly, so npm run test * * loses both, while a** has no space
// before its stars and stays whole. An entry that is empty or no object still gives "this tool",
// but an empty list gives no label. A directory label is the last part of the first path, split at
// either kind of slash; a path of slashes alone is shown whole, and a first entry that is no
// string gives none, even if the second is usable.
TEST(PermissionChoiceLabel, EachSuggestionType) {
    // Sixty characters are over the limit for a rule label: 48 are kept and the ellipsis is added
    // after them.
    const std::string rule_60(60, 'r');
    const struct {
        std::string suggestion;
        std::string label;
    } cases[] = {
        {R"({"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"npm run test *"}]})",
         "Always allow npm run test"},
        {R"({"type":"addRules","rules":[{"ruleContent":"npm run test * *"}]})", "Always allow npm run test"},
        {R"({"type":"addRules","rules":[{"ruleContent":"a**"}]})", "Always allow a**"},
        {R"({"type":"addRules","rules":[{"ruleContent":")" + rule_60 + R"("}]})",
         "Always allow " + std::string(48, 'r') + "\u2026"},
        {R"({"type":"addRules","rules":[{"toolName":"Read"},{"ruleContent":"ignored"}]})", "Always allow Read"},
        {R"({"type":"addRules","rules":[{}]})", "Always allow this tool"},
        {R"({"type":"addRules","rules":["Bash"]})", "Always allow this tool"},
        {R"({"type":"addRules","rules":[]})", "none"},
        {R"({"type":"addRules","rules":{"toolName":"Bash"}})", "none"},
        {R"({"type":"addDirectories","directories":["C:\\work\\app\\","/elsewhere"]})", "Always allow in app"},
        {R"({"type":"addDirectories","directories":["/home/me/proj"]})", "Always allow in proj"},
        {R"({"type":"addDirectories","directories":["proj"]})", "Always allow in proj"},
        {R"({"type":"addDirectories","directories":["/\\/"]})", "Always allow in /\\/"},
        {R"({"type":"addDirectories","directories":[3,"/x"]})", "none"},
        {R"({"type":"addDirectories","directories":[]})", "none"},
        {R"({"type":"setMode","mode":"plan"})", "Switch to plan this session"},
        {R"({"type":"setMode","mode":"acceptEdits"})", "Allow all edits this session"},
        {R"({"type":"setMode","mode":"bypassPermissions"})", "Stop asking this session"},
        {R"({"type":"setMode","mode":2})", "none"},
        {R"({"type":"removeRules","rules":[{"toolName":"Bash"}]})", "none"},
        {R"({"type":7})", "none"},
        {R"(["setMode"])", "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(label_of(c.suggestion), c.label) << c.suggestion;
}

// display_name falls back to tool_name, and the summary falls back to the display name when there
// is no usable description. The tool name itself has no fallback: without a string there, or
// without an object around it, there is no ask.
TEST(ChatAskParse, HeadlineFallsBackToTheToolName) {
    const auto bare = core::chat_ask_parse("r1", Json::parse(R"({"subtype":"can_use_tool","tool_name":"Bash"})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->display_name, "Bash");
    EXPECT_EQ(bare->summary, "Bash");
    EXPECT_TRUE(bare->input.is_null());
    EXPECT_FALSE(bare->tool_use_id);
    EXPECT_FALSE(bare->blocked_path);
    EXPECT_TRUE(bare->choices.empty());

    // Optional fields of the wrong type count as absent: description 7 leaves "Y" as the summary,
    // and tool_use_id 3 gives no id. The input is not checked for its type, so an array passes
    // through unchanged.
    const auto named = core::chat_ask_parse(
        "r2", Json::parse(R"({"tool_name":"mcp__x__y","display_name":"Y","description":7,"input":[1],)"
                          R"("tool_use_id":3,"blocked_path":"/etc/passwd"})"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->summary, "Y");
    EXPECT_EQ(named->input, Json::parse("[1]"));
    EXPECT_FALSE(named->tool_use_id);
    EXPECT_EQ(named->blocked_path, "/etc/passwd");

    for (const char* request : {R"({"display_name":"Bash"})", R"({"tool_name":null})", R"("Bash")"})
        EXPECT_FALSE(core::chat_ask_parse("r", Json::parse(request))) << request;
}

// The ellipsis comes on top of the limit, so a cut summary is 121 characters long.
TEST(ChatAskParse, DescriptionCutAt120Characters) {
    // Multi-byte characters count once each.
    const std::string exact(120, 'd');
    // 121 two-byte characters take 242 bytes, so a limit counted in bytes would cut this text at
    // about half the right length.
    std::string longer;
    for (int i = 0; i < 121; ++i)
        longer += "\u00e9";
    // Exactly 120 characters stay untouched and the 121st causes the cut. In the two-byte text the
    // 120 kept characters are the first 240 bytes, hence the 240 in substr.
    for (const auto& [description, summary] :
         {std::pair{exact, exact}, std::pair{exact + "x", exact + "\u2026"},
          std::pair{longer, longer.substr(0, 240) + "\u2026"}}) {
        Json request{{"tool_name", "Bash"}, {"description", description}};
        EXPECT_EQ(core::chat_ask_parse("r", request)->summary, summary);
    }
}

// Of the four suggestions, the second has no rules and the third has an unknown type, so both are
// dropped and the fourth moves up to index 1.
TEST(ChatAskParse, ChoicesKeepTheAgentsOrderAndPayload) {
    const auto ask = core::chat_ask_parse(
        "r1", Json::parse(R"({"tool_name":"Write","permission_suggestions":[)"
                          R"({"type":"setMode","mode":"acceptEdits","destination":"session"},)"
                          R"({"type":"addRules","rules":[]},{"type":"mystery"},)"
                          R"({"type":"addDirectories","directories":["/p/src"],"destination":"session"}]})"));
    ASSERT_TRUE(ask);
    // A wrong count has to end the test here, because the lines below index both choices.
    ASSERT_EQ(ask->choices.size(), 2u);
    EXPECT_EQ(ask->choices[0].label, "Allow all edits this session");
    // The destination has no part in the label but must survive in the payload, since the payload
    // is what a returned suggestion is matched against.
    EXPECT_EQ(ask->choices[0].payload.dump(), R"({"type":"setMode","mode":"acceptEdits","destination":"session"})");
    EXPECT_EQ(ask->choices[1].label, "Always allow in src");
}

// A returned suggestion must equal an offered one in full, apart from member order, so a page can
// pick among the offers but not change one.
TEST(PermissionChoiceOffered, MatchesOnlyWhatTheAgentOffered) {
    const auto ask = core::chat_ask_parse(
        "r1", Json::parse(R"({"tool_name":"Bash","permission_suggestions":[)"
                          R"({"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"ls *"}],"behavior":"allow"},)"
                          R"({"type":"setMode","mode":"acceptEdits"}]})"));
    ASSERT_TRUE(ask);
    // Handed back with its members reordered, as a page may.
    const Json* found = core::permission_choice_offered(
        ask->choices,
        Json::parse(R"({"behavior":"allow","rules":[{"ruleContent":"ls *","toolName":"Bash"}],"type":"addRules"})"));
    ASSERT_NE(found, nullptr);
    // The result points into ask->choices and not at the page's copy. It is valid only as long as
    // those choices are, and it keeps the agent's own member order.
    EXPECT_EQ(found, &ask->choices[0].payload);

    // Near misses: another mode, a wider rule, an added destination, a missing mode, an offer
    // wrapped in an array, and null. Matching by type, or by a subset of members, would let some
    // of them through.
    for (const char* other : {R"({"type":"setMode","mode":"bypassPermissions"})",
                              R"({"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"*"}],"behavior":"allow"})",
                              R"({"type":"setMode","mode":"acceptEdits","destination":"userSettings"})",
                              R"({"type":"setMode"})", R"([{"type":"setMode","mode":"acceptEdits"}])", "null"})
        EXPECT_EQ(core::permission_choice_offered(ask->choices, Json::parse(other)), nullptr) << other;
}

// The count is in code points, so a multi-byte character is kept or dropped whole. The ellipsis
// shows that something was cut: "abc" with 3 stays as it is, "abcd" with 3 gains one, and a count
// of 0 leaves the ellipsis alone unless the text was empty.
TEST(TextTruncate, CountsUnicodeScalarValues) {
    const struct {
        std::string text;
        std::size_t count;
        std::string expected;
    } cases[] = {
        {"", 0, ""},
        {"abc", 0, "\u2026"},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc\u2026"},
        {"h\u00e9llo", 2, "h\u00e9\u2026"},
        {"\U0001F600\U0001F600", 1, "\U0001F600\u2026"},
        {"\u65e5\u672c", 2, "\u65e5\u672c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::text_truncate(c.text, c.count), c.expected) << c.text << " " << c.count;
}

}  // namespace ask_test
}  // namespace
