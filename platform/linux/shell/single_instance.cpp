// The single-instance socket: peers of another user are refused; whoever holds the lock beside
// it owns the name, so a socket found there without a holder is stale and replaced.
#include "platform/linux/shell/single_instance.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/folders.hpp"
#include "platform/shell/single_instance.hpp"

namespace corvanta::platform::linux_shell {

namespace {

core::Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return core::fail("the runtime folder path is too long for a socket: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// True when a running instance answered and was asked to come forward.
bool tell_running_instance(const sockaddr_un& address) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (reached) {
        static const char request[] = "activate\n";
        ssize_t written = ::write(fd, request, sizeof request - 1);
        reached = written == static_cast<ssize_t>(sizeof request - 1);
        char ack = 0;
        // Wait for the first instance to take the request, so the second start's exit never
        // races the hand-over.
        if (reached)
            reached = ::read(fd, &ack, 1) == 1;
    }
    ::close(fd);
    return reached;
}

}  // namespace

core::Result<std::pair<SingleInstance::Role, std::unique_ptr<SingleInstance>>> SingleInstance::acquire(
    const std::string& identifier) {
    auto folder = runtime_dir();
    if (!folder)
        return core::fail(folder.error());
    std::string path = (*folder / (identifier + ".sock")).string();
    auto address = socket_address(path);
    if (!address)
        return core::fail(address.error());

    // Taken before the socket is looked at: two starts at once can no longer both find the name
    // stale, unlink each other's socket and both listen.
    auto lock = FileLock::try_take(*folder / (identifier + ".lock"));
    if (!lock)
        return core::fail("could not lock the single-instance socket: " + lock.error());
    if (!*lock) {
        // The holder binds right after taking the lock; give a start just ahead of us that long.
        for (int attempt = 0; attempt < 25; ++attempt) {
            if (tell_running_instance(*address))
                break;
            ::usleep(20000);
        }
        return std::pair{Role::Secondary, std::unique_ptr<SingleInstance>()};
    }

    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return core::fail(std::string("could not open the single-instance socket: ") + std::strerror(errno));
    mode_t old_mask = ::umask(0177);
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    int bind_errno = errno;
    ::umask(old_mask);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        if (bound == 0)
            bind_errno = errno;
        ::close(fd);
        return core::fail(std::string("could not bind the single-instance socket: ") + std::strerror(bind_errno));
    }
    return std::pair{Role::Primary,
                     std::unique_ptr<SingleInstance>(new SingleInstance(fd, path, std::move(**lock)))};
}

SingleInstance::~SingleInstance() {
    if (m_source)
        g_source_remove(m_source);
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
}

void SingleInstance::listen(std::function<void()> on_activate) {
    m_on_activate = std::move(on_activate);
    m_source = g_unix_fd_add(
        m_fd, G_IO_IN,
        [](int fd, GIOCondition, gpointer data) -> gboolean {
            auto* self = static_cast<SingleInstance*>(data);
            for (;;) {
                int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    break;
                ucred peer{};
                socklen_t size = sizeof peer;
                bool same_user = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                                 peer.uid == ::getuid();
                if (same_user) {
                    timeval limit{1, 0};
                    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                    char buffer[32];
                    ssize_t got = ::read(client, buffer, sizeof buffer);
                    if (got > 0) {
                        ssize_t acked = ::write(client, "k", 1);
                        (void)acked;
                        if (self->m_on_activate)
                            self->m_on_activate();
                    }
                }
                ::close(client);
            }
            return G_SOURCE_CONTINUE;
        },
        this);
}

}  // namespace corvanta::platform::linux_shell

namespace corvanta::platform {

bool running_instance_raise(const std::string& identifier) {
    auto folder = runtime_dir();
    if (!folder)
        return false;
    auto address = linux_shell::socket_address((*folder / (identifier + ".sock")).string());
    return address && linux_shell::tell_running_instance(*address);
}

}  // namespace corvanta::platform
