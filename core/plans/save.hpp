// What saving a plan writes and when it may replace a file: the request, the file's text, the
// names the page may give, and the guard that keeps one plan from overwriting another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

struct PlanSaveRequest {
    Json plan;                        // valid, as `plan_parse` says
    std::string file;                 // the file name its name gives: stem + ".json"
    std::optional<std::string> from;  // the file the composer opened it from, when the page said
};

// The payload {plan, from?} checked in order: a plan present, valid, with a name that makes a file
// name. The sentences are the ones the page shows.
Result<PlanSaveRequest> plan_save_request(const Json& payload);

// The file's text: the document with "apiVersion" 1 (in its place, or added last), two spaces of
// indentation per level, one line feed at the end.
Result<std::string> plan_save_text(const Json& plan);

// A bare plan file name: at least 5 characters, ending in ".json", without "/", "\", ":", ".."
// or a NUL byte.
bool plan_file_name_valid(std::string_view file);

// "\"{file}\" is not the name of a plan file"
std::string plan_file_refusal(std::string_view file);

// Whether `from` names `file`, letter case aside: the plan is being resaved over its own file.
bool plan_from_same(std::string_view from, std::string_view file);

// Refuses to replace `existing` (the bytes at the target) when they hold a valid plan whose name is
// not exactly `name`, unless the save comes from that file. Anything that is not a plan may go.
Result<void> plan_replace_check(std::string_view file, std::string_view existing, std::string_view name,
                                const std::optional<std::string>& from);

}  // namespace corvanta::core
