// A capability context of the tests' own: an event loop on two threads, a blocking pool beside it,
// a private local data folder for the sealing key and a plugins folder for the stores.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/plugins/capability_context.hpp"
#include "host/plugins/store.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta::test {

class CapabilityHarness {
public:
    CapabilityHarness() {
        for (int i = 0; i < 2; ++i)
            m_threads.emplace_back([this] { m_io.run(); });
        reload();
    }
    ~CapabilityHarness() {
        m_work.reset();
        m_io.stop();
        for (auto& thread : m_threads)
            thread.join();
        m_blocking.join();
    }
    CapabilityHarness(const CapabilityHarness&) = delete;
    CapabilityHarness& operator=(const CapabilityHarness&) = delete;

    // A fresh context over the stores as the disk holds them: what the next start of the
    // application would find.
    void reload() {
        auto fresh = std::make_shared<host::CapabilityContext>();
        fresh->executor = m_io.get_executor();
        fresh->blocking = [this](std::function<void()> job) { boost::asio::post(m_blocking, std::move(job)); };
        fresh->store = host::plugin_store_load(plugins());
        if (context)
            fresh->open = context->open;
        context = std::move(fresh);
    }

    std::filesystem::path plugins() const { return temp / "plugins"; }
    std::filesystem::path seal_key() const { return temp / "local" / "Corvanta" / "seal.key"; }

    // A call's outcome; co_spawn wants a result it can make empty.
    template <typename Call>
    std::future<std::optional<core::Result<core::Json>>> spawn(Call call) {
        using Outcome = std::optional<core::Result<core::Json>>;
        auto wrapped = [](Call call) -> boost::asio::awaitable<Outcome> {
            auto running = call();
            co_return co_await std::move(running);
        };
        return boost::asio::co_spawn(m_io, wrapped(std::move(call)), boost::asio::use_future);
    }

    template <typename Call>
    core::Result<core::Json> run(Call call) {
        return *spawn(std::move(call)).get();
    }

    TempFolder temp;
    EnvOverride local{"LOCALAPPDATA", (temp / "local").c_str()};
    std::shared_ptr<host::CapabilityContext> context;

private:
    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work{m_io.get_executor()};
    std::vector<std::thread> m_threads;
    boost::asio::thread_pool m_blocking{2};
};

// The answer's value, or the failure text marked as such, for comparing in one expectation.
inline core::Json answer_of(const core::Result<core::Json>& answer) {
    return answer ? *answer : core::Json{{"failed", answer.error()}};
}

}  // namespace corvanta::test
