// Only what an agent can fix gets an error envelope; a notification with odd members is left to
// the methods, which answer no notification.
#include "core/mcp/framing.hpp"

#include <algorithm>

#include "core/base/json_depth.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Leaves out a single trailing "\r", so a line counts the same against the limit whether it ends
// in "\r\n" or "\n". "abc\r" gives 3. The empty test comes first because back() needs at least one
// character.
std::size_t content_length(std::string_view line) {
    return !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
}

// The id is null in each reply built here, even for a message whose own id was refused, such as
// 1.5.
McpLine reply(int code, std::string message) {
    return McpLine{McpLine::Kind::Reply, mcp_error(nullptr, code, std::move(message))};
}

}  // namespace

Json mcp_success(const Json& id, Json result) {
    Json envelope = Json::object();
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = id;
    envelope["result"] = std::move(result);
    return envelope;
}

Json mcp_error(const Json& id, int code, std::string message) {
    Json envelope = Json::object();
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = id;
    envelope["error"] = Json{{"code", code}, {"message", std::move(message)}};
    return envelope;
}

Json mcp_line_too_long(std::size_t limit) {
    return mcp_error(nullptr, mcp_parse_error, "parse error: the line is longer than " + std::to_string(limit) + " bytes");
}

// The result is a view into the caller's line, so that buffer must outlive it.
std::optional<std::string_view> mcp_line_content(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::string_view content = unicode_trim(line);
    if (content.empty())
        return std::nullopt;
    return content;
}

std::vector<McpInputLine> McpLineSplitter::feed(std::string_view bytes) {
    std::vector<McpInputLine> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        // Without a "\n", end is npos and the piece is all that is left.
        const std::string_view piece = bytes.substr(0, end);
        if (m_skipping) {
            if (end != std::string_view::npos)
                m_skipping = false;
        } else if (end == std::string_view::npos) {
            // One byte past the limit may be the "\r" of a "\r\n" still to come.
            if (m_pending.size() + piece.size() > m_limit + 1) {
                // The line is reported here, before its "\n" arrives; skipping then drops the
                // rest, and the "\n" only ends the skip, so there is no second report.
                lines.push_back({{}, true});
                m_pending.clear();
                m_skipping = true;
            } else {
                m_pending.append(piece);
            }
        } else {
            m_pending.append(piece);
            // Measured on the joined line, since the "\r" may have come in an earlier feed than
            // its "\n".
            const std::size_t length = content_length(m_pending);
            if (length > m_limit) {
                lines.push_back({{}, true});
            } else {
                m_pending.resize(length);
                lines.push_back({std::move(m_pending), false});
            }
            // A moved-from string has an unspecified value, so the clear is what makes the next
            // line start empty.
            m_pending.clear();
        }
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<McpInputLine> McpLineSplitter::finish() {
    std::optional<McpInputLine> last;
    if (!m_skipping && !m_pending.empty()) {
        // With a limit of 4, feed keeps the five bytes "abcde" in case the last was a "\r"; this
        // is where they are found too long, while "abcd\r" passes as "abcd".
        if (content_length(m_pending) > m_limit)
            last = McpInputLine{{}, true};
        else
            last = McpInputLine{m_pending.substr(0, content_length(m_pending)), false};
    }
    m_pending.clear();
    m_skipping = false;
    return last;
}

McpLine mcp_line_classify(std::string_view line) {
    if (!utf8_valid(line))
        return reply(mcp_parse_error, "parse error: the line is not valid UTF-8");
    auto content = mcp_line_content(line);
    if (!content)
        return {};
    // Depth is measured on the text before parsing, so nesting past the limit never reaches the
    // parser and ends in the same reply as a syntax error. With exceptions off, parse returns a
    // discarded value instead of throwing.
    Json message = json_depth(*content) > json_depth_limit ? Json(Json::value_t::discarded)
                                                           : Json::parse(*content, nullptr, false);
    if (message.is_discarded())
        return reply(mcp_parse_error, "parse error");
    if (message.is_array())
        return reply(mcp_invalid_request, "invalid request: batches are not accepted");
    if (!message.is_object())
        return reply(mcp_invalid_request, "invalid request: a message is a JSON object");
    // A message without an id passes, as that is how a notification looks. 1.0 is refused, because
    // it parses as a float.
    if (auto id = message.find("id"); id != message.end() && !id->is_string() && !id->is_number_integer())
        return reply(mcp_invalid_request, "invalid request: the id must be a string or an integer");
    return McpLine{McpLine::Kind::Message, std::move(message)};
}

}  // namespace corvanta::core
