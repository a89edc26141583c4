// A counting pool of permits whose waiters can sleep in their own event loop: instead of blocking
// in acquire, a waiter is told after every release and tries again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace corvanta::host {

class PermitPool {
public:
    explicit PermitPool(std::size_t count) : m_available(count) {}
    PermitPool(const PermitPool&) = delete;
    PermitPool& operator=(const PermitPool&) = delete;

    bool try_acquire();
    void release();

    // While the watch lives, `on_release` is called after every release, on the releasing thread
    // and under the pool's lock: it must only signal (wake an event loop), never take a permit.
    class Watch {
    public:
        Watch(PermitPool& pool, std::uint64_t id) : m_pool(&pool), m_id(id) {}
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        PermitPool* m_pool;
        std::uint64_t m_id;
    };
    [[nodiscard]] Watch watch(std::function<void()> on_release);

private:
    std::mutex m_lock;
    std::size_t m_available;
    std::uint64_t m_next_watch = 1;
    std::map<std::uint64_t, std::function<void()>> m_watchers;
};

}  // namespace corvanta::host
