/*
 * Turns the raw parts of an HTTP exchange with an MCP server into plain values and into the
 * sentences a check reports, without doing any network work itself. A body is reduced to its
 * payload or to a short excerpt, a status code becomes words through a fixed table, and configured
 * headers are tested byte by byte before they are sent. The functions share no state, need no
 * order of calls and hand back owned strings, so the views passed in have to live only for the
 * call.
 */
#include "core/integrations/mcp_probe_http.hpp"

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

// Walks the body line by line and stops at the first "data:" line, so later data lines are not
// joined to it. "event: message\r\ndata: {}\r\n" gives "{}". The result is not checked to be JSON;
// that is left to whoever parses it.
std::string mcp_http_payload(std::string_view body) {
    std::size_t start = 0;
    // `start` may equal the size: after a closing line feed, or for an empty body, one last empty
    // line is looked at and the loop ends through `last`.
    while (start <= body.size()) {
        std::size_t end = body.find('\n', start);
        const bool last = end == std::string_view::npos;
        std::string_view line = body.substr(start, last ? std::string_view::npos : end - start);
        if (!last && line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with("data:"))
            return std::string(unicode_trim(line.substr(5)));
        if (last)
            break;
        start = end + 1;
    }
    return std::string(unicode_trim(body));
}

namespace {

// The returned view points at a literal, so it stays valid. A code without a case still gets a
// text, which keeps the status line in two parts: 299 becomes "299 <unknown status code>".
std::string_view reason_phrase(long code) {
    switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
    }
}

// Takes an unsigned char so that bytes from 128 up stay positive and fail both range tests and the
// search. A zero byte fails too, as the view over the literal leaves out its terminator.
bool token_char(unsigned char c) {
    if (c >= '0' && c <= '9')
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string http_status_text(long code) { return std::to_string(code) + " " + std::string(reason_phrase(code)); }

// Everything before the first ';' is the media type and is skipped. From `text/html;
// Charset="UTF-8"` the key is trimmed and lowered to "charset", the quotes come off, and "UTF-8"
// is returned with its case as written.
std::optional<std::string> content_type_charset(std::string_view content_type) {
    std::size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        std::size_t next = content_type.find(';', at + 1);
        std::string_view parameter = content_type.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos) {
            std::string_view key = unicode_trim(parameter.substr(0, equals));
            std::string_view value = unicode_trim(parameter.substr(equals + 1));
            if (ascii_lowered(key) == "charset") {
                // The size test keeps a lone quote mark from counting as both the opening and the
                // closing one, which would make `value.size() - 2` wrap around.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                // An empty charset does not end the search; a later parameter of the same name can
                // still supply one.
                if (!value.empty())
                    return std::string(value);
            }
        }
        at = next;
    }
    return std::nullopt;
}

std::optional<std::string> http_header_fault(std::string_view name, std::string_view value) {
    if (name.empty())
        return "a header has an empty name";
    // The name is checked before the value. It may hold malformed bytes at this point, so the
    // message decodes it lossily; once this loop is through, it is pure ASCII and the message
    // below can use it unchanged.
    for (char c : name)
        if (!token_char(static_cast<unsigned char>(c)))
            return "\"" + utf8_lossy(name) + "\" is not a valid header name";
    // CR and LF are among the refused bytes, since either could end the header line early. Bytes
    // from 128 up pass. The message names the header but leaves its value out.
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 32 && byte != '\t') || byte == 127)
            return "the value of the header \"" + std::string(name) + "\" holds a control character";
    }
    return std::nullopt;
}

// `at` counts bytes and `count` characters, so the cut falls between characters and the limit is
// not a byte size: 4000 four-byte characters keep 16000 bytes. A shorter text comes back whole.
std::string probe_excerpt(std::string_view text) {
    std::size_t at = 0;
    std::size_t count = 0;
    while (at < text.size() && count < probe_excerpt_chars) {
        at += utf8_step(text, at).length;
        ++count;
    }
    return std::string(text.substr(0, at));
}

std::string probe_no_url_text() { return "the entry has no url to reach."; }

std::string probe_client_failed_text(std::string_view reason) { return "could not build a client: " + std::string(reason); }

std::string probe_http_timeout_text(std::string_view url, int seconds) {
    return std::string(url) + " did not answer within " + std::to_string(seconds) + "s.";
}

// `reason` closes the sentence, so no full stop is added after it.
std::string probe_unreachable_text(std::string_view url, std::string_view reason) {
    return "could not reach " + std::string(url) + ": " + std::string(reason);
}

std::string probe_status_text(std::string_view url, long code) {
    return std::string(url) + " answered " + http_status_text(code) + ".";
}

std::string probe_not_mcp_text() { return "it answered, but not with anything this recognises as MCP."; }

}  // namespace corvanta::core
