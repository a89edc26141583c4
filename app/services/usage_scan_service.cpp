#include "app/services/usage_scan_service.hpp"

#include <functional>
#include <utility>

#include "host/base/callback_await.hpp"

namespace corvanta::app {

namespace {

core::Json unavailable() {
    core::Json answer = core::Json::object();
    answer["available"] = false;
    return answer;
}

// Answers exactly once: with the scan's value, or, when the job is dropped or throws before it
// answers, with the not-available object as the last owner lets go.
class ScanAnswer {
public:
    explicit ScanAnswer(std::function<void(core::Json)> done) : m_done(std::move(done)) {}
    ScanAnswer(const ScanAnswer&) = delete;
    ScanAnswer& operator=(const ScanAnswer&) = delete;
    ~ScanAnswer() {
        if (m_done)
            m_done(unavailable());
    }
    void give(core::Json value) { std::exchange(m_done, {})(std::move(value)); }

private:
    std::function<void(core::Json)> m_done;
};

}  // namespace

boost::asio::awaitable<core::Json> usage_scan_service(host::BlockingRun blocking,
                                                      std::shared_ptr<host::UsageStore> store, std::int64_t days) {
    auto start = [blocking = std::move(blocking), store = std::move(store), days](std::function<void(core::Json)> done) {
        auto answer = std::make_shared<ScanAnswer>(std::move(done));
        blocking([answer, store, days] {
            try {
                answer->give(host::usage_scan(*store, days));
            } catch (...) {
                // The answer's owner, released with this job, says not available.
            }
        });
    };
    auto scanning = host::callback_await<core::Json>(std::move(start));
    co_return co_await std::move(scanning);
}

boost::asio::awaitable<core::Json> usage_scan_service(Application& app, std::int64_t days) {
    host::BlockingRun blocking = [&runtime = *app.runtime](std::function<void()> job) {
        runtime.spawn_blocking(std::move(job));
    };
    auto scanning = usage_scan_service(std::move(blocking), app.state->usage, days);
    co_return co_await std::move(scanning);
}

}  // namespace corvanta::app
