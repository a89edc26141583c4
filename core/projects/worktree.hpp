// git's worktree list and reference list read as records: the worktrees of a repository, its local
// and remote-tracking branches, the remote branches with no local branch yet, and the folder a new
// worktree gets by default.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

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

// One block of `git worktree list --porcelain`.
struct WorktreeRecord {
    std::string path;  // through path_norm
    std::string head;
    std::string branch;  // without "refs/heads/"; "" when detached or bare
    bool detached = false;
    bool bare = false;
    bool is_main = false;  // the first block
    bool locked = false;
    std::string locked_reason;
    bool prunable = false;
    std::string prunable_reason;
};

// The blocks in output order; lines before the first "worktree" line are ignored. Never fails.
std::vector<WorktreeRecord> worktree_list_parse(std::string_view text);

// {path, head, branch, detached, bare, isMain, locked, lockedReason, prunable, prunableReason}
Json worktree_record_json(const WorktreeRecord& record);

// <repository name>-<branch slug> beside the repository, or under `root` when it is not blank.
std::string worktree_default_path(std::string_view repo, std::string_view branch, std::string_view root);

// Lines of "refname<TAB>head<TAB>upstream", in git's order; never fails.
BranchList worktree_branches_parse(std::string_view text);

// {ok: true, local, remote, remoteOnly}
Json branch_list_json(const BranchList& list);

}  // namespace corvanta::core
