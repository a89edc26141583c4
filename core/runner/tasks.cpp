// One pass over the lines, with a hash map of the texts seen so far: a checklist of a hundred
// thousand lines is read in linear time, every pass of a run.
#include "core/runner/tasks.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Widest indentation, in columns, at which a line still counts as an item: a tab and three spaces
// make 7 and pass, two tabs make 8 and do not.
constexpr std::size_t k_indent_limit = 7;
// A tab adds this fixed width wherever it stands, so a space followed by a tab counts 5 columns.
constexpr std::size_t k_tab_columns = 4;

struct Box {
    std::size_t at = 0;  // byte position of the box character in the line
    bool done = false;
    std::string_view text;
};

// The checklist item a line holds, after its indentation: bullet, spaces, "[", box, "]", text.
std::optional<Box> box_read(std::string_view line, std::size_t at) {
    // `at` equals the line's size when the line is all indentation, so the bounds test precedes
    // the read.
    if (at >= line.size() || (line[at] != '-' && line[at] != '*' && line[at] != '+'))
        return std::nullopt;
    std::size_t cursor = at + 1;
    const std::size_t spaces_from = cursor;
    while (cursor < line.size() && line[cursor] == ' ')
        ++cursor;
    // At least one space must follow the bullet. The size test also keeps the reads of "[", the
    // box and "]" inside the line.
    if (cursor == spaces_from || cursor + 2 >= line.size() || line[cursor] != '[')
        return std::nullopt;
    const char box = line[cursor + 1];
    if ((box != ' ' && box != 'x' && box != 'X') || line[cursor + 2] != ']')
        return std::nullopt;
    const std::size_t after = cursor + 3;
    // "]" must be followed by a blank or the end, so "- [x](page)" is no item. "\r" is accepted
    // because lines are split at "\n" alone.
    if (after < line.size() && line[after] != ' ' && line[after] != '\t' && line[after] != '\r')
        return std::nullopt;
    const std::string_view text = unicode_trim(line.substr(after));
    if (text.empty())
        return std::nullopt;
    // For "- [x] tidy" the bracket is at 2, so `at` is 3 and `done` is true.
    return Box{cursor + 1, box != ' ', text};
}

// Only text that is one code span as a whole is a command: "`make test`" gives "make test", while
// "`a` or `b`" is refused for its inner backticks. Three characters is the least that leaves
// something between the ticks.
std::optional<std::string> command_of(std::string_view text) {
    if (text.size() < 3 || text.front() != '`' || text.back() != '`')
        return std::nullopt;
    const std::string_view inner = text.substr(1, text.size() - 2);
    if (inner.find('`') != std::string_view::npos)
        return std::nullopt;
    const std::string_view command = unicode_trim(inner);
    if (command.empty())
        return std::nullopt;
    return std::string(command);
}

}  // namespace

// Serves for opening and closing lines alike; the caller tells them apart by its own state.
// Whatever follows the three characters is ignored.
std::optional<char> run_fence_open(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\v' || line[at] == '\f'))
        ++at;
    const std::string_view rest = line.substr(at);
    if (rest.starts_with("```"))
        return '`';
    if (rest.starts_with("~~~"))
        return '~';
    return std::nullopt;
}

