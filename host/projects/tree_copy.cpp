// Entries are read with lstat and never followed, so a link to a folder outside the tree is copied
// as a link and nothing outside the tree is read or written.
#include "host/projects/tree_copy.hpp"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/projects/projects.hpp"
#include "platform/base/error_text.hpp"
#include "platform/files/digest.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;

namespace {

// Guards g_seam, which may be set on one thread while a copy runs on the blocking pool.
std::mutex g_seam_lock;
std::function<void(const fs::path&)> g_seam;

std::string entry_text(const fs::path& path) { return path_text(path); }

core::Error os_fail(const std::string& what, const fs::path& path, int code) {
    return core::fail(entry_text(path) + " " + what + ": " + platform::os_error_text(code));
}

// On failure errno is left as lstat set it, and callers read it straight away for their sentence.
std::optional<struct stat> lstat_of(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

// The names in a folder, sorted so that both sides of a check are walked alike.
core::Result<std::vector<fs::path>> names_of(const fs::path& folder) {
    std::vector<fs::path> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename());
    // A failed step also ends the loop, so the error is tested afterwards; otherwise a listing cut
    // short would pass for a complete one.
    if (error)
        return os_fail("could not be read", folder, error.value());
    std::sort(names.begin(), names.end());
    return names;
}

// readlink cuts a long target without saying so, so a result that fills the buffer is read again
// with twice the room. A target of 256 bytes fills the first buffer and is accepted from the
// second, of 512.
core::Result<std::string> link_target(const fs::path& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t got = ::readlink(path.c_str(), target.data(), target.size());
        if (got < 0)
            return os_fail("could not be read", path, errno);
        if (static_cast<std::size_t>(got) < target.size()) {
            target.resize(static_cast<std::size_t>(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

core::Result<void> times_copy(const fs::path& path, const struct stat& from) {
    const struct timespec times[2] = {from.st_atim, from.st_mtim};
    // Without AT_SYMLINK_NOFOLLOW the time would be set on what a link points to, possibly outside
    // the tree.
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return os_fail("could not be given its time", path, errno);
    return {};
}

// `info` was read before the copy, so the access time put back is the one from before this read.
// The times go last because writing the content changes them.
core::Result<void> file_copy(const fs::path& source, const fs::path& target, const struct stat& info) {
    std::error_code error;
    // With no options an existing target is an error, so nothing is overwritten.
    fs::copy_file(source, target, fs::copy_options::none, error);
    if (error)
        return os_fail("could not be copied", source, error.value());
    // Set explicitly, so the umask does not narrow it; 07777 also carries the set-user, set-group
    // and sticky bits.
    if (::chmod(target.c_str(), info.st_mode & 07777) != 0)
        return os_fail("could not be given its mode", target, errno);
    return times_copy(target, info);
}

// Declared ahead because folder_copy and folder_fill call each other, once for each level of the
// tree.
core::Result<void> folder_fill(const fs::path& source, const fs::path& target, const struct stat& info);

// Owner access first, so that a read-only folder can still be filled; its mode comes last.
core::Result<void> folder_copy(const fs::path& source, const fs::path& target, const struct stat& info) {
    if (::mkdir(target.c_str(), 0700) != 0)
        return os_fail("could not be created", target, errno);
    return folder_fill(source, target, info);
}

// Expects the target to exist with owner access. It stops at the first failure and leaves what it
// has made, which tree_remove clears later.
core::Result<void> folder_fill(const fs::path& source, const fs::path& target, const struct stat& info) {
    const std::vector<fs::path> names = CORVANTA_TRY(names_of(source));
    for (const fs::path& name : names) {
        const fs::path from = source / name;
        const fs::path to = target / name;
        auto entry = lstat_of(from);
        if (!entry)
            return os_fail("could not be read", from, errno);
        if (S_ISDIR(entry->st_mode)) {
            if (auto done = folder_copy(from, to, *entry); !done)
                return done;
        } else if (S_ISREG(entry->st_mode)) {
            if (auto done = file_copy(from, to, *entry); !done)
                return done;
        } else if (S_ISLNK(entry->st_mode)) {
            const std::string pointed = CORVANTA_TRY(link_target(from));
            if (::symlink(pointed.c_str(), to.c_str()) != 0)
                return os_fail("could not be created", to, errno);
            if (auto done = times_copy(to, *entry); !done)
                return done;
        } else {
            // Still needed after tree_uncopyable, since such an entry can appear between that walk
            // and this one.
            return core::fail(entry_text(from) + " is a pipe, socket or device, which cannot be copied");
        }
    }
    // Only after the entries are in: a mode such as 0555 would stop an ordinary user from creating
    // them. The times follow, because each new entry changes the folder's modification time.
    if (::chmod(target.c_str(), info.st_mode & 07777) != 0)
        return os_fail("could not be given its mode", target, errno);
    return times_copy(target, info);
}

core::Error differs(const fs::path& path, const char* how) {
    return core::fail(entry_text(path) + " did not arrive whole: " + how);
}

}  // namespace

// A folder that cannot be read is passed over here; tree_copy fails on it later, when names_of
// reports the error.
std::optional<fs::path> tree_uncopyable(const fs::path& source) {
    std::vector<fs::path> stack{source};
    while (!stack.empty()) {
        const fs::path folder = std::move(stack.back());
        stack.pop_back();
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code type_error;
            const fs::file_type type = it->symlink_status(type_error).type();
            if (type == fs::file_type::directory)
                stack.push_back(it->path());
            else if (type != fs::file_type::regular && type != fs::file_type::symlink)
                return it->path();
        }
    }
    return std::nullopt;
}

core::Result<void> tree_copy(const fs::path& source, const fs::path& destination, bool& created) {
    created = false;
    auto info = lstat_of(source);
    // A source that is itself a link is refused as "not a directory", since lstat describes the
    // link and not the folder behind it.
    if (!info || !S_ISDIR(info->st_mode))
        return os_fail("could not be read", source, info ? ENOTDIR : errno);
    // mkdir both tests and creates in one step: it fails if anything is there, even a dangling
    // link. So `created` is true only for a folder this call made, and it stays true when the
    // filling fails.
    if (::mkdir(destination.c_str(), 0700) != 0)
        return os_fail("could not be created", destination, errno);
    created = true;
    return folder_fill(source, destination, *info);
}

// Two passes: the first gives the owner full access to each folder, since a copied read-only
// folder could not be emptied, and the second removes the tree. Errors are not reported.
void tree_remove(const fs::path& folder) {
    std::vector<fs::path> stack{folder};
    while (!stack.empty()) {
        const fs::path current = std::move(stack.back());
        stack.pop_back();
        auto info = lstat_of(current);
        // Links must be passed over here because chmod follows them and would change a folder
        // outside the tree.
        if (!info || !S_ISDIR(info->st_mode))
            continue;
        ::chmod(current.c_str(), 0700);
        std::error_code error;
        for (fs::directory_iterator it(current, error), end; !error && it != end; it.increment(error))
            stack.push_back(it->path());
    }
    std::error_code error;
    fs::remove_all(folder, error);
}

// Compares level by level, calling itself for folders. Permissions and times are not compared,
// only names, kinds, link targets, sizes and content.
core::Result<void> tree_verify(const fs::path& source, const fs::path& destination) {
    const std::vector<fs::path> names = CORVANTA_TRY(names_of(source));
    // Both lists are sorted, so one comparison finds missing and extra entries alike: a, b against
    // a, c differs.
    if (CORVANTA_TRY(names_of(destination)) != names)
        return differs(destination, "its entries are not the same");
    for (const fs::path& name : names) {
        const fs::path from = source / name;
        const fs::path to = destination / name;
        auto left = lstat_of(from);
        auto right = lstat_of(to);
        if (!left || !right)
            return differs(to, "it could not be read");
        // S_IFMT keeps only the kind bits, so a difference in permissions does not fail the check.
        if ((left->st_mode & S_IFMT) != (right->st_mode & S_IFMT))
            return differs(to, "it is of another kind");
        if (S_ISDIR(left->st_mode)) {
            if (auto done = tree_verify(from, to); !done)
                return done;
        } else if (S_ISLNK(left->st_mode)) {
            // Compares the stored text without resolving it, so a link that leads nowhere still
            // matches its copy.
            if (CORVANTA_TRY(link_target(from)) != CORVANTA_TRY(link_target(to)))
                return differs(to, "the link leads elsewhere");
        } else {
            // The cheap test comes first and spares hashing two files that cannot be equal.
            if (left->st_size != right->st_size)
                return differs(to, "its size is different");
            auto a = platform::file_sha256(from);
            auto b = platform::file_sha256(to);
            // A file that cannot be hashed on either side counts as different, so an unreadable
            // copy is never accepted.
            if (!a || !b || *a != *b)
                return differs(to, "its content is different");
        }
    }
    return {};
}

void tree_copy_seam_set(std::function<void(const fs::path&)> seam) {
    std::lock_guard guard(g_seam_lock);
    g_seam = std::move(seam);
}

void tree_copy_seam_run(const fs::path& copy) {
    std::function<void(const fs::path&)> seam;
    {
        // Held only while the function is copied. The seam then runs unlocked, so it can call
        // tree_copy_seam_set without blocking on this same lock.
        std::lock_guard guard(g_seam_lock);
        seam = g_seam;
    }
    if (seam)
        seam(copy);
}

}  // namespace corvanta::host
