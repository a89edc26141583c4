// Every failure here is one text the plugin gets back; a payload or a member that is not an object
// reads as one with no members.
#include "core/plugins/net_rules.hpp"

#include <sodium.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "core/base/token.hpp"
#include "core/base/utf8.hpp"
#include "core/plugins/capabilities.hpp"
#include "core/plugins/manifest.hpp"

namespace corvanta::core {

namespace {

// A missing key and a non-object both give one shared null value, so lookups can be chained, as in
// `member(member(payload, "to"), "headers")`, without a test at each level. Otherwise the
// reference points into `object` and lives only as long as it does.
const Json& member(const Json& object, std::string_view key) {
    static const Json absent;
    if (!object.is_object())
        return absent;
    auto found = object.find(key);
    return found == object.end() ? absent : *found;
}

// A value of another type counts as absent: a numeric "method" falls back to the caller's default,
// not to an error.
std::optional<std::string> text_member(const Json& object, std::string_view key) {
    const Json& value = member(object, key);
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

// The members of a headers object whose values are strings, in their order.
HeaderList string_headers(const Json& headers) {
    HeaderList list;
    if (!headers.is_object())
        return list;
    for (const auto& [name, value] : headers.items())
        if (value.is_string())
            list.emplace_back(name, value.get<std::string>());
    return list;
}

std::string ascii_upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool tchar(char c) {
    constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return ascii_alnum(c) || marks.find(c) != std::string_view::npos;
}

std::string_view end_kind(NetEnd end) { return end == NetEnd::Fetch ? "fetch" : "relay"; }

// Line endings are cut only at the back, where a header line carries them; at the front only
// blanks and tabs go.
std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
};

Origin url_origin(std::string_view url) {
    Origin origin;
    if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos)
        origin.scheme = ascii_lowered(url.substr(0, scheme_end));
    origin.host = url_host_bare(url).value_or("");
    std::string_view rest = url;
    if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos)
        rest.remove_prefix(scheme_end + 3);
    std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    // User info goes first, or the colon in "u:p@host" would be taken for the start of the port.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // An IPv6 host has colons of its own, so only the text after "]" is searched for a port:
    // "[::1]:8080" leaves ":8080".
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        authority = close == std::string_view::npos ? std::string_view() : authority.substr(close + 1);
    }
    if (auto colon = authority.find(':'); colon != std::string_view::npos)
        origin.port = std::string(authority.substr(colon + 1));
    if (origin.port.empty())
        origin.port = origin.scheme == "https" ? "443" : origin.scheme == "http" ? "80" : "";
    return origin;
}

}  // namespace

std::string_view request_error_text(RequestFailure failure) {
    switch (failure) {
        case RequestFailure::TimedOut:
            return "the request timed out";
        case RequestFailure::Connect:
            return "could not connect";
        case RequestFailure::Other:
            break;
    }
    return "the request failed";
}

bool http_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), tchar); }

// Refuses control bytes, among them the CR and LF that would end the header early; tab and bytes
// from 0x80 up pass. The cast matters because a signed char would make those high bytes negative
// and so below 0x20.
bool header_value_sendable(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

bool ascii_eq_ignore_case(std::string_view a, std::string_view b) { return ascii_equal_folded(a, b); }

// Compares with case as written, so the method must be upper-cased first, as `relay_upload_plan`
// does.
bool method_has_body(std::string_view method) { return method == "PUT" || method == "POST" || method == "PATCH"; }

// A quote or line break would end the quoted filename in the multipart header, and a slash would
// turn the name into a path.
bool filename_char_forbidden(std::string_view text) { return text.find_first_of("\"\r\n/\\") != std::string_view::npos; }

// Nothing returned means only that the bytes match none of these signatures, not that they are no
// image.
std::optional<std::string_view> image_magic_type(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return "image/png";
    if (bytes.starts_with("\xff\xd8\xff"))
        return "image/jpeg";
    if (bytes.starts_with("BM"))
        return "image/bmp";
    // Bytes 4 to 7 hold the RIFF size and are skipped. The length test comes first because
    // `substr(8, 4)` throws on text shorter than 8 bytes.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    return std::nullopt;
}

std::string sha256_hex(std::string_view bytes) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return hex_lower(digest);
}

