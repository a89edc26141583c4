// Deletion walks the tree by directory descriptors (openat with O_NOFOLLOW, unlinkat), so a folder
// swapped for a link while the walk runs cannot send it outside the accounts root.
#include "host/terminals/accounts.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/projects/paths.hpp"
#include "platform/files/files.hpp"
#include "platform/linux/base/os_error.hpp"

namespace corvanta::host {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

constexpr int k_dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool exists_without_following(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // A path whose attributes cannot be read counts as free.
    return !error && status.type() != std::filesystem::file_type::not_found;
}

core::Result<void> remove_entry_at(int parent, const char* name);

// Empties the folder open at `folder`, which the caller owns.
core::Result<void> remove_children(int folder) {
    // fdopendir takes the descriptor over; a duplicate keeps ours for the caller.
    Descriptor listing(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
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
    Descriptor folder(::openat(parent, name, k_dir_flags));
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

// Removes the folder `target`, which lies strictly inside `root` (both canonical), reaching it
// from `root` one component at a time without following a link.
core::Result<void> remove_folder_inside(const std::filesystem::path& root, const std::filesystem::path& target) {
    Descriptor parent(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return platform::os_error();
    const std::filesystem::path relative = target.lexically_relative(root);
    std::vector<std::string> parts;
    for (const auto& part : relative)
        parts.push_back(part.string());
    if (parts.empty() || std::find(parts.begin(), parts.end(), "..") != parts.end())
        return platform::os_error(EINVAL);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Descriptor next(::openat(parent.get(), parts[i].c_str(), k_dir_flags));
        if (next.get() < 0)
            return platform::os_error();
        parent = std::move(next);
    }
    const char* name = parts.back().c_str();
    Descriptor folder(::openat(parent.get(), name, k_dir_flags));
    if (folder.get() < 0)
        return platform::os_error(errno == ELOOP ? ENOTDIR : errno);
    if (auto emptied = remove_children(folder.get()); !emptied)
        return emptied;
    if (::unlinkat(parent.get(), name, AT_REMOVEDIR) != 0)
        return platform::os_error();
    return {};
}

core::Error not_an_account_dir(std::string_view dir) {
    return core::fail(fmt::format("{} is not one of Corvanta's account directories", dir));
}

}  // namespace

core::Result<AccountFolder> account_dir_make(const std::filesystem::path& app_data, core::AgentCli cli,
                                             std::string_view trimmed_name, const std::vector<std::string>& taken) {
    for (std::string& candidate : core::account_folder_candidates(trimmed_name)) {
        if (std::find(taken.begin(), taken.end(), candidate) != taken.end())
            continue;
        std::string path = core::account_dir(app_data.string(), cli, candidate);
        if (exists_without_following(path))
            continue;
        if (auto created = platform::create_private_dirs(path); !created)
            return core::fail(created.error());
        return AccountFolder{std::move(candidate), std::move(path)};
    }
    return core::fail(fmt::format("too many accounts named like \"{}\"", trimmed_name));
}

core::Result<void> account_dir_remove(const std::filesystem::path& app_data, std::string_view dir) {
    const std::filesystem::path root = core::accounts_root(app_data.string());
    std::error_code error;
    std::filesystem::path resolved_root = std::filesystem::canonical(root, error);
    if (error)
        resolved_root = root;

    const std::filesystem::path path(dir);
    if (std::filesystem::exists(path, error)) {
        const std::filesystem::path target = std::filesystem::canonical(path, error);
        if (error)
            return core::fail(platform::os_error_text(error.value()));
        if (core::path_eq(resolved_root.string(), target.string()))
            return core::fail("that is the accounts directory itself, not an account");
        if (!core::path_inside(resolved_root.string(), target.string()))
            return not_an_account_dir(dir);
        return remove_folder_inside(resolved_root, target);
    }

    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    const std::string form = absolute.lexically_normal().string();
    if (core::path_eq(resolved_root.string(), form) || !core::path_inside(resolved_root.string(), form))
        return not_an_account_dir(dir);
    return {};
}

}  // namespace corvanta::host
