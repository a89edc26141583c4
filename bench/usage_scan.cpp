// The transcript scan over about a gigabyte of generated Claude Code logs, beside a plain read of
// the same files with the same buffer (warm cache); then one file grows by 1 MiB and the rescan
// must read exactly those bytes, timed beside a bare stat walk of the tree.
//   bench_usage_scan [--mb N]      generated size (default 1024)
//   bench_usage_scan --report DAYS one product scan of this machine's transcripts, saved as at exit
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/usage/usage_store.hpp"
#include "platform/files/folders.hpp"

using namespace corvanta;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The scan's own read buffer, so the floor does the same number of reads.
constexpr std::size_t k_read_buffer = 1 << 20;
constexpr int k_projects = 60;
constexpr int k_files_per_project = 50;
constexpr std::size_t k_mib = 1 << 20;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median_of(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Text that JSON carries as is, with the escaped quotes and line breaks of real tool output; as
// about as many quotes to the byte as the recorded transcripts have.
std::string filler(std::mt19937_64& random, std::size_t length) {
    static const std::string words[] = {"const ", "return ", "\\\"path\\\": ", "if (x) ", "\\n", "  ", "value",
                                        "// note ", "{}", "src/main.cpp ", "for (auto& item : items) ", "the build ",
                                        "std::size_t ", "= 0; ", "function ", "result ", "#include ", "template ",
                                        "namespace ", "error: ", "warning ", "=> ", "0x1f ", "[i] "};
    std::string text;
    text.reserve(length + 16);
    // Now and then the word itself, quoted inside a text: the filter must not take it.
    if (random() % 4 == 0)
        text += "usage: \\\"usage\\\" ";
    while (text.size() < length)
        text += words[random() % std::size(words)];
    while (text.size() > length && text.back() == ' ')
        text.pop_back();
    // Never end inside an escape.
    while (!text.empty() && text.back() == '\\')
        text.pop_back();
    return text;
}

// Shaped after the lines the CLI writes (tests/fixtures/usage): prompts, tool results, large
// attachments, and assistant replies whose usage the scan counts.
struct LineMaker {
    std::mt19937_64 random{20261216};
    std::string cwd;
    std::string session;
    int serial = 0;

    std::int64_t clock_s = 0;  // a session's lines follow each other in time

    void session_start(const std::string& id) {
        session = id;
        clock_s = 1'796'860'800 + static_cast<std::int64_t>(random() % (5 * 86'400));  // 2026-12-10 and on
    }

    std::string timestamp() {
        clock_s += 1 + static_cast<std::int64_t>(random() % 40);
        const std::time_t seconds = clock_s;
        std::tm parts{};
        ::gmtime_r(&seconds, &parts);
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                      parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(random() % 1000));
        return text;
    }

    std::string head(const char* type) {
        return std::string("{\"parentUuid\":\"p-") + std::to_string(serial) +
               "\",\"isSidechain\":false,\"userType\":\"external\",\"cwd\":\"" + cwd + "\",\"sessionId\":\"" + session +
               "\",\"version\":\"2.1.348\",\"gitBranch\":\"main\",\"type\":\"" + type + "\",";
    }

    std::string assistant() {
        ++serial;
        const std::string id = session.substr(0, 8) + "_" + std::to_string(serial);
        return head("assistant") + "\"message\":{\"id\":\"msg_" + id +
               "\",\"type\":\"message\",\"role\":\"assistant\",\"model\":\"" +
               (random() % 4 ? "claude-sonnet-4-5" : "claude-opus-4-1") +
               "\",\"content\":[{\"type\":\"text\",\"text\":\"" + filler(random, 80 + random() % 600) +
               "\"}],\"stop_reason\":\"end_turn\",\"stop_sequence\":null,\"usage\":{\"input_tokens\":" +
               std::to_string(random() % 5000) + ",\"cache_creation_input_tokens\":" + std::to_string(random() % 9000) +
               ",\"cache_read_input_tokens\":" + std::to_string(random() % 90000) +
               ",\"output_tokens\":" + std::to_string(1 + random() % 2000) +
               ",\"service_tier\":\"standard\",\"cache_creation\":{\"ephemeral_1h_input_tokens\":0,"
               "\"ephemeral_5m_input_tokens\":0},\"speed\":\"" + (random() % 10 ? "standard" : "fast") +
               "\"}},\"requestId\":\"req_" + id + "\",\"uuid\":\"u-" + std::to_string(serial) +
               "\",\"timestamp\":\"" + timestamp() + "\"}";
    }

    std::string prompt() {
        ++serial;
        return head("user") + "\"message\":{\"role\":\"user\",\"content\":\"" + filler(random, 40 + random() % 400) +
               "\"},\"uuid\":\"u-" + std::to_string(serial) + "\",\"timestamp\":\"" + timestamp() + "\"}";
    }

    // Mostly small, a few near 64 KiB.
    std::string tool_result() {
        ++serial;
        const std::size_t length = random() % 8 ? 200 + random() % 6000 : 16384 + random() % 49152;
        return head("user") + "\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"toolu_" +
               std::to_string(serial) + "\",\"type\":\"tool_result\",\"content\":\"" + filler(random, length) +
               "\"}]},\"uuid\":\"u-" + std::to_string(serial) + "\",\"timestamp\":\"" + timestamp() + "\"}";
    }

    std::string attachment(std::size_t length) {
        ++serial;
        return head("attachment") + "\"attachment\":{\"type\":\"file\",\"content\":\"" + filler(random, length) +
               "\"},\"uuid\":\"u-" + std::to_string(serial) + "\",\"timestamp\":\"" + timestamp() + "\"}";
    }

    // A third of the lines are assistant replies with usage.
    std::string any() {
        switch (random() % 6) {
        case 0:
        case 1: return assistant();
        case 2: return prompt();
        case 3: return attachment(500 + random() % 3000);
        default: return tool_result();
        }
    }
};

