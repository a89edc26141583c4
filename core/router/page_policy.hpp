// The content security policy of the embedded pages, and how a page path finds its asset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::core {

// The policy sent with every embedded HTML page, before the script hashes are added. With the
// media endpoint's port, its origin (http://127.0.0.1:PORT) may serve video and sound.
std::string content_security_policy(std::optional<std::uint16_t> media_port = std::nullopt);

// Drops one trailing "/", percent-decodes; empty means "index.html". Leading "/" kept.
std::string asset_request_path(std::string_view uri_path);

// The lookups tried in order: the path, path + ".html", path + "/index.html", "/index.html".
std::vector<std::string> asset_path_candidates(const std::string& path);

// The policy with each hash source added to "script-src" (after 'self', added when missing);
// "style-src" and every other directive stay as they are.
std::string page_policy_header(std::string_view policy, const std::vector<std::string>& script_hashes);

// The MIME type by extension (HTML, JavaScript, CSS, images, fonts, JSON), else octet-stream.
std::string mime_type_for(std::string_view path);

}  // namespace corvanta::core
