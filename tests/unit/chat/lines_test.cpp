// The lines written to the agent, byte for byte, and the answers a permission decision writes.
#include <gtest/gtest.h>

#include <string>

#include "core/chat/lines.hpp"
#include "core/chat/permit.hpp"

using namespace corvanta;
using core::Json;
using core::PermitDecision;

namespace {
namespace lines_test {

// Compares the JSON written to the agent as exact text, member order included. Control requests
// and user turns come first, then the permission answers: chat_allow_answer and chat_always_answer
// build only the inner answer, which chat_control_response wraps with the request id, while
// chat_deny_answer returns the wrapped form at once. permit_decision_parse turns the page's word
// into a PermitDecision, and chat_permit_answer picks the inner answer for it.
TEST(ChatLines, ControlRequestsAndUserTurn) {
    EXPECT_EQ(core::chat_initialize_request().dump(),
              R"({"type":"control_request","request_id":"init-1","request":{"subtype":"initialize"}})");
    EXPECT_EQ(core::chat_interrupt_request(1).dump(),
              R"({"type":"control_request","request_id":"int-1","request":{"subtype":"interrupt"}})");
    EXPECT_EQ(core::chat_interrupt_request(12).dump(),
              R"({"type":"control_request","request_id":"int-12","request":{"subtype":"interrupt"}})");
    // A turn with no images and no text still holds one text block, so its content is not an empty
    // list.
    EXPECT_EQ(core::chat_user_turn({}, "").dump(),
              R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":""}]}})");
    // Images come before the text, in the order given. An empty media type is written as it is,
    // with no default put in at this stage.
    EXPECT_EQ(core::chat_user_turn({{"QUJD", "image/jpeg"}, {"REVG", ""}}, "look \"here\"\n\u00e9").dump(),
              R"({"type":"user","message":{"role":"user","content":[)"
              R"({"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"QUJD"}},)"
              R"({"type":"image","source":{"type":"base64","media_type":"","data":"REVG"}},)"
              "{\"type\":\"text\",\"text\":\"look \\\"here\\\"\\n\u00e9\"}]}}");
}

TEST(ChatLines, PermissionAnswers) {
    // The members are deliberately out of alphabetical order and one is null: updatedInput has to
    // repeat the input exactly, so sorting it or dropping nulls would show here.
    const Json input = Json::parse(R"({"command":"touch made","z":1,"a":null})");
    EXPECT_EQ(core::chat_control_response("r1", core::chat_allow_answer(input)).dump(),
              R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":)"
              R"({"behavior":"allow","updatedInput":{"command":"touch made","z":1,"a":null}}}})");
    // The suggestion goes into an array even though there is only one.
    EXPECT_EQ(core::chat_always_answer(input, Json::parse(R"({"type":"setMode","mode":"acceptEdits"})")).dump(),
              R"({"behavior":"allow","updatedInput":{"command":"touch made","z":1,"a":null},)"
              R"("updatedPermissions":[{"type":"setMode","mode":"acceptEdits"}]})");
    EXPECT_EQ(core::chat_deny_answer("r2", core::chat_closed_text).dump(),
              R"({"type":"control_response","response":{"subtype":"success","request_id":"r2","response":)"
              R"({"behavior":"deny","message":"the chat tile was closed"}}})");
}

// The words are matched exactly, with no trimming and no change of case, so "allow " and "Allow"
// are errors. The error repeats the word as it came, so for an empty one it ends in a space.
TEST(PermitDecision, ExactSpellingsOnly) {
    EXPECT_EQ(core::permit_decision_parse("deny").value(), PermitDecision::Deny);
    EXPECT_EQ(core::permit_decision_parse("always").value(), PermitDecision::Always);
    EXPECT_EQ(core::permit_decision_parse("allow").value(), PermitDecision::Allow);
    for (const char* decision : {"Allow", "ALLOW", "Deny", "allow ", "", "yes", "allowed"}) {
        const auto parsed = core::permit_decision_parse(decision);
        ASSERT_FALSE(parsed.ok()) << decision;
        EXPECT_EQ(parsed.error(), std::string("unknown decision ") + decision);
    }
    EXPECT_EQ(core::chat_no_pending_ask_text("r9"), "no pending ask r9");
}

// The offered suggestion matters for Always alone, and the message for Deny alone.
TEST(PermitAnswer, EachDecision) {
    const Json input = Json::parse(R"({"file_path":"/p/a.txt"})");
    const Json suggestion = Json::parse(R"({"type":"addDirectories","directories":["/p"]})");
    const auto answer = [&](PermitDecision decision, const Json* offered, std::optional<std::string> message) {
        return core::chat_permit_answer(decision, input, offered, message).dump();
    };
    const std::string allow = R"({"behavior":"allow","updatedInput":{"file_path":"/p/a.txt"}})";
    EXPECT_EQ(answer(PermitDecision::Allow, &suggestion, std::nullopt), allow);
    // Always with no matching offer falls back to a plain allow: the tool runs this once and no
    // permission is updated.
    EXPECT_EQ(answer(PermitDecision::Always, nullptr, std::nullopt), allow);
    EXPECT_EQ(answer(PermitDecision::Always, &suggestion, std::nullopt),
              R"({"behavior":"allow","updatedInput":{"file_path":"/p/a.txt"},)"
              R"("updatedPermissions":[{"type":"addDirectories","directories":["/p"]}]})");
    // Deny without a message uses the default sentence.
    EXPECT_EQ(answer(PermitDecision::Deny, &suggestion, std::nullopt),
              R"({"behavior":"deny","message":"the human declined this in Corvanta"})");
    // An empty message is still a message: it is sent as it is and does not bring the default
    // back.
    EXPECT_EQ(answer(PermitDecision::Deny, nullptr, ""), R"({"behavior":"deny","message":""})");
    EXPECT_EQ(answer(PermitDecision::Deny, nullptr, "not now"), R"({"behavior":"deny","message":"not now"})");
}

}  // namespace lines_test
}  // namespace
