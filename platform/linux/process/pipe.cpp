// Unix sockets for the bridge. A socket file outlives its process, so a stale one (connect
// refused) is replaced at start, and the listener removes its own name at exit.
#include "platform/process/pipe.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/redirect_error.hpp>

#include "platform/files/folders.hpp"
#include "platform/linux/base/os_error.hpp"
#include "platform/linux/base/unique_fd.hpp"

namespace corvanta::platform {

namespace {

namespace asio = boost::asio;
using Protocol = asio::local::stream_protocol;

// Builds the address by hand so that a bad path gives an error before any socket call. Both the
// listener and pipe_connect pass their endpoint through it.
core::Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty())
        return os_error(ENOENT);
    // sun_path holds 108 bytes on Linux and the terminator needs one of them, so a path of 107
    // characters fits and one of 108 is refused.
    if (path.size() >= sizeof(address.sun_path))
        return os_error(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Used on both sides: the listener checks each client with it and pipe_connect checks the server.
// The kernel supplies the credentials, so the peer cannot claim another uid; when they cannot be
// read, the answer is false.
bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// 0 when something accepts on the socket, else the connect error.
int probe(const sockaddr_un& address) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A failed socket() is returned as well, for example EMFILE. Since it is not ECONNREFUSED,
    // create then leaves the existing file alone.
    if (!fd)
        return errno;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return 0;
    return errno;
}

// Errors after which accepting can go on: a client that gave up, or a short lack of descriptors.
bool accept_error_passes(int code) {
    return code == ECONNABORTED || code == EINTR || code == EPROTO || code == EMFILE || code == ENFILE ||
           code == ENOBUFS || code == ENOMEM;
}

// A subset of the errors above. These shortages last, so retrying at once would only spin; the
// others concern a single attempt and are retried without delay.
bool accept_error_needs_pause(int code) { return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM; }

}  // namespace

struct PipeListener::Impl {
    explicit Impl(const asio::any_io_executor& executor) : acceptor(executor) {}
    Protocol::acceptor acceptor;
    // Device and inode of the socket file as bound, so that unpublish can tell it from a later
    // file of the same name.
    dev_t device = 0;
    ino_t inode = 0;
    bool published = false;
};

core::Result<std::string> pipe_endpoint(std::string_view name) {
    auto folder = runtime_dir();
    if (!folder)
        return core::fail(folder.error());
    // The name must be relative: joining an absolute path would replace the folder.
    return (*folder / std::string(name)).string();
}

PipeListener::PipeListener(std::unique_ptr<Impl> impl, std::string endpoint)
    : m_impl(std::move(impl)), m_endpoint(std::move(endpoint)) {}

// Only closes the socket; removing the file is left to unpublish. The error_code overload keeps
// the destructor from throwing.
PipeListener::~PipeListener() {
    boost::system::error_code ignored;
    m_impl->acceptor.close(ignored);
}

core::Result<std::unique_ptr<PipeListener>> PipeListener::create(const asio::any_io_executor& executor,
                                                                 const std::string& endpoint) {
    auto address = socket_address(endpoint);
    if (!address)
        return core::fail(address.error());
    // At most two rounds: when the first bind finds a stale socket, the file is removed and the
    // second bind decides. A name taken again in between ends in EADDRINUSE instead of another
    // removal.
    for (int attempt = 0;; ++attempt) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd)
            return os_error();
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            // Before listen() nobody can connect, so the mode is set before anyone can reach it.
            if (::chmod(endpoint.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
                // Saved first, because unlink may overwrite errno.
                const int error = errno;
                ::unlink(endpoint.c_str());
                return os_error(error);
            }
            struct stat info {};
            if (::lstat(endpoint.c_str(), &info) != 0)
                return os_error();
            auto impl = std::make_unique<Impl>(executor);
            boost::system::error_code assigned;
            impl->acceptor.assign(Protocol(), fd.get(), assigned);
            if (assigned)
                return core::fail(pipe_error_text(assigned));
            // Released only once the acceptor owns the descriptor. On a failed assign the UniqueFd
            // still closes it, so it is closed exactly once either way.
            fd.release();
            impl->device = info.st_dev;
            impl->inode = info.st_ino;
            impl->published = true;
            return std::unique_ptr<PipeListener>(new PipeListener(std::move(impl), endpoint));
        }
        const int bind_error = errno;
        if (bind_error != EADDRINUSE || attempt > 0)
            return os_error(bind_error);
        struct stat info {};
        // lstat does not follow links, so a symlink, like a regular file or a folder, is reported
        // as in use and never deleted.
        if (::lstat(endpoint.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
            return os_error(EADDRINUSE);
        // Only a refused connection shows that nobody listens. Success (0) means a live listener,
        // and any other error leaves the question open, so the file stays.
        if (probe(*address) != ECONNREFUSED)
            return os_error(EADDRINUSE);
        ::unlink(endpoint.c_str());
    }
}

// Returns the first client of our own user. Clients of other users are closed and passing errors
// are skipped, both without the caller noticing; any other error ends the wait with a failure.
asio::awaitable<core::Result<PipeStream>> PipeListener::accept() {
    for (;;) {
        boost::system::error_code error;
        PipeStream client = co_await m_impl->acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            if (error.category() != boost::system::system_category() || !accept_error_passes(error.value()))
                co_return core::fail(pipe_error_text(error));
            if (accept_error_needs_pause(error.value())) {
                asio::steady_timer pause(m_impl->acceptor.get_executor(), std::chrono::milliseconds(100));
                // The result of the pause is not looked at: the next round starts with a fresh
                // error.
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
            }
            continue;
        }
        if (peer_is_this_user(client.native_handle()))
            co_return core::Result<PipeStream>(std::move(client));
        boost::system::error_code ignored;
        client.close(ignored);
    }
}

// Removes the name only while it still leads to the file bound in create. If another process has
// replaced it, device or inode differ and the newer socket stays. Later calls do nothing.
void PipeListener::unpublish() {
    if (!m_impl->published)
        return;
    m_impl->published = false;
    struct stat info {};
    if (::lstat(m_endpoint.c_str(), &info) == 0 && info.st_dev == m_impl->device && info.st_ino == m_impl->inode)
        ::unlink(m_endpoint.c_str());
}

std::string pipe_endpoint_path(std::string_view name) { return (runtime_dir_path() / std::string(name)).string(); }

asio::awaitable<core::Result<void>> pipe_connect(PipeStream& stream, const std::string& endpoint) {
    // Called for its checks alone; the connect below builds its own endpoint from the string.
    // Asio's endpoint constructor throws on an overlong path, which this turns into an ordinary
    // error.
    auto address = socket_address(endpoint);
    if (!address)
        co_return core::fail(address.error());
    boost::system::error_code error;
    co_await stream.async_connect(Protocol::endpoint(endpoint), asio::redirect_error(asio::use_awaitable, error));
    if (error)
        co_return core::fail(pipe_error_text(error));
    // A socket in a folder we were pointed at is trusted only when our own user serves it.
    if (!peer_is_this_user(stream.native_handle()))
        co_return core::fail(os_error_text(EACCES));
    co_return core::Result<void>();
}

std::string pipe_error_text(const boost::system::error_code& error) {
    // Values of the system category are errno codes and get the same wording as other system
    // errors. Asio's own categories, such as the one for end of file, number their errors
    // differently and bring their own message.
    if (error.category() == boost::system::system_category())
        return os_error_text(error.value());
    return error.message();
}

}  // namespace corvanta::platform
