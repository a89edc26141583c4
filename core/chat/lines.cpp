// Every line the agent reads from us; the keys keep their order because tests and logs compare
// the lines as text.
#include "core/chat/lines.hpp"

#include <fmt/format.h>

namespace corvanta::core {

namespace {

// Builds the JSON objects sent to the agent: control requests, user turns and answers to its
// permission requests. Large values are taken by value and moved into place, so a caller that
// moves them in pays for no copy. The allow and always builders return a bare answer that
// chat_control_response must still wrap, while chat_deny_answer returns the wrapped line.
Json control_request(std::string request_id, std::string_view subtype) {
    Json line = Json::object();
    line["type"] = "control_request";
    line["request_id"] = std::move(request_id);
    line["request"] = Json::object({{"subtype", subtype}});
    return line;
}

}  // namespace

Json chat_initialize_request() { return control_request(std::string(chat_initialize_id), "initialize"); }

Json chat_user_turn(std::vector<ChatImage> images, std::string text) {
    Json content = Json::array();
    // The reference is not const so that the image data can be moved out; through a const one each
    // move would silently copy.
    for (auto& image : images) {
        Json source = Json::object();
        source["type"] = "base64";
        source["media_type"] = std::move(image.media_type);
        source["data"] = std::move(image.base64);
        Json block = Json::object();
        block["type"] = "image";
        block["source"] = std::move(source);
        content.push_back(std::move(block));
    }
    Json text_block = Json::object();
    text_block["type"] = "text";
    text_block["text"] = std::move(text);
    content.push_back(std::move(text_block));

    Json message = Json::object();
    message["role"] = "user";
    message["content"] = std::move(content);
    Json line = Json::object();
    line["type"] = "user";
    line["message"] = std::move(message);
    return line;
}

// The third interrupt has the id "int-3". Ids stay distinct only if the caller does not use a
// number twice.
Json chat_interrupt_request(std::uint64_t n) { return control_request(fmt::format("int-{}", n), "interrupt"); }

Json chat_control_response(std::string_view request_id, Json answer) {
    Json response = Json::object();
    // "success" describes the reply itself and is used for denials too; the verdict is in the
    // `behavior` of the inner answer.
    response["subtype"] = "success";
    response["request_id"] = request_id;
    response["response"] = std::move(answer);
    Json line = Json::object();
    line["type"] = "control_response";
    line["response"] = std::move(response);
    return line;
}

Json chat_allow_answer(Json input) {
    Json answer = Json::object();
    answer["behavior"] = "allow";
    answer["updatedInput"] = std::move(input);
    return answer;
}

// Extends the plain allow answer, so both forms keep the same leading keys. The suggestion goes
// into an array even though there is just one.
Json chat_always_answer(Json input, Json suggestion) {
    Json answer = chat_allow_answer(std::move(input));
    Json permissions = Json::array();
    permissions.push_back(std::move(suggestion));
    answer["updatedPermissions"] = std::move(permissions);
    return answer;
}

Json chat_deny_answer(std::string_view request_id, std::string_view message) {
    Json answer = Json::object();
    answer["behavior"] = "deny";
    answer["message"] = message;
    return chat_control_response(request_id, std::move(answer));
}

}  // namespace corvanta::core
