// What keeps a repository's own configuration from starting programs when the dashboard runs git:
// the settings put before every git command, and the repository's filter drivers turned off.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::core {

// The arguments of the read that lists the configured filter keys, each as its scope and its
// name, NUL-terminated. It runs behind git_guard_arguments({}): reading configuration runs no
// filter, and git answers exit code 1 when nothing matches.
const std::vector<std::string>& git_filter_query();

// The filter drivers the repository configures, from the query's output: each name once, in the
// order met. A driver set only in the user's own configuration (scopes "system" and "global", such
// as git-lfs) keeps running; one with any key from elsewhere (the repository's config, its worktree
// config, the files they include) is listed. Keys without a driver name configure nothing.
std::vector<std::string> git_filter_names(std::string_view listed);

// "-c" settings: no fsmonitor, no hooks (post-checkout, post-index-change, reference-transaction
// and the rest), and for each named driver empty clean, smudge and process commands, which git
// takes as no filter, and required false, so that a skipped filter is no failure. Fails for a name
// holding "=", which git would split there and so never turn off.
Result<std::vector<std::string>> git_guard_arguments(const std::vector<std::string>& filters);

}  // namespace corvanta::core