// Used for both ends of a relay and for a fetch. The rules run from form to permission: a relay
// URL must be present, then pass `url_https_check`, then have a host that `net` allows. An empty
// fetch URL has no message of its own and gets the https one.
Result<void> net_url_check(NetEnd end, std::string_view url, const Json& net) {
    const std::string_view side = end == NetEnd::RelayFrom ? "from" : "to";
    if (end != NetEnd::Fetch && url.empty())
        return fail(fmt::format("relay: {}.url is required", side));
    if (!url_https_check(url)) {
        if (end == NetEnd::Fetch)
            return fail("fetch: only https URLs may be fetched");
        return fail(fmt::format("relay: {}.url must be https", side));
    }
    if (!host_allowed(net, url))
        // A redirect's address comes from the server: its host may hold any bytes.
        return fail(fmt::format("{}: {} is not in this plugin's manifest", end_kind(end),
                                utf8_lossy(url_host_bare(url).value_or(""))));
    return {};
}

// The URL is settled before any option is read, so a bad URL is the failure reported even when the
// method is wrong too. The body stays optional, which keeps an absent body apart from an empty
// one.
Result<FetchPlan> fetch_plan(const Json& payload, const Json& net) {
    FetchPlan plan;
    plan.url = text_member(payload, "url").value_or("");
    if (auto checked = net_url_check(NetEnd::Fetch, plan.url, net); !checked)
        return fail(checked.error());
    const Json& options = member(payload, "options");
    plan.method = ascii_upper(text_member(options, "method").value_or("GET"));
    // The token rule keeps spaces and line breaks out of the method; an empty one fails here as
    // well.
    if (!http_token(plan.method))
        return fail("fetch: that is not an HTTP method");
    plan.headers = string_headers(member(options, "headers"));
    plan.body = text_member(options, "body");
    return plan;
}

// "from" is checked before "to", so its message wins when both are wrong. The headers for "to" are
// left to `relay_upload_plan`, which runs once the source bytes are there.
Result<RelayEnds> relay_ends(const Json& payload, const Json& net) {
    const Json& from = member(payload, "from");
    const Json& to = member(payload, "to");
    RelayEnds ends;
    ends.from_url = text_member(from, "url").value_or("");
    if (auto checked = net_url_check(NetEnd::RelayFrom, ends.from_url, net); !checked)
        return fail(checked.error());
    ends.to_url = text_member(to, "url").value_or("");
    if (auto checked = net_url_check(NetEnd::RelayTo, ends.to_url, net); !checked)
        return fail(checked.error());
    ends.from_headers = string_headers(member(from, "headers"));
    return ends;
}

// Writes one part per member, in member order, with the source bytes in place of the value
// "@from". `filename` goes between quotes unescaped, so the caller must have passed it through
// `filename_char_forbidden`.
Result<MultipartBody> relay_multipart_body(const Json& members, std::string_view source, std::string_view content_type,
                                           std::string_view filename, const BoundarySeed& seed) {
    // Parts are not searched for the boundary, so keeping it distinct from their content rests on
    // the seed. The same seed and input give the same body.
    const std::string boundary = "corvanta" + hex_lower(seed);
    MultipartBody made;
    made.body.reserve(source.size() + 512);
    bool from_seen = false;
    if (members.is_object()) {
        for (const auto& [name, value] : members.items()) {
            // The name is written inside quotes in the part header, where any of these characters
            // would end it early.
            if (name.find_first_of("\"\r\n") != std::string::npos)
                return fail(fmt::format("relay: \"{}\" is not a form field name", name));
            if (!value.is_string())
                return fail(fmt::format("relay: {} must be a string", name));
            const std::string& text = value.get_ref<const std::string&>();
            made.body += "--" + boundary + "\r\n";
            // Only the exact text "@from" stands for the source; "@from " with a trailing space is
            // sent as an ordinary value.
            if (text != "@from") {
                made.body += fmt::format("Content-Disposition: form-data; name=\"{}\"\r\n\r\n", name);
                made.body += text;
            } else {
                if (from_seen)
                    return fail("relay: only one part may be @from");
                from_seen = true;
                made.body += fmt::format("Content-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\n", name,
                                         filename);
                made.body += fmt::format("Content-Type: {}\r\n\r\n", content_type);
                made.body.append(source);
            }
            // This line break belongs to the delimiter that follows, not to the part's content.
            made.body += "\r\n";
        }
    }
    // An empty object and a non-object both end up here, having added no part.
    if (!from_seen)
        return fail("relay: no part is @from, so nothing would be uploaded");
    made.body += "--" + boundary + "--\r\n";
    made.content_type = "multipart/form-data; boundary=" + boundary;
    return made;
}

