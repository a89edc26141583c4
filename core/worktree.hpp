// git's reference list read as branches: local ones, remote-tracking ones, and the remote branches
// that have no local branch of the same name yet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace corvanta::core {

struct BranchRecord {
    std::string name;      // feature/x for a local branch, origin/feature/x for a remote one
    std::string head;      // abbreviated commit id
    std::string upstream;  // origin/main, or "" without one
    bool remote = false;
};

struct RemoteOnlyBranch {
    std::string branch;    // the name a local branch would take: feature/x
    std::string tracking;  // the remote-tracking branch it comes from: origin/feature/x
};

struct BranchList {
    std::vector<BranchRecord> local;
    std::vector<BranchRecord> remote;
    std::vector<RemoteOnlyBranch> remote_only;
};

// Lines of "refname<TAB>head<TAB>upstream", in git's order; never fails.
BranchList worktree_branches_parse(std::string_view text);

// {ok: true, local, remote, remoteOnly}
Json branch_list_json(const BranchList& list);

}  // namespace corvanta::core
