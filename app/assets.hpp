// Serves the embedded pages under the application's scheme, with the security policy on HTML.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace corvanta::app {

const struct AssetEntry* asset_lookup(std::string_view path);
std::optional<std::string> asset_decompress(const AssetEntry& entry);
// `page_policy` goes with every HTML page as its Content-Security-Policy header.
platform::SchemeResponse asset_serve(const std::string& uri_path, const std::string& page_policy);

}  // namespace corvanta::app
