/*
 * Turns one typed line into an address by trying readings in a fixed order: text holding "://" is
 * taken as a full address, text without white space is tried as a host, and whatever is left
 * becomes a web search. The first reading that fits decides, and its result still has to pass
 * browser_url_allowed, so a refused address gives nothing instead of falling through to a search.
 * The functions keep no state between calls.
 */
#include "core/browser/address.hpp"

#include <array>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/browser/url.hpp"

namespace corvanta::core {

namespace {

// The first entry is the default for both search_engine_of and search_engine_setting, so
// reordering changes what an unknown or absent id means.
constexpr std::array k_engines = {
    SearchEngine{"duckduckgo", "DuckDuckGo", "https://duckduckgo.com/?q="},
    SearchEngine{"bing", "Bing", "https://www.bing.com/search?q="},
    SearchEngine{"google", "Google", "https://www.google.com/search?q="},
};

// Compared whole with what url_host returns, so entries must be lower case, without a port, and
// keep the brackets of an IPv6 literal.
constexpr std::array<std::string_view, 4> k_loopback = {"localhost", "127.0.0.1", "0.0.0.0", "[::1]"};

bool holds_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        if (step.valid && unicode_space(step.code))
            return true;
        at += step.length;
    }
    return false;
}

// A bare name is an address only when a port follows it: "devbox:3000", not "devbox:" or "devbox:30a".
bool has_port(std::string_view text) {
    std::string_view authority = text.substr(0, text.find_first_of("#/?"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == authority.size())
        return false;
    for (const char c : authority.substr(colon + 1))
        if (!ascii_digit(c))
            return false;
    return true;
}

std::optional<std::string> allowed(std::string address) {
    if (!browser_url_allowed(address))
        return std::nullopt;
    return address;
}

}  // namespace

const SearchEngine& search_engine_of(std::string_view id) {
    for (const SearchEngine& engine : k_engines)
        if (engine.id == id)
            return engine;
    return k_engines[0];
}

std::string search_engine_setting(const Json& settings) {
    if (settings.is_object())
        if (const auto found = settings.find("searchEngine"); found != settings.end() && found->is_string())
            return found->get<std::string>();
    return std::string(k_engines[0].id);
}

std::string search_query_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        // Unsigned, because a negative char shifted right would index before the start of `hex`.
        // "é" in UTF-8 is the bytes C3 A9 and comes out as "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> browser_address_resolve(std::string_view typed, std::string_view engine) {
    const std::string_view text = unicode_trim(typed);
    if (text.empty())
        return std::nullopt;
    if (text.find("://") != std::string_view::npos)
        return allowed(std::string(text));
    if (!holds_space(text)) {
        if (const auto host = url_host(text)) {
            for (const std::string_view loopback : k_loopback)
                if (*host == loopback)
                    return allowed("http://" + std::string(text));
            if (host->find('.') != std::string::npos)
                return allowed("https://" + std::string(text));
            if (has_port(text))
                return allowed("http://" + std::string(text));
        }
    }
    return allowed(std::string(search_engine_of(engine).query_prefix) + search_query_encode(text));
}

}  // namespace corvanta::core
