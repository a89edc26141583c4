/*
 * Turns JSON payloads into plain request structs with no error result: text_member does the
 * reading, and each builder decides whether a missing member becomes an empty string or stays
 * unset.
 */
#include "core/docs/doc_requests.hpp"

namespace corvanta::core {

namespace {

std::optional<std::string> text_member(const Json& payload, const char* key) {
    if (!payload.is_object())
        return std::nullopt;
    const auto found = payload.find(key);
    if (found == payload.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

DocWriteRequest doc_write_request(const Json& payload) {
    DocWriteRequest request;
    request.path = text_member(payload, "path").value_or("");
    request.text = text_member(payload, "text").value_or("");
    // These two stay optional, so that an absent member can be told from an empty string; for path
    // and text the two look alike.
    request.base = text_member(payload, "base");
    request.eol = text_member(payload, "eol");
    if (payload.is_object()) {
        const auto bom = payload.find("bom");
        // The value is read only once it is known to be a boolean; the string "true" or the number
        // 1 leaves the flag false.
        request.bom = bom != payload.end() && bom->is_boolean() && bom->get<bool>();
    }
    return request;
}

DocCreateRequest doc_create_request(const Json& payload) {
    DocCreateRequest request;
    request.path = text_member(payload, "path").value_or("");
    request.root = text_member(payload, "root").value_or("");
    request.name = text_member(payload, "name").value_or("");
    request.text = text_member(payload, "text");
    return request;
}

}  // namespace corvanta::core
