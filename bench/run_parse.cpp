// Reading a checklist of 100,000 tasks (a third of them repeats of one text, nested three deep),
// beside a floor that only splits the same text into lines and copies each one; and the same
// parse on a tenth of the lines, so that the per-task ratio shows whether the parse stays linear.
//   bench_run_parse [--tasks N]   (default 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/runner/tasks.hpp"

using namespace corvanta;

namespace {

using Clock = std::chrono::steady_clock;

double median_of(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

std::string checklist(std::size_t tasks) {
    std::string text = "# Release\n\nSome prose before the list.\n\n";
    for (std::size_t i = 0; i < tasks; ++i) {
        const char* indent = i % 3 == 0 ? "" : i % 3 == 1 ? "  " : "    ";
        text += indent;
        text += i % 7 == 0 ? "- [x] " : "- [ ] ";
        text += i % 3 == 0 ? std::string("Ship it") : "Task number " + std::to_string(i) + " of the release";
        text += "\r\n";
        if (i % 1000 == 999)
            text += "\n```\n- [ ] fenced\n```\n";
    }
    return text;
}

// The least any reader does: find each line and copy it out.
std::size_t floor_split(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines.size();
}

template <typename Work>
double timed(Work work, int rounds) {
    std::vector<double> runs;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        work();
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median_of(runs);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t tasks = 100000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--tasks") == 0)
            tasks = static_cast<std::size_t>(std::strtoull(argv[i + 1], nullptr, 10));
    const std::string big = checklist(tasks);
    const std::string small = checklist(tasks / 10);
    std::size_t sink = 0;

    // Fresh memory is slow to touch on a busy machine, and the floor pays for it as the parse does:
    // a parse that stays linear keeps the same ratio to the floor at both sizes.
    const double floor_small = timed([&] { sink += floor_split(small); }, 7);
    const double parse_small = timed([&] { sink += core::run_tasks_parse(small).size(); }, 7);
    const double floor = timed([&] { sink += floor_split(big); }, 7);
    const double parse = timed([&] { sink += core::run_tasks_parse(big).size(); }, 7);
    const double reading = timed(
        [&] { sink += core::run_reading("plan.md", "plan.md", core::run_tasks_parse(big)).dump().size(); }, 5);

    std::printf("run_tasks_parse: %zu tasks, %.1f MiB\n", tasks, static_cast<double>(big.size()) / (1 << 20));
    std::printf("  %7zu tasks: floor (split and copy lines) %8.2f ms, parse %8.2f ms, ratio %.2f\n", tasks / 10,
                floor_small, parse_small, parse_small / floor_small);
    std::printf("  %7zu tasks: floor (split and copy lines) %8.2f ms, parse %8.2f ms, ratio %.2f\n", tasks, floor,
                parse, parse / floor);
    std::printf("  growth of the ratio over ten times the tasks: %.2f (about 1 when linear)\n",
                (parse / floor) / (parse_small / floor_small));
    std::printf("  the whole reading as the page gets it: %.2f ms, ratio to the floor %.2f\n", reading,
                reading / floor);
    return sink == 0 ? 1 : 0;
}