struct Tree {
    fs::path config;
    std::vector<fs::path> files;
    std::uint64_t bytes = 0;
};

Tree tree_make(const fs::path& base, std::uint64_t total) {
    Tree tree{base / "claude-config", {}, 0};
    LineMaker lines;
    const int count = k_projects * k_files_per_project;
    const std::uint64_t mean = total / count;
    std::exponential_distribution<double> spread(1.0);
    std::string out;
    for (int i = 0; i < count; ++i) {
        const int project = i % k_projects;
        lines.cwd = "/home/dev/code/app-" + std::to_string(project);
        lines.session_start("s" + std::to_string(100000 + i) + "-4f95-8452-edcf5555420e");
        fs::path folder = tree.config / "projects" / ("-home-dev-code-app-" + std::to_string(project));
        if (i % 7 == 0)
            folder /= "subagents";
        fs::create_directories(folder);
        const std::uint64_t target = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(mean * std::min(spread(lines.random), 8.0)) + 4096, 48 * k_mib);
        out.clear();
        // A few 1 MiB lines in all.
        if (i % 600 == 17)
            out += lines.attachment(k_mib) + "\n";
        while (out.size() < target)
            out += lines.any() + "\n";
        const fs::path path = folder / (lines.session + ".jsonl");
        std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
        tree.files.push_back(path);
        tree.bytes += out.size();
    }
    return tree;
}

std::uint64_t read_floor(const std::vector<fs::path>& files, std::vector<char>& buffer) {
    std::uint64_t bytes = 0;
    for (const fs::path& path : files) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
            bytes += static_cast<std::uint64_t>(got);
        ::close(fd);
    }
    return bytes;
}

// Scans until nothing is left unread; the number of scans it took.
int scan_to_end(host::UsageStore& store) {
    for (int scans = 1; scans < 1000; ++scans) {
        const core::Json report = host::usage_scan(store, 1);
        if (report.value("available", false) != true) {
            std::fprintf(stderr, "usage_scan: not available: %s\n", report.dump().c_str());
            std::exit(1);
        }
        if (report.value("scanning", true) == false)
            return scans;
    }
    std::fprintf(stderr, "usage_scan: still scanning after 1000 scans\n");
    std::exit(1);
}

std::uint64_t rchar() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return 0;
}

std::size_t stat_walk(const fs::path& root) {
    std::size_t seen = 0;
    struct stat info {};
    for (const auto& entry : fs::recursive_directory_iterator(root))
        seen += ::lstat(entry.path().c_str(), &info) == 0;
    return seen;
}

// Complete lines adding up to exactly `bytes`.
std::string appended_lines(LineMaker& lines, std::size_t bytes) {
    std::string out;
    for (std::string line = lines.any(); out.size() + line.size() + 8192 < bytes; line = lines.any())
        out += line + "\n";
    const std::string last = lines.prompt();
    const std::size_t pad = bytes - out.size() - last.size() - 1;
    // The prompt's text ends right before its closing "\"},": widen it to fill the rest.
    const std::size_t at = last.find("\"},\"uuid\"");
    out += last.substr(0, at) + std::string(pad, 'x') + last.substr(at) + "\n";
    return out;
}

