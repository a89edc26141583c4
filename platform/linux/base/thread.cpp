// Thread names: the system keeps 15 bytes, this file keeps the whole name and a copy that a
// fatal-signal handler may read.
#include "platform/base/thread.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace corvanta::platform {

namespace {

constexpr std::size_t system_name_bytes = 15;
constexpr std::size_t signal_name_bytes = 127;

thread_local std::string t_full_name;
// Plain data in initial-exec storage: reading it needs no allocation or lazy set-up.
__attribute__((tls_model("initial-exec"))) thread_local char t_signal_name[signal_name_bytes + 1];
__attribute__((tls_model("initial-exec"))) thread_local bool t_named = false;

// A cut that keeps whole UTF-8 characters.
std::size_t cut_at_character(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text.size();
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

bool on_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

struct ThreadStart {
    const std::function<void()>* work;
};

void* thread_start(void* argument) noexcept {
    // noexcept: an exception from `work` reaches std::terminate on this thread, where the crash
    // hook sees it, instead of unwinding into the C library.
    (*static_cast<ThreadStart*>(argument)->work)();
    return nullptr;
}

}  // namespace

void thread_name_set(std::string_view name) {
    t_full_name.assign(name);
    const std::size_t kept = cut_at_character(name, signal_name_bytes);
    std::memcpy(t_signal_name, name.data(), kept);
    t_signal_name[kept] = '\0';
    t_named = true;

    char system_name[system_name_bytes + 1] = {};
    const std::size_t system_kept = cut_at_character(name, system_name_bytes);
    std::memcpy(system_name, name.data(), system_kept);
    ::pthread_setname_np(::pthread_self(), system_name);
}

std::string thread_name_current() {
    if (t_named)
        return t_full_name;
    return on_main_thread() ? "main" : "unnamed";
}

const char* thread_name_current_signal_safe() {
    if (t_named)
        return t_signal_name;
    return on_main_thread() ? "main" : "unnamed";
}

core::Result<void> run_on_thread_with_stack(std::size_t stack_bytes,
                                            const std::function<void()>& work,
                                            std::string_view failure) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t size = std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN);
    size = (size + page - 1) / page * page;

    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return core::fail(std::string(failure));
    ThreadStart start{&work};
    pthread_t thread;
    const bool created = ::pthread_attr_setstacksize(&attributes, size) == 0 &&
                         ::pthread_create(&thread, &attributes, thread_start, &start) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!created)
        return core::fail(std::string(failure));
    ::pthread_join(thread, nullptr);
    return {};
}

}  // namespace corvanta::platform
