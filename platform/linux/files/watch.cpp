// Folder watches on inotify: one inotify instance and one thread per watcher, so watches of
// overlapping folders never share watch descriptors and dropping one never touches another.
#include "platform/files/watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/thread.hpp"
#include "platform/linux/base/os_error.hpp"
#include "platform/linux/base/unique_fd.hpp"

namespace corvanta::platform {

namespace {

// IN_EXCL_UNLINK: a file that is already deleted but still open reports nothing more.
constexpr std::uint32_t k_changes = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
constexpr const char* k_watch_limit = "the system's limit of inotify watches was reached (fs.inotify.max_user_watches)";
constexpr const char* k_overflow = "changes came faster than they could be read; some were lost";

std::string add_error_text(int code) { return code == ENOSPC ? k_watch_limit : os_error_text(code); }

// Errors that stop a subtree from being watched whole; the others (a folder that vanished, one we
// may not read, a link) only leave that folder out.
bool add_error_fatal(int code) { return code == ENOSPC || code == ENOMEM; }

bool inside_or_same(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                              (folder.ends_with('/') || path[folder.size()] == '/'));
}

class WatchLoop {
public:
    WatchLoop(UniqueFd inotify, UniqueFd wake, std::filesystem::path root, WatchScope scope, WatchHandler handler)
        : m_inotify(std::move(inotify)), m_wake(std::move(wake)), m_root(std::move(root)), m_scope(scope),
          m_handler(std::move(handler)) {}

    // The folder's own watch; the whole subtree for a subtree watch.
    core::Result<void> watch_start() {
        // The watched folder itself may be a link; only links below it are not followed.
        const int wd = ::inotify_add_watch(m_inotify.get(), m_root.c_str(), k_changes);
        if (wd < 0)
            return core::fail(add_error_text(errno));
        m_root_wd = wd;
        m_folders.emplace(wd, m_root);
        if (m_scope == WatchScope::Subtree) {
            if (int code = subtree_watch(m_root, true, nullptr); code != 0)
                return core::fail(add_error_text(code));
        }
        return {};
    }

    // The watched folder itself was removed or unmounted: nothing more will be reported.
    bool root_gone() const { return m_root_gone.load(); }

    void stop() {
        m_stopping.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_wake.get(), &one, sizeof one);
    }

