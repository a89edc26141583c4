// Reading what git prints: the status of a working tree from `git status --porcelain=v1 --branch`,
// and the sentence a refusing git gives on its standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

struct GitStatus {
    std::string branch = "?";  // "detached" for a detached HEAD
    std::uint64_t ahead = 0;
    std::uint64_t behind = 0;
    bool dirty = false;
    std::uint64_t files = 0;  // file entries; a rename is one
};

GitStatus git_status_parse(std::string_view text);

// {isRepo: true, branch, ahead, behind, dirty, files}
Json git_status_json(const GitStatus& status);
// {isRepo: false}: the folder holds no .git.
Json git_status_not_repo();
// {isRepo: false, error: true}: git could not run, took too long, or failed without output.
Json git_status_failed();

// The first three non-empty lines of git's standard error, each trimmed, joined with " — ";
// "git refused, without saying why" when there are none.
std::string git_refusal(std::string_view stderr_text);

}  // namespace corvanta::core
