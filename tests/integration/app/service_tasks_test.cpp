// The background tasks behind the dashboard on a real event loop: started in order, a missing one
// passed over, a failed or throwing one logged under its own target while the others run on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/services/tasks.hpp"
#include "host/log/log.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;

namespace {
namespace service_tasks_test {

// Each test here runs with debug logging open for the services target, because the log is the main
// thing it inspects. A test starts its tasks on an io_context of its own and reads the lines
// afterwards.
class ServiceTasksTest : public ::testing::Test {
protected:
    void SetUp() override { host::log_init("info,Corvanta::services=debug", "1"); }
    void TearDown() override { host::log_init("info", "1"); }
};

TEST_F(ServiceTasksTest, EachTaskStartsInOrderAndFailsAlone) {
    // Set before the tasks start, since the lookups below expect exact numbers of lines from the
    // whole run.
    test::RingMark mark;
    boost::asio::io_context io;
    std::atomic<int> finished{0};
    // The timer keeps tasks four and five suspended for 20 ms, so they are still unfinished when
    // the second and third fail. Only a task that survives those failures reaches the increment.
    auto later = [&io, &finished]() -> boost::asio::awaitable<core::Result<void>> {
        boost::asio::steady_timer timer(io, 20ms);
        co_await timer.async_wait(boost::asio::use_awaitable);
        ++finished;
        co_return core::Result<void>{};
    };
    app::service_tasks_start(
        io, {
                {"the first", "test::first", {}},
                {"the second", "test::second",
                 []() -> boost::asio::awaitable<core::Result<void>> { co_return core::fail("no free port"); }},
                {"the third", "test::third",
                 []() -> boost::asio::awaitable<core::Result<void>> {
                     // The co_return below is never reached, but it makes the lambda a coroutine.
                     // The exception therefore comes out when the task is resumed, not when the
                     // lambda is called.
                     throw std::runtime_error("the socket went away");
                     co_return core::Result<void>{};
                 }},
                {"the fourth", "test::fourth", later},
                {"the fifth", "test::fifth", later},
            });
    // Returns once no work is left, so both timers have fired by then. An exception that escaped a
    // task into the loop would come out here and fail the test.
    io.run();

    EXPECT_EQ(finished, 2);
    auto started = mark.lines_with({"Corvanta::services", "background task"});
    ASSERT_EQ(started.size(), 5u);
    const char* expected[] = {"task 1, the first: not part of this build", "task 2, the second: started",
                              "task 3, the third: started", "task 4, the fourth: started", "task 5, the fifth: started"};
    // The assertion on five lines keeps the index inside `expected`. Comparing by position is what
    // checks the start order.
    for (std::size_t at = 0; at < started.size(); ++at)
        EXPECT_NE(started[at].find(expected[at]), std::string::npos) << started[at];
    EXPECT_EQ(mark.lines_with({"ERROR", "test::second", "the second stopped: no free port"}).size(), 1u);
    EXPECT_EQ(mark.lines_with({"ERROR", "test::third", "the third stopped: the socket went away"}).size(), 1u);
    // A task without a function leaves only its numbered line, and one that ends well logs nothing
    // under its own target.
    EXPECT_TRUE(mark.lines_with({"test::first"}).empty());
    EXPECT_TRUE(mark.lines_with({"test::fourth"}).empty());
}

}  // namespace service_tasks_test
}  // namespace
