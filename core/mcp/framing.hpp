// The tool server's input framing: standard input cut into lines under a length limit, and each
// line sorted into nothing to do, an error envelope to write at once, or a message for the methods.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr int mcp_parse_error = -32700;
inline constexpr int mcp_invalid_request = -32600;
inline constexpr int mcp_unknown_method = -32601;
// Longest input line the tool server reads, counted without its line end.
inline constexpr std::size_t mcp_line_limit = 8 * 1024 * 1024;

// Envelopes, keys in order: jsonrpc, id, then result or error {code, message}.
Json mcp_success(const Json& id, Json result);
Json mcp_error(const Json& id, int code, std::string message);

// The -32700 envelope for a line longer than the limit.
Json mcp_line_too_long(std::size_t limit);

// Input framing: the line without its "\r" and outer white space; nothing when that leaves nothing.
std::optional<std::string_view> mcp_line_content(std::string_view line);

// One piece of input: a whole line without its line end, or word that a line ran past the limit.
struct McpInputLine {
    std::string text;
    bool too_long = false;
};

// Cuts bytes into lines. An over-long line is reported once, as soon as it passes the limit, and
// the rest of it up to its "\n" is skipped without being kept, so no more than the limit plus one
// feed is ever held.
class McpLineSplitter {
public:
    explicit McpLineSplitter(std::size_t limit = mcp_line_limit) : m_limit(limit) {}

    std::vector<McpInputLine> feed(std::string_view bytes);

    // At the end of input: what came after the last "\n", when anything did.
    std::optional<McpInputLine> finish();

    std::size_t held() const { return m_pending.size(); }

private:
    std::size_t m_limit;
    std::string m_pending;
    bool m_skipping = false;
};

// What one line asks for before any method is looked at.
struct McpLine {
    enum class Kind {
        Skip,     // blank
        Reply,    // `value` is the error envelope to write
        Message,  // `value` is the parsed message object
    };
    Kind kind = Kind::Skip;
    Json value;
};

// Not UTF-8 or not JSON: -32700. A batch, a value that is no object, an `id` that is null or
// neither a string nor an integer: -32600 with `id` null. Anything else goes to the methods.
McpLine mcp_line_classify(std::string_view line);

}  // namespace corvanta::core
