// What the user named to add a plugin: a folder or a zip on this machine, or a plugin in a public
// GitHub repository (owner/repo, or a link copied from the site); its short label, the address
// its archive is asked for at, and the sentence for each answer the site can give.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr std::string_view k_repository_web_host = "github.com";
inline constexpr std::string_view k_repository_api_base = "https://api.github.com";
inline constexpr std::uint64_t k_repository_download_limit = 33554432;

struct LocalSource {
    std::string path;  // exactly as given
};

struct RepositorySource {
    std::string owner;
    std::string repo;
    std::optional<std::string> ref;
    std::optional<std::string> path;
    bool operator==(const RepositorySource&) const = default;
};

using PluginSource = std::variant<LocalSource, RepositorySource>;

// 1 to 100 ASCII letters, digits, "-", "." or "_", and neither "." nor "..".
bool github_name_check(std::string_view name);

// `exists` answers whether the text, as given, names anything on disk.
Result<PluginSource> plugin_source_parse(std::string_view text, const std::function<bool(std::string_view)>& exists);

// owner/repo, then "@" and the ref, then "/" and the path, each when present.
std::string plugin_source_label(const RepositorySource& source);

// `api_base` followed by "/repos/{owner}/{repo}/zipball" and, with a ref, "/" and the ref.
std::string repository_zipball_url(std::string_view api_base, const RepositorySource& source);

// The message for a final answer that is not a success; nothing for 200 to 299.
std::optional<std::string> repository_status_refusal(long status, const RepositorySource& source);

// "could not reach GitHub for {}".
std::string repository_unreachable(const RepositorySource& source);
// "{} is larger than a plugin repository should be".
std::string repository_too_large(const RepositorySource& source);
inline constexpr std::string_view k_download_cut_short = "the download stopped part way";

}  // namespace corvanta::core
