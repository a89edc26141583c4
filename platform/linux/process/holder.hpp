// How the dashboard and the holder program of a job talk: the holder's command line, its link
// descriptor and the reports it sends on it.
#pragma once

#include <cstdint>

namespace corvanta::platform {

// Built beside the executable that starts it.
inline constexpr const char* k_holder_name = "corvanta-holder";

// The holder's link to the dashboard: reports go out on it, and its end (the dashboard closed the
// job or died) tells the holder to end its tree.
inline constexpr int k_holder_link_fd = 3;

// argv: holder, parent pid, mode, candidate count, the candidates, then the program's own argv.
inline constexpr const char* k_holder_mode_terminal = "terminal";  // standard input is its terminal
inline constexpr const char* k_holder_mode_plain = "plain";

enum class HolderReportKind : std::int32_t {
    Started = 1,  // value: the program's pid
    Failed = 2,   // value: errno of the failed start; the holder then exits
    Exited = 3,   // value: exit code, or 128 + signal number
};

struct HolderReport {
    HolderReportKind kind;
    std::int32_t value;
};

}  // namespace corvanta::platform