// The steps run in a fixed order: stated type, signature, hash, skip test, then filename, method
// and body. A skipped upload therefore returns with only its size, hash and flag set, and its
// filename and method are never checked.
Result<RelayUpload> relay_upload_plan(const Json& payload, std::string source, const BoundarySeed& seed) {
    const std::string content_type = text_member(payload, "contentType").value_or("");
    if (content_type.empty())
        return fail("relay: contentType is required — say what the bytes are");
    // Only a recognised signature can contradict the stated type, and the match is exact:
    // "image/jpg" for JPEG bytes is refused, while bytes of an unknown kind pass as stated.
    if (auto sniffed = image_magic_type(source); sniffed && *sniffed != content_type)
        return fail(fmt::format("relay: contentType says {} and the source sent {}", content_type, *sniffed));

    RelayUpload upload;
    // Size and hash are taken from the source itself, before it is moved or wrapped, so they never
    // include multipart framing.
    upload.bytes = source.size();
    upload.sha256 = sha256_hex(source);
    if (auto skip = text_member(payload, "skipIfSha256"); skip && ascii_eq_ignore_case(*skip, upload.sha256)) {
        upload.skipped = true;
        return upload;
    }

    // An absent filename becomes "upload", but one given as empty text is refused. The check also
    // applies when the body is sent raw.
    const std::string filename = text_member(payload, "filename").value_or("upload");
    if (filename.empty() || filename_char_forbidden(filename))
        return fail("relay: that filename is not one");
    const Json& to = member(payload, "to");
    upload.method = ascii_upper(text_member(to, "method").value_or("POST"));
    if (!method_has_body(upload.method))
        return fail(fmt::format("relay: {} does not carry a body", upload.method));

    std::string body_type = content_type;
    if (const Json& multipart = member(to, "multipart"); multipart.is_object()) {
        auto made = relay_multipart_body(multipart, source, content_type, filename, seed);
        if (!made)
            return fail(made.error());
        upload.body = std::move(made->body);
        body_type = std::move(made->content_type);
    } else {
        upload.body = std::move(source);
    }
    // The plugin's own content-type is dropped below in favour of this one; for multipart it
    // carries the boundary, without which the receiver could not split the body.
    upload.headers.emplace_back("content-type", std::move(body_type));
    for (auto& header : string_headers(member(to, "headers")))
        if (!ascii_eq_ignore_case(header.first, "content-type"))
            upload.headers.push_back(std::move(header));
    return upload;
}

Json relay_skipped_answer(const RelayUpload& upload) {
    Json answer = Json::object();
    answer["ok"] = true;
    answer["skipped"] = true;
    answer["bytes"] = upload.bytes;
    answer["sha256"] = upload.sha256;
    return answer;
}

Json relay_answer(Json response, const RelayUpload& upload) {
    response["bytes"] = upload.bytes;
    response["sha256"] = upload.sha256;
    return response;
}

