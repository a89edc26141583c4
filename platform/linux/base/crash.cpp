// Fatal failures reach the hook once per failing thread: an uncaught exception goes through
// std::terminate, then abort raises SIGABRT, and that second report must not write another line.
#include "platform/base/crash.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>

#include <fmt/format.h>

namespace corvanta::platform {

namespace {

constexpr std::string_view unknown_file = "<unknown>";

struct FatalSignal {
    int number;
    const char* message;
};

constexpr FatalSignal fatal_signals[] = {
    {SIGSEGV, "fatal signal SIGSEGV"}, {SIGBUS, "fatal signal SIGBUS"},
    {SIGFPE, "fatal signal SIGFPE"},   {SIGILL, "fatal signal SIGILL"},
    {SIGABRT, "fatal signal SIGABRT"},
};
constexpr std::size_t fatal_signal_count = std::size(fatal_signals);

std::atomic<FatalHook> g_hook{nullptr};
std::atomic<bool> g_installed{false};
std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous_actions[fatal_signal_count];

// Set once this thread has reported; later reports of the same failure only pass it on.
__attribute__((tls_model("initial-exec"))) thread_local bool t_reported = false;

bool claim_report() {
    if (t_reported)
        return false;
    t_reported = true;
    return true;
}

void run_hook(const FatalFailure& failure, bool in_signal_handler) {
    if (FatalHook hook = g_hook.load())
        hook(failure, in_signal_handler);
}

void on_terminate() {
    if (claim_report()) {
        // Owns the text while the hook runs; the exception object stays alive meanwhile too.
        std::string text;
        FatalFailure failure;
        failure.file = unknown_file;
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& error) {
                text = error.what();
            } catch (const std::string& error) {
                text = error;
            } catch (const char* error) {
                text = error != nullptr ? error : "";
            } catch (...) {
                failure.has_text = false;
            }
        } else {
            text = "std::terminate called without an active exception";
        }
        failure.message = text;
        run_hook(failure, false);
    }
    if (g_previous_terminate != nullptr)
        g_previous_terminate();
    std::abort();
}

void on_signal(int number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    std::size_t index = 0;
    while (index < fatal_signal_count && fatal_signals[index].number != number)
        ++index;
    if (index == fatal_signal_count)
        return;

    if (claim_report()) {
        FatalFailure failure;
        failure.message = fatal_signals[index].message;
        failure.file = unknown_file;
        run_hook(failure, true);
    }

    // The previous disposition handles the signal next: a fault re-executes the instruction and
    // faults again; a signal that was sent (abort, kill) has to be sent again.
    ::sigaction(number, &g_previous_actions[index], nullptr);
    if (info == nullptr || info->si_code <= 0)
        ::raise(number);
    errno = saved_errno;
}

// The main thread's stack may be the thing that overflowed; the handler needs room of its own.
void alternate_stack_install() {
    static char stack[64 * 1024];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    ::sigaltstack(&alternate, nullptr);
}

}  // namespace

void fatal_hook_install(FatalHook hook) {
    g_hook.store(hook);
    if (g_installed.exchange(true))
        return;

    g_previous_terminate = std::set_terminate(on_terminate);
    alternate_stack_install();
    for (std::size_t i = 0; i < fatal_signal_count; ++i) {
        struct sigaction action {};
        action.sa_sigaction = on_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(fatal_signals[i].number, &action, &g_previous_actions[i]);
    }
}

[[noreturn]] void panic(std::string_view message, std::source_location where) {
    if (claim_report()) {
        FatalFailure failure;
        failure.message = message;
        failure.file = where.file_name();
        failure.line = where.line();
        failure.column = where.column();
        run_hook(failure, false);
    }
    // The standard report, as an uncaught exception would get from the runtime.
    fmt::print(stderr, "panic at {}:{}:{}: {}\n", where.file_name(), where.line(), where.column(),
               message);
    std::fflush(stderr);
    std::abort();
}

}  // namespace corvanta::platform
