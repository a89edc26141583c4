// The guard settings of every git run and the filter names read from `git config`.
#include "core/projects/git_guard.hpp"

#include <algorithm>
#include <optional>

namespace corvanta::core {

namespace {

// Turns a repository's filter drivers off in two passes: the output of the query is reduced to
// driver names, and those names become "-c" settings for later git commands. The same prefix is
// cut from each key and put back in front of each name, so a setting addresses the key that was
// read.
constexpr std::string_view k_filter_section = "filter.";

// The driver name of a "filter.<name>.<key>" key; the name may itself hold dots, the key cannot.
std::optional<std::string_view> filter_name_of(std::string_view key) {
    if (!key.starts_with(k_filter_section))
        return std::nullopt;
    key.remove_prefix(k_filter_section.size());
    // The last dot splits name from key: "filter.a.b.clean" gives "a.b", while "filter.clean" has
    // no second dot and gives nothing.
    const auto last_dot = key.rfind('.');
    if (last_dot == std::string_view::npos)
        return std::nullopt;
    return key.substr(0, last_dot);
}

// Every other scope, an unfamiliar one included, counts as the repository's.
bool users_own(std::string_view scope) { return scope == "system" || scope == "global"; }

}  // namespace

const std::vector<std::string>& git_filter_query() {
    static const std::vector<std::string> query{"config", "-z", "--name-only", "--show-scope", "--get-regexp",
                                                "^filter\\."};
    return query;
}

std::vector<std::string> git_filter_names(std::string_view listed) {
    std::vector<std::string> names;
    while (!listed.empty()) {
        const auto scope_end = listed.find('\0');
        if (scope_end == std::string_view::npos)
            break;
        const std::string_view scope = listed.substr(0, scope_end);
        listed.remove_prefix(scope_end + 1);
        const auto key_end = listed.find('\0');
        const std::string_view key = listed.substr(0, key_end);
        // Both fields are consumed before any entry is skipped, which keeps the scope and key
        // pairs in step. A last key without its NUL takes all that remains; npos + 1 would wrap to
        // 0 and consume nothing.
        listed.remove_prefix(key_end == std::string_view::npos ? listed.size() : key_end + 1);
        const auto name = filter_name_of(key);
        if (!name || users_own(scope))
            continue;
        if (std::find(names.begin(), names.end(), *name) == names.end())
            names.emplace_back(*name);
    }
    return names;
}

Result<std::vector<std::string>> git_guard_arguments(const std::vector<std::string>& filters) {
    std::vector<std::string> arguments{"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null"};
    for (const std::string& name : filters) {
        // Git cuts a "-c" text at its first "=", so a driver named "a=b" would set "filter.a"
        // instead.
        if (name.find('=') != std::string::npos)
            return fail("the repository configures a filter git cannot be told to skip: " + name);
        // The "=" stays even before an empty value, since git reads a key without one as true.
        for (const char* setting : {".clean=", ".smudge=", ".process=", ".required=false"}) {
            arguments.emplace_back("-c");
            arguments.push_back(std::string(k_filter_section) + name + setting);
        }
    }
    return arguments;
}

}  // namespace corvanta::core
