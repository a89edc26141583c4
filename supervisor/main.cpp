// corvanta-plugins: runs the dashboard's plugins, each in a Lua state of its own, and talks to the
// dashboard over loopback HTTP. `corvanta-plugins run <runtime-path> <port> <token>`; the token
// may be "-", read from CORVANTA_PLUGIN_TOKEN instead, since any user can read a command line.
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "supervisor/http_server.hpp"
#include "supervisor/supervisor.hpp"

namespace {

using namespace corvanta::supervisor;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr const char* k_version = "1.0.0";

// Whatever reaches the error output lands in the dashboard's log as one line per line written.
void log_line(std::string_view text) {
    std::string line = "corvanta-plugins: ";
    for (char c : text)
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int usage() {
    std::fprintf(stderr, "usage: corvanta-plugins run <runtime-path> <port> <token | ->\n"
                         "       corvanta-plugins --version\n");
    return 2;
}

bool listen_on(tcp::acceptor& acceptor, std::uint16_t port) {
    boost::system::error_code error;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(128, error);
    if (error) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("corvanta-plugins %s\n", k_version);
        return 0;
    }
    if (argc != 5 || std::string_view(argv[1]) != "run")
        return usage();

    std::error_code missing;
    if (!std::filesystem::exists(argv[2], missing)) {
        log_line(std::string(argv[2]) + " does not exist");
        return 1;
    }
    const std::string_view port_text = argv[3];
    unsigned port = 0;
    const auto parsed = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (parsed.ec != std::errc() || parsed.ptr != port_text.data() + port_text.size() || port > 65535) {
        log_line("the port must be a number from 0 to 65535");
        return 2;
    }
    std::string token = argv[4];
    if (token == "-") {
        const char* given = std::getenv("CORVANTA_PLUGIN_TOKEN");
        token = given != nullptr ? given : "";
        ::unsetenv("CORVANTA_PLUGIN_TOKEN");
    }
    if (token.empty()) {
        log_line("no token: pass one, or \"-\" with CORVANTA_PLUGIN_TOKEN set");
        return 2;
    }

    // Plugins never outlive the dashboard that started them.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    if (::getppid() != parent)
        return 0;
    ::signal(SIGPIPE, SIG_IGN);
    if (sodium_init() < 0) {
        log_line("libsodium could not start");
        return 1;
    }

    asio::io_context io(1);
    tcp::acceptor acceptor(io);
    // The port the dashboard chose may have been taken meanwhile; the ready line names the real one.
    if (!listen_on(acceptor, static_cast<std::uint16_t>(port)) && !listen_on(acceptor, 0)) {
        log_line("could not listen on 127.0.0.1");
        return 1;
    }
    const std::string ready = "{\"port\":" + std::to_string(acceptor.local_endpoint().port()) + "}\n";
    std::fwrite(ready.data(), 1, ready.size(), stdout);
    std::fflush(stdout);
    // Nothing more is read from the standard output; a later write must not meet a closed pipe.
    const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device >= 0) {
        ::dup2(null_device, STDOUT_FILENO);
        ::close(null_device);
    }

    Supervisor supervisor(log_line);
    http_serve(io, acceptor, supervisor, std::move(token));
    io.run();
    return 0;
}
