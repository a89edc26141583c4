// One input for the plugin source parser and the archive entry-name rules, shared by the fuzz
// replay of the unit tests and a libFuzzer target. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <variant>

#include "core/plugins/archive_rules.hpp"
#include "core/plugins/plugin_files.hpp"
#include "core/plugins/plugin_source.hpp"

namespace corvanta::fuzz {

inline int plugin_source_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto source = core::plugin_source_parse(text, [](std::string_view) { return false; });
    if (!source) {
        if (source.error().empty())
            std::abort();
    } else if (const auto* repository = std::get_if<core::RepositorySource>(&*source)) {
        // What passed asks the site for no "." or ".." segment and never leaves the API's host.
        if (!core::github_name_check(repository->owner) || !core::github_name_check(repository->repo))
            std::abort();
        const std::string asked = core::repository_zipball_url("https://api.github.com", *repository);
        std::string_view url = asked;
        if (!url.starts_with("https://api.github.com/repos/") || url.find('\\') != std::string_view::npos)
            std::abort();
        for (;;) {
            const std::size_t slash = url.find('/');
            const std::string_view segment = url.substr(0, slash);
            if (segment == "." || segment == "..")
                std::abort();
            if (slash == std::string_view::npos)
                break;
            url.remove_prefix(slash + 1);
        }
    }
    // An entry name that stays inside, joined to a folder and made normal, is still below it.
    if (!core::zip_entry_escapes(text)) {
        const std::string normal =
            (std::filesystem::path("/r") / core::zip_listing_name(text)).lexically_normal().string();
        if (normal != "/r" && !normal.starts_with("/r/"))
            std::abort();
    }
    return 0;
}

}  // namespace corvanta::fuzz
