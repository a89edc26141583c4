// One dashboard per user: a Unix socket in the runtime folder; a second start tells the first
// to come forward and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/base/result.hpp"

namespace corvanta::platform::linux_shell {

class SingleInstance {
public:
    enum class Role { Primary, Secondary };
    // Secondary: the running instance was reached and asked to come forward.
    static core::Result<std::pair<Role, std::unique_ptr<SingleInstance>>> acquire(const std::string& identifier);
    ~SingleInstance();

    // Starts accepting on the GLib main context; `on_activate` runs on the event loop.
    void listen(std::function<void()> on_activate);

private:
    SingleInstance(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd;
    std::string m_path;
    unsigned m_source = 0;
    std::function<void()> m_on_activate;
};

}  // namespace corvanta::platform::linux_shell