int report_run(std::int64_t days) {
    host::UsageStore store;
    const fs::path data = platform::app_data_dir();
    std::error_code error;
    fs::create_directories(data, error);
    store.path = data / "claude-usage-index.json";
    const core::Json report = host::usage_scan(store, days);
    host::usage_index_save(store);
    std::printf("%s\n", report.dump(2).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t megabytes = 1024;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--report")
            return report_run(std::atoll(argv[i + 1]));
        if (flag == "--mb")
            megabytes = std::max<std::uint64_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
    }

    const fs::path base = fs::temp_directory_path() / ("corvanta-bench-usage-" + std::to_string(::getpid()));
    Tree tree = tree_make(base, megabytes * k_mib);
    ::setenv("CLAUDE_CONFIG_DIR", tree.config.c_str(), 1);
    std::printf("usage_scan: %zu files, %.0f MiB, read buffer %zu KiB\n", tree.files.size(),
                static_cast<double>(tree.bytes) / k_mib, k_read_buffer / 1024);

    std::vector<char> buffer(k_read_buffer);
    read_floor(tree.files, buffer);  // warms the cache

    std::vector<double> scan_rates, floor_rates;
    int scans = 0;
    for (int round = 0; round < 3; ++round) {
        auto started = Clock::now();
        const std::uint64_t read = read_floor(tree.files, buffer);
        floor_rates.push_back(static_cast<double>(read) / 1e6 / seconds_since(started));

        host::UsageStore store;
        store.path = base / ("index-" + std::to_string(round) + ".json");
        started = Clock::now();
        scans = scan_to_end(store);
        scan_rates.push_back(static_cast<double>(tree.bytes) / 1e6 / seconds_since(started));
    }

    host::UsageStore store;
    store.path = base / "index.json";
    scan_to_end(store);
    // What every scan costs with nothing to read: the walk and the report.
    std::vector<double> idle;
    for (int round = 0; round < 3; ++round) {
        const auto started = Clock::now();
        host::usage_scan(store, 1);
        idle.push_back(seconds_since(started) * 1e3);
    }
    LineMaker more;
    more.cwd = "/home/dev/code/app-grown";
    more.session_start("grown-0000");
    const std::string grown = appended_lines(more, k_mib);
    const fs::path& target = tree.files[tree.files.size() / 2];
    {
        std::ofstream(target, std::ios::binary | std::ios::app).write(grown.data(),
                                                                        static_cast<std::streamsize>(grown.size()));
    }
    const fs::path projects = tree.config / "projects";
    // Reading /proc/self/io itself counts; measured the same way with nothing between.
    const std::uint64_t idle_before = rchar();
    const std::uint64_t idle_after = rchar();
    const std::uint64_t before = rchar();
    auto started = Clock::now();
    host::usage_scan(store, 1);
    const double rescan_ms = seconds_since(started) * 1e3;
    const std::uint64_t after = rchar();
    const std::uint64_t rescan_bytes = after - before - (idle_after - idle_before);
    started = Clock::now();
    const std::size_t walked = stat_walk(projects);
    const double walk_ms = seconds_since(started) * 1e3;

    const double scan_mbps = median_of(scan_rates);
    const double floor_mbps = median_of(floor_rates);
    // The budget makes every scan list the whole tree; a second floor counts those bare walks too,
    // which on machines with slow system calls weigh as much as the reading.
    const double mb = static_cast<double>(tree.bytes) / 1e6;
    const double walked_floor_mbps = mb / (mb / floor_mbps + scans * walk_ms / 1e3);
    std::printf("scan_mbps=%.0f floor_mbps=%.0f ratio=%.2f rescan_bytes=%llu appended=%zu rescan_ms=%.1f "
                "walk_ms=%.1f idle_scan_ms=%.1f scans=%d walked=%zu walked_floor_mbps=%.0f walked_ratio=%.2f "
                "(target ratio >= 0.50, rescan_bytes == appended)\n",
                scan_mbps, floor_mbps, scan_mbps / floor_mbps, static_cast<unsigned long long>(rescan_bytes),
                grown.size(), rescan_ms, walk_ms, median_of(idle), scans, walked, walked_floor_mbps,
                scan_mbps / walked_floor_mbps);
    fs::remove_all(base);
    return rescan_bytes == grown.size() ? 0 : 1;
}
