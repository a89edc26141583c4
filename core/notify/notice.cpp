/*
 * Reads a notification request out of JSON, falling back to a default for a title or body that is
 * absent or not a string, and prepares texts for display. The markup form is built on the plain
 * form, so both drop NULs the same way.
 */
#include "core/notify/notice.hpp"

#include "core/base/utf8.hpp"

namespace corvanta::core {

NoticeRequest notice_request_read(const Json& payload) {
    NoticeRequest request{std::string(k_notice_default_title), std::string(), Json(nullptr)};
    if (!payload.is_object())
        return request;
    if (auto title = payload.find("title"); title != payload.end() && title->is_string())
        request.title = title->get<std::string>();
    if (auto body = payload.find("body"); body != payload.end() && body->is_string())
        request.body = body->get<std::string>();
    if (auto tag = payload.find("tag"); tag != payload.end())
        request.tag = *tag;
    return request;
}

std::string notice_plain_text(std::string_view text) {
    std::string out;
    for (char c : utf8_lossy(text)) {
        if (c != '\0')
            out += c;
    }
    return out;
}

std::string notice_markup_text(std::string_view text) {
    std::string out;
    // One pass over the text keeps the "&" of an added entity from being escaped again: "a<b"
    // gives "a&lt;b".
    for (char c : notice_plain_text(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace corvanta::core
