// A desktop notification's request as the page sends it, and its texts as the notification
// server's body markup reads them.
#pragma once

#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr std::string_view k_notice_default_title = "Corvanta";

struct NoticeRequest {
    std::string title;
    std::string body;
    Json tag;  // null when the request has none
};

// A string `title` and `body` of an object, else "Corvanta" and ""; its `tag` whatever it is.
NoticeRequest notice_request_read(const Json& payload);

// Valid UTF-8 without NUL (a D-Bus string may hold neither), markup characters escaped.
std::string notice_markup_text(std::string_view text);

// The same without escaping, for the summary line, which servers show as plain text.
std::string notice_plain_text(std::string_view text);

}  // namespace corvanta::core
