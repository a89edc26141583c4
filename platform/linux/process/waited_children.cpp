// The process-wide set of children that have an owner waiting for them.
#include "platform/linux/process/waited_children.hpp"

#include <unordered_map>

namespace corvanta::platform {

namespace {

std::unordered_map<int, int>& waited_counts() {
    static std::unordered_map<int, int> counts;
    return counts;
}

}  // namespace

std::mutex& waited_children_mutex() {
    static std::mutex mutex;
    return mutex;
}

void waited_children_add(int pid) { ++waited_counts()[pid]; }

void waited_children_remove(int pid) {
    auto& counts = waited_counts();
    auto found = counts.find(pid);
    if (found != counts.end() && --found->second <= 0)
        counts.erase(found);
}

bool waited_children_has(int pid) { return waited_counts().contains(pid); }

}  // namespace corvanta::platform
