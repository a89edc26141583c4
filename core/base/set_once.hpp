// A cell filled at most once; readers take an empty cell to mean the service is not running.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace corvanta::core {

template <typename T>
class SetOnce {
public:
    // Leaves the first value in place when the cell is already filled; true when this call filled it.
    bool set(std::shared_ptr<T> value) {
        bool filled = false;
        std::call_once(m_once, [&] {
            m_value = std::move(value);
            m_ready.store(true, std::memory_order_release);
            filled = true;
        });
        return filled;
    }
    std::shared_ptr<T> get() const {
        return m_ready.load(std::memory_order_acquire) ? m_value : nullptr;
    }

private:
    std::once_flag m_once;
    std::atomic<bool> m_ready{false};
    std::shared_ptr<T> m_value;
};

}  // namespace corvanta::core
