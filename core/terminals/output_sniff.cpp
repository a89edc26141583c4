// Only plain http on loopback hosts is reported: that is what development servers print, and
// nothing else should steer a browser tile from terminal output.
#include "core/terminals/output_sniff.hpp"

#include <array>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/browser/url.hpp"
#include "core/terminals/ansi_strip.hpp"

namespace corvanta::core {

namespace {

constexpr std::string_view k_scheme = "http://";

// Compared with lowered text, so each entry must be lower case.
constexpr std::array<std::string_view, 8> k_build_markers = {
    "compiled successfully", "compiled with warnings", "build succeeded", "build finished",
    "built in ",             "rebuilt in ",            "found 0 errors",  "watching for file changes",
};

bool address_stop(const Utf8Step& step) {
    if (step.valid && unicode_space(step.code))
        return true;
    switch (step.code) {
    case '"': case '\'': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return true;
    default:
        return false;
    }
}

bool loopback_host(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "0.0.0.0" || host == "[::1]";
}

bool ascii_digits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again. `from` must not be empty, since an empty text is found at every position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// `start` lies just past the scheme, so the candidate begins with the host, as in
// "localhost:5173/app".
std::optional<std::string> address_at(std::string_view text, std::size_t start) {
    std::size_t end = start;
    while (end < text.size()) {
        const Utf8Step step = utf8_step(text, end);
        if (address_stop(step))
            break;
        end += step.length;
    }
    std::string candidate(text.substr(start, end - start));

    const auto host = url_host(candidate);
    if (!host || !loopback_host(*host))
        return std::nullopt;
    const std::string_view authority = std::string_view(candidate).substr(0, candidate.find_first_of("#/?"));
    const std::size_t colon = authority.rfind(':');
    // A port in digits is required. "localhost:3000/app" gives "3000" and passes; "localhost/app"
    // has no colon and is refused. "[::1]" alone is refused too, because its last colon leaves
    // "1]".
    if (colon == std::string_view::npos || !ascii_digits(authority.substr(colon + 1)))
        return std::nullopt;

    if (*host == "0.0.0.0")
        replace_all(candidate, "0.0.0.0", "localhost");
    // Prose around an address: "(see http://localhost:3000/)." must not carry its punctuation.
    while (!candidate.empty() && (candidate.back() == ')' || candidate.back() == ',' || candidate.back() == '.'))
        candidate.pop_back();
    std::string address = std::string(k_scheme) + candidate;
    // Checked last, on the rewritten and shortened text, so the address judged is exactly the one
    // returned.
    if (!browser_url_allowed(address))
        return std::nullopt;
    return address;
}

// Moves a cut forward off UTF-8 continuation bytes, so the kept text starts on a character.
std::size_t boundary_from(std::string_view text, std::size_t cut) {
    // A cut on the second byte of "é" (C3 A9) moves one byte on and drops the whole character. A
    // cut at the end of the text stays there.
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        ++cut;
    return cut;
}

std::optional<std::string> plain_line_address(std::string_view plain) {
    std::optional<std::string> found;
    // The last accepted address wins, and a refused one after it does not clear it. Resuming one
    // byte on, not after the address, also finds an address inside another's query.
    for (std::size_t at = plain.find(k_scheme); at != std::string::npos; at = plain.find(k_scheme, at + 1)) {
        if (auto address = address_at(plain, at + k_scheme.size()))
            found = std::move(address);
    }
    return found;
}

bool plain_line_built(std::string_view plain) {
    const std::string lowered = ascii_lowered(plain);
    for (std::string_view marker : k_build_markers)
        if (lowered.find(marker) != std::string::npos)
            return true;
    return false;
}

}  // namespace

std::optional<std::string> sniff_line_address(std::string_view line) { return plain_line_address(ansi_strip(line)); }

bool sniff_line_built(std::string_view line) { return plain_line_built(ansi_strip(line)); }

std::optional<Json> terminal_output_sniff(std::string_view session_id, std::string& unfinished,
                                          std::string_view chunk) {
    unfinished.append(chunk);
    std::optional<std::string> address;
    bool built = false;

    // Lines are taken by position, not by erasing the front, so a 64 KiB chunk of short lines
    // costs one pass.
    std::size_t start = 0;
    // Either byte ends a line, so a progress line redrawn with a bare "\r" is scanned at each
    // redraw. "\r\n" merely yields an extra empty line, which matches nothing.
    for (std::size_t end = unfinished.find_first_of("\r\n"); end != std::string::npos;
         end = unfinished.find_first_of("\r\n", start)) {
        // Stripped once for both checks, and only when the line is complete: the carried text
        // stays raw, so an escape sequence split between two chunks is joined before it is
        // removed.
        const std::string plain = ansi_strip(std::string_view(unfinished).substr(start, end - start));
        if (auto found = plain_line_address(plain))
            address = std::move(found);
        built = built || plain_line_built(plain);
        start = end + 1;
    }
    // `start` is just past the last line end; when the chunk completed no line it is 0 and nothing
    // is erased.
    unfinished.erase(0, start);
    // The end of a long unfinished line is kept and its front dropped: 5000 bytes lose the first
    // 904, or slightly more when that cut falls inside a character.
    if (unfinished.size() > k_sniff_carry_limit)
        unfinished.erase(0, boundary_from(unfinished, unfinished.size() - k_sniff_carry_limit));

    if (!address && !built)
        return std::nullopt;
    Json payload = Json::object();
    payload["id"] = session_id;
    if (address)
        payload["url"] = std::move(*address);
    if (built)
        payload["rebuilt"] = true;
    return payload;
}

}  // namespace corvanta::core
