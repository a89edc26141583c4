// Thread names and threads with a chosen stack size.
#include <pthread.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/base/thread.hpp"

using namespace corvanta;

namespace {
namespace thread_test {

TEST(ThreadName, UnnamedThreadsAreMainOrUnnamed) {
    // gtest runs tests on the process's main thread.
    EXPECT_EQ(platform::thread_name_current(), "main");
    // The signal-safe form gives a C string, so the text is compared and not the pointer.
    EXPECT_STREQ(platform::thread_name_current_signal_safe(), "main");
    std::string worker;
    std::string worker_signal_safe;
    std::thread([&] {
        worker = platform::thread_name_current();
        // Copied into a std::string on the worker itself, so the check after the join does not
        // depend on storage that may end with the thread.
        worker_signal_safe = platform::thread_name_current_signal_safe();
    }).join();
    EXPECT_EQ(worker, "unnamed");
    EXPECT_EQ(worker_signal_safe, "unnamed");
}

TEST(ThreadName, FullNameIsKeptWhileTheSystemGetsFifteenBytes) {
    // 29 bytes long. Linux keeps 16 bytes for a thread name with its final zero, so the system
    // sees the first 15, "pty-read-123456", while both of our own getters must give back all 29.
    const std::string name = "pty-read-12345678901234567890";
    std::string current;
    std::string signal_safe;
    char system_name[64] = {};
    std::thread([&] {
        platform::thread_name_set(name);
        current = platform::thread_name_current();
        signal_safe = platform::thread_name_current_signal_safe();
        ::pthread_getname_np(::pthread_self(), system_name, sizeof system_name);
    }).join();
    EXPECT_EQ(current, name);
    EXPECT_EQ(signal_safe, name);
    EXPECT_EQ(std::string(system_name), name.substr(0, 15));
}

TEST(ThreadName, SystemNameIsNotCutInsideACharacter) {
    char system_name[64] = {};
    std::thread([&] {
        // Fourteen ASCII bytes, then a two-byte character that would straddle the limit.
        platform::thread_name_set("abcdefghijklmn\u00e9z");
        ::pthread_getname_np(::pthread_self(), system_name, sizeof system_name);
    }).join();
    // A plain cut at 15 bytes would keep the first half of the two-byte character, so the name has
    // to stop one byte earlier, at 14.
    EXPECT_EQ(std::string(system_name), "abcdefghijklmn");
}

TEST(RunOnThreadWithStack, WorkRunsOnANewThreadWithThatStack) {
    const std::size_t requested = 16 * 1024 * 1024;
    std::size_t stack_size = 0;
    std::thread::id ran_on;
    // The lambda writes to locals by reference and the checks below read them without a lock, so
    // the call must not return before the work is done.
    const auto done = platform::run_on_thread_with_stack(
        requested,
        [&] {
            ran_on = std::this_thread::get_id();
            pthread_attr_t attributes;
            ::pthread_getattr_np(::pthread_self(), &attributes);
            ::pthread_attr_getstacksize(&attributes, &stack_size);
            ::pthread_attr_destroy(&attributes);
            // More than a thread with the usual 8 MiB stack could hold.
            volatile char deep[12 * 1024 * 1024];
            // Volatile keeps the compiler from dropping these writes, and touching both ends makes
            // the array really span 12 MiB of stack.
            deep[0] = 1;
            deep[sizeof deep - 1] = 1;
        },
        "unable to create thread with 16MiB stack");
    ASSERT_TRUE(done) << done.error();
    EXPECT_NE(ran_on, std::this_thread::get_id());
    // At least, not exactly, since the system may round a stack size up.
    EXPECT_GE(stack_size, requested);
}

TEST(RunOnThreadWithStack, ThreadThatCannotBeCreatedGivesTheFailureText) {
    // Larger than the address space: the stack cannot be mapped.
    const auto done = platform::run_on_thread_with_stack(
        std::size_t{1} << 52, [] { FAIL() << "must not run"; }, "unable to create thread");
    ASSERT_FALSE(done);
    // 2^52 bytes is 4 PiB. The error is the caller's text as it was passed in, with nothing added.
    EXPECT_EQ(done.error(), "unable to create thread");
}

}  // namespace thread_test
}  // namespace