std::vector<RunTask> run_tasks_parse(std::string_view text) {
    std::vector<RunTask> tasks;
    // A stack of possible parents, with indents strictly rising from bottom to top.
    std::vector<std::pair<std::size_t, std::size_t>> open_parents;  // (indent, position)
    std::unordered_map<std::string_view, std::size_t> seen;           // views into `text`
    char fence = 0;  // the open fence's character, 0 for none
    std::size_t offset = 0;
    for (std::size_t number = 0;; ++number) {
        const std::size_t end = text.find('\n', offset);
        const std::string_view line = text.substr(offset, end == std::string_view::npos ? text.npos : end - offset);
        const std::size_t line_offset = offset;

        // A fence closes only on its own character, so "~~~" inside a "```" block changes nothing.
        // A fence left open hides all items after it.
        if (const auto opened = run_fence_open(line)) {
            if (fence == 0)
                fence = *opened;
            else if (fence == *opened)
                fence = 0;
        } else if (fence == 0 && !line.empty()) {
            std::size_t columns = 0;
            std::size_t at = 0;
            for (; at < line.size() && (line[at] == ' ' || line[at] == '\t'); ++at)
                columns += line[at] == '\t' ? k_tab_columns : 1;
            const auto box = columns <= k_indent_limit ? box_read(line, at) : std::nullopt;
            if (box) {
                RunTask task;
                // Removes siblings and deeper items first, so that the top is the nearest item
                // with a smaller indent. With indents 0, 2, 2, 0 the third item drops the second
                // and gets the first as parent, and the fourth has none. Lines that are not items
                // leave the stack alone.
                while (!open_parents.empty() && open_parents.back().first >= columns)
                    open_parents.pop_back();
                if (!open_parents.empty())
                    task.parent = open_parents.back().second;
                // tasks.size() is the position this task takes at the push_back below, so it must
                // be read before that.
                open_parents.emplace_back(columns, tasks.size());
                // A new text starts at 0, so repeats of the same text get 0, 1, 2 and so on, which
                // keeps their keys apart.
                const std::size_t occurrence = seen[box->text]++;
                task.text = std::string(box->text);
                task.key = std::to_string(occurrence);
                // The zero byte separates number and text; without it, occurrence 1 of "0x" and
                // occurrence 10 of "x" would both give "10x".
                task.key += '\0';
                task.key += task.text;
                task.command = command_of(box->text);
                task.line = number;
                // Counts bytes from the start of the whole text: in "a\n- [ ] b" the line starts
                // at 2 and the box is 3 further, so the mark is 5.
                task.mark = line_offset + box->at;
                task.indent = columns;
                task.done = box->done;
                tasks.push_back(std::move(task));
            }
        }

        if (end == std::string_view::npos)
            break;
        offset = end + 1;
    }
    return tasks;
}

// Gives one prompt per task, done or not, so prompts and tasks share the same positions.
std::vector<std::string> run_prompts(const std::vector<RunTask>& tasks) {
    std::vector<std::string> prompts;
    prompts.reserve(tasks.size());
    for (const RunTask& task : tasks) {
        if (!task.parent) {
            prompts.push_back(task.text);
            continue;
        }
        // Parents come before their children, so the chain is walked towards the start.
        std::vector<std::size_t> chain;
        // Each parent has a smaller position than its child, so the walk ends. The positions refer
        // to this very vector, so it must not be filtered or reordered beforehand.
        for (auto at = task.parent; at; at = tasks[*at].parent)
            chain.push_back(*at);
        std::string prompt = "Part of: ";
        // The chain was gathered from the inside out and is read backwards, giving "Part of: A →
        // B", a blank line, then the task's text.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (it != chain.rbegin())
                prompt += " \u2192 ";
            prompt += tasks[*it].text;
        }
        prompt += "\n\n";
        prompt += task.text;
        prompts.push_back(std::move(prompt));
    }
    return prompts;
}

// Looks at the direct parent only. An open task without a parent qualifies at once, so several can
// be runnable together.
std::vector<std::size_t> run_runnable(const std::vector<RunTask>& tasks) {
    std::vector<std::size_t> runnable;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const RunTask& task = tasks[i];
        if (!task.done && (!task.parent || tasks[*task.parent].done))
            runnable.push_back(i);
    }
    return runnable;
}

Json run_reading(std::string_view path, std::string_view name, const std::vector<RunTask>& tasks) {
    Json list = Json::array();
    std::size_t done = 0;
    for (const RunTask& task : tasks) {
        Json item = Json::object();
        item["key"] = task.key;
        item["line"] = task.line;
        item["mark"] = task.mark;
        // Both arms are wrapped in Json because the conditional operator needs a common type; a
        // task without a parent gets null, not 0, which is a valid position.
        item["parent"] = task.parent ? Json(*task.parent) : Json(nullptr);
        item["text"] = task.text;
        item["done"] = task.done;
        item["kind"] = task.kind();
        item["command"] = task.command ? Json(*task.command) : Json(nullptr);
        list.push_back(std::move(item));
        done += task.done ? 1 : 0;
    }
    Json reading = Json::object();
    reading["path"] = std::string(path);
    reading["name"] = std::string(name);
    reading["tasks"] = std::move(list);
    // The entries of "prompts" line up with "tasks", and "runnable" holds positions in that same
    // list.
    reading["prompts"] = run_prompts(tasks);
    reading["runnable"] = run_runnable(tasks);
    reading["done"] = done;
    reading["total"] = tasks.size();
    reading["ok"] = true;
    return reading;
}

}  // namespace corvanta::core