ResponseHead::Step ResponseHead::take(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        // A new head: an informational one before it, or a hop the client was not asked to follow.
        m_headers.clear();
        m_done = false;
        m_status = 0;
        // With no space in the line, `find` gives npos; the clamp then leaves an empty rest and
        // the status stays 0.
        std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
        rest = trim_spaces(rest);
        // "200 OK" builds up as 2, 20, 200. Stopping at three digits keeps a long number from
        // overflowing.
        for (std::size_t i = 0; i < 3 && i < rest.size() && ascii_digit(rest[i]); ++i)
            m_status = m_status * 10 + (rest[i] - '0');
    }
    // The size is not reset by a new status line, so the limit covers all heads and trailers
    // together.
    m_size += line.size();
    if (m_size > k_response_head_limit)
        return Step::TooLarge;
    if (m_done)
        return Step::Done;  // trailers after the body: not part of the answer
    if (line.starts_with("HTTP/"))
        return Step::More;
    if (trim_spaces(line).empty()) {
        // A 1xx head is followed by another one, so its blank line does not finish the answer.
        if (m_status >= 100 && m_status < 200)
            return Step::More;
        m_done = true;
        return Step::Done;
    }
    // `front()` is valid here because empty lines have already returned above.
    if (line.front() == ' ' || line.front() == '\t')
        return Step::More;  // an obsolete folded line
    const auto colon = line.find(':');
    // A line that is no header, such as "Bad Name: x" with its space, is passed over without
    // failing the response.
    if (colon == std::string_view::npos || !http_token(line.substr(0, colon)))
        return Step::More;
    m_headers.emplace_back(ascii_lowered(line.substr(0, colon)), std::string(trim_spaces(line.substr(colon + 1))));
    return Step::More;
}

// The search runs backwards, so the last of several equal names wins. `name` must be lower case,
// as `take` stores names, and the view is good only until the stored headers change.
std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
    for (auto it = m_headers.rbegin(); it != m_headers.rend(); ++it)
        if (it->first == name)
            return it->second;
    return std::nullopt;
}

// No result means the length is unknown, which is not the same as 0. A transfer-encoding overrides
// any content-length, since the length then does not describe the body.
std::optional<std::uint64_t> ResponseHead::stated_length() const {
    if (header("transfer-encoding"))
        return std::nullopt;
    const auto length = header("content-length");
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the loop below
    // cannot overflow. Signs and lists such as "5, 5" fail the digit test.
    if (!length || length->empty() || length->size() > 19 || !std::all_of(length->begin(), length->end(), ascii_digit))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : *length)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

// A value with any byte outside printable ASCII and tab is left out whole. Of repeated names the
// last visible value stays.
Json response_headers_object(const HeaderList& headers) {
    Json object = Json::object();
    for (const auto& [name, value] : headers) {
        const bool visible = std::all_of(value.begin(), value.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte >= 0x20 && byte <= 0x7e) || byte == '\t';
        });
        if (visible)
            object[ascii_lowered(name)] = value;
    }
    return object;
}

// Bytes that are not UTF-8 are replaced to make the body a valid JSON string, so its length can
// differ from what was received.
Json response_object(int status, const HeaderList& headers, std::string_view body) {
    Json object = Json::object();
    object["status"] = status;
    object["ok"] = status >= 200 && status <= 299;
    object["headers"] = response_headers_object(headers);
    object["body"] = utf8_lossy(body);
    return object;
}

// The flag in the step says whether the body is sent again. A POST answered with 302 becomes a GET
// without a body; answered with 307 it stays a POST with one. Statuses such as 304 give no step.
std::optional<RedirectStep> redirect_step(int status, std::string_view method) {
    switch (status) {
        case 301:
        case 302:
        case 303:
            return RedirectStep{method == "GET" || method == "HEAD" ? std::string(method) : std::string("GET"), false};
        case 307:
        case 308:
            return RedirectStep{std::string(method), true};
        default:
            return std::nullopt;
    }
}

bool same_origin(std::string_view a, std::string_view b) {
    const Origin first = url_origin(a);
    const Origin second = url_origin(b);
    return first.scheme == second.scheme && first.host == second.host && first.port == second.port;
}

// The two conditions work independently: content headers go when the body they describe is
// dropped, and credentials go when the next hop is another origin, so that it does not receive
// them. Names match in any case because the plugin's spelling is kept until here.
HeaderList redirect_headers(HeaderList headers, bool body_dropped, bool origin_changed) {
    constexpr std::string_view content[] = {"content-type", "content-length", "transfer-encoding"};
    constexpr std::string_view credentials[] = {"authorization", "cookie", "cookie2", "proxy-authorization",
                                                "www-authenticate"};
    const auto listed = [](std::span<const std::string_view> names, std::string_view name) {
        return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return ascii_eq_ignore_case(n, name); });
    };
    std::erase_if(headers, [&](const auto& header) {
        return (body_dropped && listed(content, header.first)) || (origin_changed && listed(credentials, header.first));
    });
    return headers;
}

}  // namespace corvanta::core
