// One dashboard per user: a Unix socket in the runtime folder, guarded by a lock beside it; a
// second start tells the first to come forward and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/base/result.hpp"
#include "platform/files/files.hpp"

namespace corvanta::platform::linux_shell {

class SingleInstance {
public:
    enum class Role { Primary, Secondary };
    // Secondary: another instance holds the socket; it was asked to come forward when it answered.
    static core::Result<std::pair<Role, std::unique_ptr<SingleInstance>>> acquire(const std::string& identifier);
    ~SingleInstance();

    // Starts accepting on the GLib main context; `on_activate` runs on the event loop.
    void listen(std::function<void()> on_activate);

private:
    SingleInstance(int fd, std::string path, FileLock lock)
        : m_fd(fd), m_path(std::move(path)), m_lock(std::move(lock)) {}
    int m_fd;
    std::string m_path;
    FileLock m_lock;  // released after the socket is gone, so a newcomer never sees ours as stale
    unsigned m_source = 0;
    std::function<void()> m_on_activate;
};

}  // namespace corvanta::platform::linux_shell
