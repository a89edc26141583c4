// Markdown checklists as run task lists: which lines are tasks, what each waits for, the key that
// finds a task again after the file was edited, and what a pass may start.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

struct RunTask {
    std::optional<std::size_t> parent;  // position in the task list of the task this one is nested under
    std::string key;                    // occurrence, NUL, text
    std::string text;
    std::optional<std::string> command;  // a task whose whole text is `a command`
    std::size_t line = 0;                // from 0
    std::size_t mark = 0;                // byte offset of the box character in the file
    std::size_t indent = 0;              // columns before the bullet
    bool done = false;

    std::string_view kind() const { return command ? "command" : "prompt"; }
};

// The checklist lines of `text`, in file order. Lines inside ``` or ~~~ fences are never tasks;
// a fence left open hides the rest of the file.
std::vector<RunTask> run_tasks_parse(std::string_view text);

// '`' or '~' when the line, leading white space aside, opens or closes a fence of that character.
std::optional<char> run_fence_open(std::string_view line);

// What each task is sent with: its text, or "Part of: {ancestors}\n\n{text}" under a parent.
std::vector<std::string> run_prompts(const std::vector<RunTask>& tasks);

// The open tasks whose parent, if any, is done, in ascending position.
std::vector<std::size_t> run_runnable(const std::vector<RunTask>& tasks);

// {path, name, tasks, prompts, runnable, done, total, ok: true}.
Json run_reading(std::string_view path, std::string_view name, const std::vector<RunTask>& tasks);

}  // namespace corvanta::core
