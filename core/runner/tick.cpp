// The offset is checked before the done state, so a task that was ticked by hand and moved is
// reported as moved: the runner's next read sees both changes at once.
#include "core/runner/tick.hpp"

#include "core/runner/tasks.hpp"

namespace corvanta::core {

// Reading and judging are kept apart: text_of turns a missing or non-text member into empty text,
// and the check at the end fails on either one being empty.
Result<RunTickRequest> run_tick_request(const Json& payload) {
    if (!payload.is_object())
        return fail("that request does not name a task");
    RunTickRequest request;
    const auto text_of = [&payload](std::string_view key) {
        auto found = payload.find(key);
        return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    request.path = text_of("path");
    request.key = text_of("key");
    if (auto mark = payload.find("mark"); mark != payload.end()) {
        // The unsigned test comes first because is_number_integer also holds for unsigned values,
        // and one above the signed range would not survive the signed read.
        if (mark->is_number_unsigned())
            request.mark = mark->get<std::uint64_t>();
        else if (mark->is_number_integer() && mark->get<std::int64_t>() >= 0)
            request.mark = static_cast<std::uint64_t>(mark->get<std::int64_t>());
    }
    if (request.path.empty() || request.key.empty())
        return fail("that request does not name a task");
    return request;
}

Result<std::string> run_box_tick(std::string_view text, std::uint64_t offset) {
    // Compared at 64 bits, before the cast, so a large offset cannot wrap into range where size_t
    // is narrower.
    if (offset >= text.size())
        return fail("that task is no longer in the file");
    const auto at = static_cast<std::size_t>(offset);
    const char box = text[at];
    if (box == 'x' || box == 'X')
        return std::string(text);
    // The bounds tests stand before the reads they guard. In "- [ ] a" the offset is 3, with '['
    // at 2 and ']' at 4.
    if (box != ' ' || at == 0 || text[at - 1] != '[' || at + 1 >= text.size() || text[at + 1] != ']')
        return fail("that task is no longer where it was in the file");
    std::string ticked(text);
    // One byte replaces one byte, so the marks of the file's other tasks stay valid.
    ticked[at] = 'x';
    return ticked;
}

Result<RunTickChange> run_tick_change(std::string_view text, std::string_view key, std::uint64_t mark) {
    for (const RunTask& task : run_tasks_parse(text)) {
        if (task.key != key)
            continue;
        if (task.mark != mark)
            return fail(std::string(run_moved_sentence));
        if (task.done)
            return RunTickChange{true, {}};
        return RunTickChange{false, CORVANTA_TRY(run_box_tick(text, mark))};
    }
    return fail("that task is no longer in the file");
}

}  // namespace corvanta::core
