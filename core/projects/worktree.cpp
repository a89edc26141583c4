// Worktrees from `git worktree list --porcelain`, branches from `git for-each-ref` (classified by
// reference prefix, remote default-branch aliases dropped, remote-only names taken from the first
// remote that has them), and the default folder of a new worktree.
#include "core/projects/worktree.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/projects/paths.hpp"

namespace corvanta::core {

namespace {

// Turns git's line output into records and the records into JSON, and derives a new worktree's
// folder from text alone. worktree_list_parse fills one open record until the next "worktree" line
// closes it. worktree_branches_parse sorts lines by reference prefix, then finds the remote-only
// names in a second pass, once the local names are known. Both parsers strip trailing "\r" and
// also read a last line that has no line feed. No state is kept between calls.
constexpr std::string_view k_heads = "refs/heads/";
constexpr std::string_view k_remotes = "refs/remotes/";

// Field `index` of a tab-separated line, trimmed; "" when the line has fewer fields.
std::string field(std::string_view line, std::size_t index) {
    // Each round drops one field and its tab: for "a<TAB>b", index 1 leaves "b", and index 2 runs
    // out of tabs and gives "".
    for (std::size_t at = 0; at < index; ++at) {
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos)
            return {};
        line.remove_prefix(tab + 1);
    }
    return std::string(unicode_trim(line.substr(0, line.find('\t'))));
}

Json branch_json(const BranchRecord& record) {
    Json json = Json::object();
    json["name"] = record.name;
    json["head"] = record.head;
    json["upstream"] = record.upstream;
    json["remote"] = record.remote;
    return json;
}

// Windows-form paths separate with either slash; every other path with "/" alone.
bool is_separator(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

// A text of separators alone becomes empty, so "/" gives ""; worktree_default_path relies on this
// when it adds its own separator.
std::string_view without_trailing_separators(std::string_view text, bool windows) {
    while (!text.empty() && is_separator(text.back(), windows))
        text.remove_suffix(1);
    return text;
}

// The "/" of a branch name is not kept, so the slug stays a single folder name.
bool slug_kept(char c) {
    return ascii_alnum(c) || c == '-' || c == '.' ||
           c == '_';
}

// Takes "-" and "." off both ends but leaves "_": "-.x_-" becomes "x_".
std::string_view slug_trimmed(std::string_view slug) {
    while (!slug.empty() && (slug.front() == '-' || slug.front() == '.'))
        slug.remove_prefix(1);
    while (!slug.empty() && (slug.back() == '-' || slug.back() == '.'))
        slug.remove_suffix(1);
    return slug;
}

constexpr std::size_t k_slug_limit = 60;

}  // namespace

std::vector<WorktreeRecord> worktree_list_parse(std::string_view text) {
    std::vector<WorktreeRecord> records;
    // The block being read. Blank lines do not close it; the next "worktree" line or the end of
    // the text does.
    std::optional<WorktreeRecord> open;
    for (;;) {
        const auto feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        // On the last line nothing is left to read, but the loop ends only at the bottom, after
        // that line has been handled.
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        while (line.ends_with('\r'))
            line.remove_suffix(1);
        const auto space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        // The value is all text after the first space, so paths and reasons with spaces stay
        // whole; a key alone, such as "detached", has the value "".
        const std::string value(space == std::string_view::npos ? std::string_view() : unicode_trim(line.substr(space + 1)));
        if (key == "worktree") {
            if (open)
                records.push_back(std::move(*open));
            // A fresh record, so no flag or reason of the previous block carries over.
            open.emplace();
            open->path = path_norm(value);
            // Works only because the previous block was pushed above: records is empty just for
            // the first block.
            open->is_main = records.empty();
        } else if (open) {
            if (key == "HEAD") {
                open->head = value;
            } else if (key == "branch") {
                constexpr std::string_view heads = "refs/heads/";
                // A reference outside refs/heads/ is kept in full.
                open->branch = value.starts_with(heads) ? value.substr(heads.size()) : value;
            } else if (key == "detached") {
                open->detached = true;
            } else if (key == "bare") {
                open->bare = true;
            } else if (key == "locked") {
                open->locked = true;
                open->locked_reason = value;
            } else if (key == "prunable") {
                open->prunable = true;
                open->prunable_reason = value;
            }
        }
        if (feed == std::string_view::npos)
            break;
    }
    // The last block has no "worktree" line after it to close it.
    if (open)
        records.push_back(std::move(*open));
    return records;
}

Json worktree_record_json(const WorktreeRecord& record) {
    Json json = Json::object();
    json["path"] = record.path;
    json["head"] = record.head;
    json["branch"] = record.branch;
    json["detached"] = record.detached;
    json["bare"] = record.bare;
    json["isMain"] = record.is_main;
    json["locked"] = record.locked;
    json["lockedReason"] = record.locked_reason;
    json["prunable"] = record.prunable;
    json["prunableReason"] = record.prunable_reason;
    return json;
}

// With the repository "/srv/app/", the branch "feature/x" and a blank root, the name is
// "app-feature-x" and the result "/srv/app-feature-x".
std::string worktree_default_path(std::string_view repo, std::string_view branch, std::string_view root) {
    const bool windows_repo = path_windows_form(repo);
    const std::string_view trimmed_repo = without_trailing_separators(repo, windows_repo);
    const auto last = trimmed_repo.find_last_of(windows_repo ? "/\\" : "/");
    const std::string_view repo_name = last == std::string_view::npos ? trimmed_repo : trimmed_repo.substr(last + 1);

    std::string slug;
    for (std::size_t at = 0; at < branch.size();) {
        // Steps by character, not byte, and adds no "-" after an existing one, so "a/ /b" becomes
        // "a-b". Dashes in the branch name itself are kept, so "a--b" stays as it is.
        const Utf8Step step = utf8_step(branch, at);
        if (step.length == 1 && slug_kept(branch[at]))
            slug += branch[at];
        else if (!slug.ends_with('-'))
            slug += '-';
        at += step.length;
    }
    std::string_view cut = slug_trimmed(slug);
    // The cut at the limit can leave a "-" or "." at the new end, hence the second trim. A branch
    // with nothing left after it is named "branch".
    cut = slug_trimmed(cut.substr(0, k_slug_limit));
    const std::string name = std::string(repo_name) + "-" + (cut.empty() ? std::string("branch") : std::string(cut));

    std::string base(unicode_trim(root));
    if (base.empty()) {
        // A repository given as a bare name has no parent to sit beside, so the result is a
        // relative name.
        if (last == std::string_view::npos)
            return name;
        // A folder right under "/" has "/" for its parent; a lone leading backslash is no parent.
        if (last == 0 && trimmed_repo.front() != '/')
            return name;
        // For "/app" the text before the separator is empty, so the parent has to be written out
        // as "/".
        base = last == 0 ? std::string("/") : std::string(trimmed_repo.substr(0, last));
    }
    // A relative base such as "build\trees" also counts as Windows form; a base that starts with
    // "/" may contain a backslash without being switched by it.
    const bool windows = path_windows_form(base) || (base.find('\\') != std::string::npos && !base.starts_with('/'));
    // Trailing separators go first so that exactly one stands before the name; the base "/" gives
    // "/" and the name, not two slashes.
    return std::string(without_trailing_separators(base, windows)) + (windows ? "\\" : "/") + name;
}

BranchList worktree_branches_parse(std::string_view text) {
    BranchList list;
    for (;;) {
        const auto feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        while (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!unicode_trim(line).empty()) {
            BranchRecord record;
            const std::string reference = field(line, 0);
            record.head = field(line, 1);
            record.upstream = field(line, 2);
            std::string_view ref = reference;
            // The size check drops a bare prefix with no name after it. References under neither
            // prefix, such as tags, land in no list.
            if (ref.starts_with(k_heads) && ref.size() > k_heads.size()) {
                record.name = ref.substr(k_heads.size());
                list.local.push_back(std::move(record));
            } else if (ref.starts_with(k_remotes) && ref.size() > k_remotes.size()) {
                record.name = ref.substr(k_remotes.size());
                record.remote = true;
                // The remote's alias of its default branch names no branch of its own.
                if (!record.name.ends_with("/HEAD"))
                    list.remote.push_back(std::move(record));
            }
        }
        if (feed == std::string_view::npos)
            break;
    }

    // Filled from the finished local list, because a local branch may come after its remote one in
    // the text. With local "main" and remotes "fork/dev", "origin/dev" and "origin/main", only
    // "dev" is remote-only, tracking "fork/dev".
    std::unordered_set<std::string> taken;
    for (const auto& local : list.local)
        taken.insert(local.name);
    for (const auto& remote : list.remote) {
        const auto slash = remote.name.find('/');
        // Without a "/" or with nothing after it, there is no branch name to take.
        if (slash == std::string::npos || slash + 1 == remote.name.size())
            continue;
        std::string short_name = remote.name.substr(slash + 1);
        // Local names and names already listed are both taken: the first remote wins.
        if (!taken.insert(short_name).second)
            continue;
        // insert stored its own copy, so short_name can be moved from here.
        list.remote_only.push_back({std::move(short_name), remote.name});
    }
    return list;
}

// Lists without entries come out as empty arrays, not null.
Json branch_list_json(const BranchList& list) {
    Json local = Json::array();
    for (const auto& record : list.local)
        local.push_back(branch_json(record));
    Json remote = Json::array();
    for (const auto& record : list.remote)
        remote.push_back(branch_json(record));
    Json remote_only = Json::array();
    for (const auto& entry : list.remote_only)
        remote_only.push_back(Json{{"branch", entry.branch}, {"tracking", entry.tracking}});
    Json json = Json::object();
    json["ok"] = true;
    json["local"] = std::move(local);
    json["remote"] = std::move(remote);
    json["remoteOnly"] = std::move(remote_only);
    return json;
}

}  // namespace corvanta::core
