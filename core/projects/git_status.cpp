// The porcelain status header and file lines, and git's refusal text.
#include "core/projects/git_status.hpp"

#include <charconv>
#include <vector>

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Reads git's output line by line: the "## " header supplies the branch and the two counts, and
// every other line that is not blank counts as one changed file. Refusal text goes through the
// same line splitter but is joined into one sentence. The split lines are views, so the text they
// come from must outlive them. Parts that cannot be read fall back to defaults instead of failing.
constexpr std::string_view k_header = "## ";
constexpr std::string_view k_unborn = "No commits yet on ";
constexpr std::size_t k_refusal_lines = 3;

// Text ending in a line feed yields one more, empty line, and empty text yields a single empty
// one; both callers skip blanks.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const auto feed = text.find('\n');
        lines.push_back(text.substr(0, feed));
        if (feed == std::string_view::npos)
            return lines;
        text.remove_prefix(feed + 1);
    }
}

// The digits right after the first `label`; 0 without any, or when they overflow.
std::uint64_t count_after(std::string_view rest, std::string_view label) {
    const auto found = rest.find(label);
    if (found == std::string_view::npos)
        return 0;
    const char* begin = rest.data() + found + label.size();
    const char* end = rest.data() + rest.size();
    const char* digits_end = begin;
    // The view need not end in a NUL, so the walk is bounded by its end. From "[ahead 2, behind
    // 1]" the label "ahead " leads to 2.
    while (digits_end != end && *digits_end >= '0' && *digits_end <= '9')
        ++digits_end;
    std::uint64_t value = 0;
    if (digits_end == begin || std::from_chars(begin, digits_end, value).ec != std::errc())
        return 0;
    return value;
}

std::string branch_of(std::string_view rest) {
    // This form and the detached one hold spaces, so both are tested before the cut below, which
    // would return "No" or "HEAD".
    if (rest.starts_with(k_unborn))
        return std::string(unicode_trim(rest.substr(k_unborn.size())));
    if (rest.find("(no branch)") != std::string_view::npos)
        return "detached";
    // A missing mark is npos, the largest value, so the smaller position wins and with neither the
    // whole text is the name. "main...origin/main" gives "main".
    const auto cut = std::min(rest.find("..."), rest.find(' '));
    std::string_view name = rest.substr(0, cut);
    return name.empty() ? std::string("?") : std::string(name);
}

}  // namespace

GitStatus git_status_parse(std::string_view text) {
    GitStatus status;
    for (std::string_view line : lines_of(text)) {
        // Carriage returns go first, or one would end up in the branch name.
        while (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with(k_header)) {
            const std::string_view rest = line.substr(k_header.size());
            status.branch = branch_of(rest);
            status.ahead = count_after(rest, "ahead ");
            status.behind = count_after(rest, "behind ");
        } else if (!unicode_trim(line).empty()) {
            ++status.files;
            status.dirty = true;
        }
    }
    return status;
}

Json git_status_json(const GitStatus& status) {
    Json json = Json::object();
    json["isRepo"] = true;
    json["branch"] = status.branch;
    json["ahead"] = status.ahead;
    json["behind"] = status.behind;
    json["dirty"] = status.dirty;
    json["files"] = status.files;
    return json;
}

Json git_status_not_repo() { return Json{{"isRepo", false}}; }

Json git_status_failed() { return Json{{"isRepo", false}, {"error", true}}; }

std::string git_refusal(std::string_view stderr_text) {
    std::string sentence;
    std::size_t kept = 0;
    for (std::string_view line : lines_of(stderr_text)) {
        line = unicode_trim(line);
        // Blank lines take none of the three places: "fatal: a", an empty line and "hint: b"
        // become "fatal: a — hint: b".
        if (line.empty())
            continue;
        if (kept > 0)
            sentence += " — ";
        sentence += line;
        if (++kept == k_refusal_lines)
            break;
    }
    return kept == 0 ? std::string("git refused, without saying why") : sentence;
}

}  // namespace corvanta::core
