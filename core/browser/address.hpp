// What a line typed into a browser tile's address bar means: an address, a web search, or
// nowhere a tile may go.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

struct SearchEngine {
    std::string_view id;
    std::string_view label;
    std::string_view query_prefix;  // the encoded query is appended to it
};

// DuckDuckGo for every id but exactly "bing" and "google".
const SearchEngine& search_engine_of(std::string_view id);

// The settings' `searchEngine` when it is a string, else "duckduckgo".
std::string search_engine_setting(const Json& settings);

// Trimmed of Unicode white space; a full address kept as typed when allowed; a loopback host
// over http, a dotted one over https, a bare name only with a port; anything else searched.
// Nothing when the result is not an allowed address.
std::optional<std::string> browser_address_resolve(std::string_view typed, std::string_view engine);

// Letters, digits and "-._~" kept, a space as "+", every other byte as "%XX".
std::string search_query_encode(std::string_view text);

}  // namespace corvanta::core
