// Branches from `git for-each-ref`: classified by reference prefix, remote default-branch aliases
// dropped, remote-only names taken from the first remote that has them.
#include "core/worktree.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/utf8.hpp"

namespace corvanta::core {

namespace {

// The closing slash is part of the prefix, so cutting off its length leaves the bare branch name.
constexpr std::string_view k_heads = "refs/heads/";
constexpr std::string_view k_remotes = "refs/remotes/";

// Field `index` of a tab-separated line, trimmed; "" when the line has fewer fields.
std::string field(std::string_view line, std::size_t index) {
    // Each pass drops one field with its tab. Empty fields count: in "a", tab, tab, "b", field 1
    // is "" and field 2 is "b".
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

}  // namespace

// Consumes `text` line by line, then derives the remote-only names from the finished lists. The
// records own their strings, so the result does not depend on the input staying alive.
BranchList worktree_branches_parse(std::string_view text) {
    BranchList list;
    for (;;) {
        const auto feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        // Without a final line feed the rest is dropped whole, because npos + 1 would wrap to 0
        // and remove nothing. `feed` is tested only at the end of the loop, so that last line is
        // still read.
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        while (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!unicode_trim(line).empty()) {
            BranchRecord record;
            const std::string reference = field(line, 0);
            record.head = field(line, 1);
            record.upstream = field(line, 2);
            std::string_view ref = reference;
            // The size test refuses a prefix with no name after it. References under neither
            // prefix, such as tags, are passed over.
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

    // Has to wait until all lines are read, since a local branch may come after the remote one
    // that shares its name.
    std::unordered_set<std::string> taken;
    for (const auto& local : list.local)
        taken.insert(local.name);
    for (const auto& remote : list.remote) {
        // Only the first slash separates the remote from the branch: origin/feature/x gives
        // feature/x. A name with nothing after that slash is skipped.
        const auto slash = remote.name.find('/');
        if (slash == std::string::npos || slash + 1 == remote.name.size())
            continue;
        std::string short_name = remote.name.substr(slash + 1);
        // Local names and names already listed are both taken: the first remote wins.
        if (!taken.insert(short_name).second)
            continue;
        // The set holds its own copy of the name, so moving it here is fine. With origin/dev
        // before upstream/dev, only origin/dev is listed.
        list.remote_only.push_back({std::move(short_name), remote.name});
    }
    return list;
}

// All three lists are written even when empty, so a reader finds an array under each key.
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
