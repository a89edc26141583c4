// The connection table from /proc/net/tcp and tcp6, and each socket's holders from the descriptor
// links under /proc/PID/fd: a socket shows there as "socket:[INODE]".
#include "platform/net/tcp_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/linux/base/unique_fd.hpp"

namespace corvanta::platform {

namespace {

// Finds which processes hold the TCP connections whose remote port is one of those asked for.
// tcp_port_pids first has rows_add collect port and socket inode from both kernel tables, then has
// holders_find search the processes' descriptors for those inodes, and finally joins the two. The
// inode is the only link between a table row and a process. The tables and descriptors are read
// one after another, so a connection or process may come or go in between.
constexpr std::string_view k_listen_state = "0A";

// `port` is the remote end's port; an inode of 0 means that no socket is attached to the row.
struct Row {
    std::uint16_t port = 0;
    std::uint64_t inode = 0;
};

// procfs files report no size, so they are read to their end.
std::string proc_read(const char* path) {
    // A file that cannot be opened reads as empty and so adds no rows, as with tcp6 on a system
    // without IPv6.
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd)
        return text;
    char chunk[16384];
    while (true) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

// Runs of spaces count as one separator, so the padding in the tables yields no empty fields and
// the column numbers stay fixed.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// Succeeds only when the whole text is a number that fits `out`: "12a" fails, and so does a port
// above FFFF.
template <typename Number>
bool number_read(std::string_view text, Number& out, int base) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return error == std::errc() && end == text.data() + text.size();
}

// "  sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode …"
void rows_add(const char* path, const std::vector<std::uint16_t>& ports, std::vector<Row>& rows) {
    const std::string text = proc_read(path);
    std::size_t at = text.find('\n');  // the heading
    // `at` stands on the line break before the next row. It moves on before any test below, so a
    // skipped row cannot stall the loop.
    while (at != std::string::npos && at + 1 < text.size()) {
        const std::size_t end = text.find('\n', at + 1);
        const std::string_view line(text.data() + at + 1, (end == std::string::npos ? text.size() : end) - at - 1);
        at = end;
        const auto fields = fields_of(line);
        // Field 9 is the inode, hence at least 10 fields. Listening sockets have no remote end to
        // match.
        if (fields.size() < 10 || fields[3] == k_listen_state)
            continue;
        const std::size_t colon = fields[2].rfind(':');
        Row row;
        // The port is hexadecimal and the inode decimal: "0100007F:1F90" gives port 8080.
        if (colon == std::string_view::npos || !number_read(fields[2].substr(colon + 1), row.port, 16) ||
            !number_read(fields[9], row.inode, 10))
            continue;
        if (std::find(ports.begin(), ports.end(), row.port) != ports.end())
            rows.push_back(row);
    }
}

// The processes, ascending, whose descriptors hold each of `inodes`.
std::map<std::uint64_t, std::set<std::uint32_t>> holders_find(const std::set<std::uint64_t>& inodes) {
    std::map<std::uint64_t, std::set<std::uint32_t>> holders;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return holders;
    while (const dirent* process = ::readdir(proc)) {
        std::uint32_t pid = 0;
        // Process folders are the ones with numeric names; "self" or "net" fail here.
        if (!number_read(std::string_view(process->d_name), pid, 10) || pid == 0)
            continue;
        const std::string fd_folder = std::string("/proc/") + process->d_name + "/fd";
        const int folder_fd = ::open(fd_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The process may have ended, or its descriptors may be closed to this user. Its sockets
        // then go without this holder.
        if (folder_fd < 0)
            continue;
        // On success `fds` owns folder_fd and closedir closes both; on failure it must be closed
        // here.
        DIR* fds = ::fdopendir(folder_fd);
        if (fds == nullptr) {
            ::close(folder_fd);
            continue;
        }
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.')
                continue;
            // The longest socket link, with a 20-digit inode, takes 29 characters, so it fits.
            // readlinkat writes no terminator, which is why the view below uses the returned
            // length.
            char target[64];
            const ssize_t length = ::readlinkat(folder_fd, entry->d_name, target, sizeof target - 1);
            if (length <= 0)
                continue;
            const std::string_view link(target, static_cast<std::size_t>(length));
            constexpr std::string_view prefix = "socket:[";
            if (!link.starts_with(prefix) || !link.ends_with(']'))
                continue;
            std::uint64_t inode = 0;
            // For "socket:[12345]", 14 characters, this takes 14 - 8 - 1 = 5 from position 8. The
            // set keeps a process once even if several of its descriptors share the socket.
            if (number_read(link.substr(prefix.size(), link.size() - prefix.size() - 1), inode, 10) &&
                inodes.contains(inode))
                holders[inode].insert(pid);
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return holders;
}

}  // namespace

// Gives one entry per connection and holder: a socket to port 443 shared by processes 120 and 340
// yields {443, 120} and {443, 340}. A connection with no holder found is still listed, with
// process 0.
std::vector<TcpConnection> tcp_port_pids(const std::vector<std::uint16_t>& ports) {
    std::vector<TcpConnection> connections;
    if (ports.empty())
        return connections;
    std::vector<Row> rows;
    rows_add("/proc/net/tcp", ports, rows);
    rows_add("/proc/net/tcp6", ports, rows);
    std::set<std::uint64_t> inodes;
    for (const Row& row : rows)
        if (row.inode != 0)
            inodes.insert(row.inode);
    // The descriptor scan is the costly part: it runs only when some connection could be owned.
    const auto holders = inodes.empty() ? std::map<std::uint64_t, std::set<std::uint32_t>>() : holders_find(inodes);
    for (const Row& row : rows) {
        const auto found = row.inode == 0 ? holders.end() : holders.find(row.inode);
        if (found == holders.end()) {
            connections.push_back({row.port, 0});
            continue;
        }
        for (std::uint32_t pid : found->second)
            connections.push_back({row.port, pid});
    }
    return connections;
}

}  // namespace corvanta::platform
