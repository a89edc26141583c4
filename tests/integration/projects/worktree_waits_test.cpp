// Worktree calls waiting on a git that never answers hold none of the runtime's threads: more of
// them than there are workers still leave another task free to answer.
#include <atomic>
#include <csignal>
#include <future>
#include <sstream>

#include "app/commands/worktree.hpp"
#include "app/runtime.hpp"
#include "tests/integration/git_support.hpp"
#include "tests/integration/pty_support.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

using namespace corvanta;
using core::Json;

namespace {
namespace worktree_waits_test {

class WorktreeWaitsTest : public test::GitTest {};

std::vector<int> pids_in(const std::filesystem::path& file) {
    std::istringstream lines(test::file_text(file).value_or(""));
    std::vector<int> pids;
    for (int pid = 0; lines >> pid;)
        pids.push_back(pid);
    return pids;
}

boost::asio::awaitable<void> list_and_count(host::ChildWaiter& children, Json args, std::atomic<int>& answered,
                                            std::promise<void>& all_answered, int calls) {
    auto result = co_await app::worktree_list(children, std::move(args));
    EXPECT_TRUE(!result || result->value("ok", true) == false);
    if (++answered == calls)
        all_answered.set_value();
}

TEST_F(WorktreeWaitsTest, EightHangingCallsLeaveAnotherTaskAnswering) {
    const auto folder = repo("app");
    const auto pids_file = temp / "pids";
    test::EnvOverride pids("CORVANTA_GIT_PIDS", pids_file.c_str());
    auto hang = path_first("git-hang");

    constexpr int k_calls = 8;
    app::Runtime runtime;
    std::atomic<int> answered{0};
    std::promise<void> all_answered;
    for (int i = 0; i < k_calls; ++i) {
        boost::asio::co_spawn(runtime.io(), list_and_count(children, Json{{"repo", folder.string()}}, answered, all_answered, k_calls),
                              boost::asio::detached);
    }
    // Every call is inside its wait once each hanging git has written its own pid and its child's.
    ASSERT_TRUE(test::eventually([&] { return pids_in(pids_file).size() == 2u * k_calls; }));

    std::promise<void> other;
    boost::asio::post(runtime.io(), [&other] { other.set_value(); });
    EXPECT_EQ(other.get_future().wait_for(test::ceiling(std::chrono::seconds(5))), std::future_status::ready);
    EXPECT_EQ(answered.load(), 0) << "the other task answered while every worktree call still waited";

    for (int pid : pids_in(pids_file))
        ::kill(pid, SIGKILL);
    EXPECT_EQ(all_answered.get_future().wait_for(test::ceiling(std::chrono::seconds(10))), std::future_status::ready);
}

}  // namespace worktree_waits_test
}  // namespace
