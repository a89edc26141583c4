// Deletion walks the tree by directory descriptors (openat with O_NOFOLLOW, unlinkat), so a folder
// swapped for a link while the walk runs cannot send it outside the root.
#include "platform/files/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/base/os_error.hpp"
#include "platform/linux/base/unique_fd.hpp"

namespace corvanta::platform {

namespace {

constexpr int k_dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

core::Result<void> remove_entry_at(int parent, const char* name);

// Empties the folder open at `folder`, which the caller owns.
core::Result<void> remove_children(int folder) {
    // fdopendir takes the descriptor over; a duplicate keeps ours for the caller.
    UniqueFd listing(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (listing.get() < 0)
        return platform::os_error();
    DIR* stream = ::fdopendir(listing.get());
    if (stream == nullptr)
        return platform::os_error();
    listing.release();
    core::Result<void> outcome;
    while (outcome) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0)
                outcome = platform::os_error();
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        outcome = remove_entry_at(folder, entry->d_name);
    }
    ::closedir(stream);
    return outcome;
}

core::Result<void> remove_entry_at(int parent, const char* name) {
    UniqueFd folder(::openat(parent, name, k_dir_flags));
    if (folder.get() < 0) {
        // Not a folder, or a link (to a folder or not): the entry itself goes, never its target.
        if (errno != ENOTDIR && errno != ELOOP)
            return platform::os_error();
        if (::unlinkat(parent, name, 0) != 0) {
            if (errno == EISDIR)  // became a folder since the open
                return remove_entry_at(parent, name);
            return platform::os_error();
        }
        return {};
    }
    if (auto emptied = remove_children(folder.get()); !emptied)
        return emptied;
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0)
        return platform::os_error();
    return {};
}

}  // namespace

core::Result<void> remove_folder_inside(const std::filesystem::path& root, const std::filesystem::path& target) {
    UniqueFd parent(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return platform::os_error();
    const std::filesystem::path relative = target.lexically_relative(root);
    std::vector<std::string> parts;
    for (const auto& part : relative)
        parts.push_back(part.string());
    if (parts.empty() || std::find(parts.begin(), parts.end(), "..") != parts.end())
        return platform::os_error(EINVAL);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        UniqueFd next(::openat(parent.get(), parts[i].c_str(), k_dir_flags));
        if (next.get() < 0)
            return platform::os_error();
        parent = std::move(next);
    }
    const char* name = parts.back().c_str();
    UniqueFd folder(::openat(parent.get(), name, k_dir_flags));
    if (folder.get() < 0)
        return platform::os_error(errno == ELOOP ? ENOTDIR : errno);
    if (auto emptied = remove_children(folder.get()); !emptied)
        return emptied;
    if (::unlinkat(parent.get(), name, AT_REMOVEDIR) != 0)
        return platform::os_error();
    return {};
}

}  // namespace corvanta::platform
