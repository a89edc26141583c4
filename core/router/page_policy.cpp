// The embedded pages' security policy and asset lookup rules.
#include "core/router/page_policy.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/base/ascii.hpp"
#include "core/base/percent.hpp"

namespace corvanta::core {

namespace {

// Text that is empty or all blanks gives an empty string, which the caller uses to skip empty
// directives.
std::string trim(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

std::string content_security_policy(std::optional<std::uint16_t> media_port) {
    const std::string media =
        media_port ? " http://127.0.0.1:" + std::to_string(*media_port) : std::string();
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
           "asset: http://asset.localhost plugin-asset: http://plugin-asset.localhost; media-src 'self' "
           "asset: http://asset.localhost plugin-asset: http://plugin-asset.localhost" +
           media +
           "; frame-src 'self' asset: http://asset.localhost; font-src 'self' data:; connect-src 'self' ipc: "
           "http://ipc.localhost; object-src 'none'; base-uri 'self'; form-action 'none'";
}

std::string asset_request_path(std::string_view uri_path) {
    std::string_view path = uri_path;
    // Done before decoding, so just a literal slash is dropped and an encoded one at the end
    // survives.
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    std::string decoded = percent_decode_lenient(path);
    // "/" has become empty by now, while "//" is still "/"; both mean the start page.
    if (decoded.empty() || decoded == "/")
        return "/index.html";
    // front() is valid here because the empty case has returned. "app.js" becomes "/app.js", the
    // same form as a path that came with its slash.
    if (decoded.front() != '/')
        decoded.insert(decoded.begin(), '/');
    return decoded;
}

// For "/help" this gives "/help", "/help.html", "/help/index.html" and "/index.html", so a path
// that matches nothing else ends at the start page.
std::vector<std::string> asset_path_candidates(const std::string& path) {
    return {path, path + ".html", path + "/index.html", "/index.html"};
}

// Hashes are appended as given, so each must already be a quoted source such as 'sha256-…'. A
// policy without script-src gains none, as no directive is created.
std::string page_policy_header(std::string_view policy, const std::vector<std::string>& script_hashes) {
    std::string out;
    std::size_t start = 0;
    // `start` passes the size after the last piece, which ends the loop: "a;b" runs with start 0
    // and 2, then stops at 4.
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos)
            end = policy.size();
        std::string directive = trim(policy.substr(start, end - start));
        start = end + 1;
        // Drops what a trailing or doubled ";" leaves behind, so the output has no empty
        // directives.
        if (directive.empty())
            continue;
        std::string name = directive.substr(0, directive.find(' '));
        // Without hashes the directive stays as it is, and 'self' is not added either.
        if (name == "script-src" && !script_hashes.empty()) {
            if (directive.find(" 'self'") == std::string::npos)
                directive += " 'self'";
            for (const auto& hash : script_hashes)
                directive += " " + hash;
        }
        if (!out.empty())
            out += "; ";
        out += directive;
    }
    return out;
}

std::string mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
        {".html", "text/html"},        {".js", "text/javascript"},   {".mjs", "text/javascript"},
        {".css", "text/css"},          {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},         {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},         {".webp", "image/webp"},      {".ico", "image/x-icon"},
        {".woff", "font/woff"},        {".woff2", "font/woff2"},     {".ttf", "font/ttf"},
        {".wasm", "application/wasm"},
    }};
    // The last dot counts only if no "/" follows it: in "/v1.2/readme" it belongs to a folder, so
    // the file has no extension.
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return "application/octet-stream";
    // The extension keeps its dot, as the table does, and is lowered so that "A.PNG" matches
    // ".png".
    const std::string extension = ascii_lowered(path.substr(dot));
    for (const auto& [ext, type] : types)
        if (ext == extension)
            return std::string(type);
    return "application/octet-stream";
}

}  // namespace corvanta::core
