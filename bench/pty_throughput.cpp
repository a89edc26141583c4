// Terminal output throughput: a child writes a file through the pty into the session layer (decode,
// scrollback, sink hand-off), beside a bare pty reader of the same child in the same run.
#include <sys/utsname.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "host/terminals/session.hpp"
#include "platform/process/job.hpp"
#include "platform/process/pty.hpp"

using namespace corvanta;

namespace {

// Counts what arrives and keeps none of it. on_data adds to an atomic without the lock, while
// ended changes only under it, so that the waiter in session_rate cannot miss the last exit
// between testing the count and going to sleep.
class CountingSink final : public host::TermSink {
public:
    void on_data(const std::string&, const std::optional<std::string>&, const std::string& data,
                 std::uint64_t) override {
        bytes += data.size();
    }
    void on_exit(const std::string&, std::optional<std::int32_t>) override {
        std::lock_guard guard(lock);
        ++ended;
        changed.notify_all();
    }
    std::atomic<std::uint64_t> bytes{0};
    std::mutex lock;
    std::condition_variable changed;
    int ended = 0;
};

std::vector<std::pair<std::string, std::string>> plain_env() {
    return {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
}

double floor_rate(const std::string& file, std::uint64_t size) {
    platform::PtySpawn spawn{"cat", {file}, plain_env(), "/", 200, 50};
    auto start = std::chrono::steady_clock::now();
    auto pty = platform::Pty::spawn(spawn);
    if (!pty)
        return 0;
    std::vector<char> buffer(65536);
    std::uint64_t total = 0;
    for (;;) {
        auto got = (*pty)->read(buffer);
        // On Linux, reading a pty whose child side has closed can fail instead of returning 0, so
        // an error ends the loop just as an end of file does.
        if (!got || *got == 0)
            break;
        total += *got;
    }
    (void)(*pty)->wait();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With the usual terminal settings each newline comes out as CR LF: the 66-byte line of the
    // test file arrives as 67 bytes, so total is normally the larger.
    return static_cast<double>(std::max(total, size)) / seconds;
}

// All sessions share one sink, so bytes and ended are sums over them. The clock runs from before
// the first spawn until the last exit, shell start included.
double session_rate(const std::string& file, int sessions) {
    host::TermRegistry registry;
    auto sink = std::make_shared<CountingSink>();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < sessions; ++i) {
        host::TermSpawn spawn;
        spawn.shell = "/bin/sh";
        spawn.owner = "main";
        spawn.cols = 200;
        spawn.rows = 50;
        spawn.env = {{"BENCH_FILE", file}};
        auto spawned = host::pty_spawn(registry, sink, spawn);
        if (!spawned)
            return 0;
        (void)host::term_session_write(registry, spawned->id, "stty -echo; cat \"$BENCH_FILE\"; exit\n");
    }
    std::unique_lock guard(sink->lock);
    // Each shell ends through the exit typed after cat; without it ended would not reach the
    // number of sessions.
    sink->changed.wait(guard, [&] { return sink->ended == sessions; });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(sink->bytes.load()) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t megabytes = argc > 1 ? std::stoull(argv[1]) : 200;
    std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/corvanta-bench-pty.txt";
    {
        std::ofstream out(file, std::ios::binary);
        std::string line = "the quick brown fox jumps over the lazy dog 0123456789 ÄÖÜ €\n";
        // Only whole lines are written, so the file may run slightly over: for 1 MiB, 15,888 lines
        // of 66 bytes make 1,048,608, which is 32 more than asked. The stream closes with the
        // block, before any child reads.
        for (std::uint64_t written = 0; written < megabytes * 1024 * 1024; written += line.size())
            out << line;
    }
    std::uint64_t size = megabytes * 1024 * 1024;
    platform::job_subreaper_enable();
    utsname machine{};
    ::uname(&machine);
    std::printf("machine: %s %s, %u cores\n", machine.sysname, machine.machine, std::thread::hardware_concurrency());
    double floor = floor_rate(file, size);
    double one = session_rate(file, 1);
    // What the host hands on to the page per second, not what a terminal view draws.
    std::printf("host hand-off, one session: %.0f MB/s, bare pty reader %.0f MB/s, ratio %.2f (target 0.80)\n", one / 1e6, floor / 1e6,
                one / floor);
    // Eight readers go through the file and their summed rate is set against a single one, so this
    // ratio can pass 1.
    double eight = session_rate(file, 8);
    std::printf("host hand-off, eight sessions at once: %.0f MB/s in all, ratio to one bare reader %.2f\n", eight / 1e6, eight / floor);
    std::remove(file.c_str());
    return 0;
}