    void run() {
        thread_name_set("watch");
        alignas(inotify_event) char buffer[64 * 1024];
        while (!m_stopping.load()) {
            pollfd fds[2] = {{m_inotify.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                deliver({{}, os_error_text(errno)});
                return;
            }
            if (fds[1].revents != 0)
                return;
            const ssize_t got = ::read(m_inotify.get(), buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                deliver({{}, os_error_text(errno)});
                return;
            }
            batch_handle(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    // Watches `top` and every folder below it without following links (`top_watched`: the root,
    // whose watch exists). `found`, when given, collects every entry met: they may have been made
    // before their folder's watch existed. Returns 0 or the error that left part of it unwatched.
    int subtree_watch(const std::filesystem::path& top, bool top_watched, std::vector<std::filesystem::path>* found) {
        std::unordered_set<int> visited;
        std::vector<std::filesystem::path> pending{top};
        bool first = true;
        while (!pending.empty()) {
            std::filesystem::path folder = std::move(pending.back());
            pending.pop_back();
            int wd = m_root_wd;
            if (!(first && top_watched)) {
                wd = ::inotify_add_watch(m_inotify.get(), folder.c_str(), k_changes | IN_DONT_FOLLOW);
                if (wd < 0) {
                    if (add_error_fatal(errno))
                        return errno;
                    continue;
                }
                m_folders.insert_or_assign(wd, folder);
            }
            first = false;
            // The same folder met twice in one walk is a bind mount of an ancestor: not entered again.
            if (!visited.insert(wd).second)
                continue;
            std::error_code error;
            std::filesystem::directory_iterator entries(folder, std::filesystem::directory_options::skip_permission_denied,
                                                        error);
            for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
                const auto& entry = *entries;
                if (found)
                    found->push_back(entry.path());
                std::error_code kind_error;
                if (entry.symlink_status(kind_error).type() == std::filesystem::file_type::directory)
                    pending.push_back(entry.path());
            }
        }
        return 0;
    }

    // A folder moved out of the tree keeps its watches; they would report under its old name.
    void subtree_forget(const std::filesystem::path& folder) {
        const std::string prefix = folder.string();
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (inside_or_same(it->second.string(), prefix)) {
                ::inotify_rm_watch(m_inotify.get(), it->first);
                it = m_folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void batch_handle(const char* buffer, std::size_t length) {
        WatchReport changes;
        std::optional<std::string> error;
        for (std::size_t at = 0; at + sizeof(inotify_event) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                error = k_overflow;
                // New sub-folders may be among the lost changes: look for folders still unwatched.
                if (m_scope == WatchScope::Subtree && subtree_watch(m_root, true, nullptr) != 0)
                    error = k_watch_limit;
                continue;
            }
            const auto known = m_folders.find(event->wd);
            if (known == m_folders.end())
                continue;
            if (event->mask & IN_IGNORED) {
                if (event->wd == m_root_wd)
                    m_root_gone.store(true);
                m_folders.erase(known);
                continue;
            }
            const std::filesystem::path folder = known->second;
            const std::size_t name_length = event->len ? ::strnlen(event->name, event->len) : 0;
            std::filesystem::path changed =
                name_length ? folder / std::string(event->name, name_length) : folder;
            if (changes.paths.empty() || changes.paths.back() != changed)
                changes.paths.push_back(changed);
            if (m_scope != WatchScope::Subtree || name_length == 0 || !(event->mask & IN_ISDIR))
                continue;
            if (event->mask & IN_MOVED_FROM)
                subtree_forget(changed);
            if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                if (subtree_watch(changed, false, &changes.paths) != 0)
                    error = k_watch_limit;
            }
        }
        if (error)
            deliver({{}, error});
        if (!changes.paths.empty())
            deliver(changes);
    }

    void deliver(const WatchReport& report) {
        // A drop of the watcher during an earlier call ends the calls here.
        if (!m_stopping.load())
            m_handler(report);
    }

    UniqueFd m_inotify;
    UniqueFd m_wake;
    const std::filesystem::path m_root;
    const WatchScope m_scope;
    const WatchHandler m_handler;
    std::unordered_map<int, std::filesystem::path> m_folders;  // watch descriptor → folder
    int m_root_wd = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_root_gone{false};
};

class InotifyWatcher final : public Watcher {
public:
    InotifyWatcher(std::shared_ptr<WatchLoop> loop, std::thread thread)
        : m_loop(std::move(loop)), m_thread(std::move(thread)) {}

    ~InotifyWatcher() override {
        m_loop->stop();
        // Dropped from its own handler: the thread holds the loop and ends once the handler returns.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    bool watching() const override { return !m_loop->root_gone(); }

private:
    std::shared_ptr<WatchLoop> m_loop;
    std::thread m_thread;
};

}  // namespace

core::Result<std::unique_ptr<Watcher>> Watcher::start(const std::filesystem::path& folder, WatchScope scope,
                                                      WatchHandler handler) {
    UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify)
        return os_error();
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
        return os_error();
    std::error_code error;
    std::filesystem::path root = std::filesystem::absolute(folder, error);
    if (error)
        root = folder;
    auto loop = std::make_shared<WatchLoop>(std::move(inotify), std::move(wake), std::move(root), scope,
                                            std::move(handler));
    if (auto watching = loop->watch_start(); !watching)
        return core::fail(watching.error());
    try {
        std::thread thread([loop] { loop->run(); });
        return std::unique_ptr<Watcher>(std::make_unique<InotifyWatcher>(std::move(loop), std::move(thread)));
    } catch (const std::system_error& failure) {
        return core::fail(os_error_text(failure.code().value()));
    }
}

}  // namespace corvanta::platform
