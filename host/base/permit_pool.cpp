// Permits behind one lock; releases are announced to every watcher, and whoever comes first takes.
#include "host/base/permit_pool.hpp"

namespace corvanta::host {

bool PermitPool::try_acquire() {
    std::lock_guard guard(m_lock);
    if (m_available == 0)
        return false;
    --m_available;
    return true;
}

void PermitPool::release() {
    std::lock_guard guard(m_lock);
    ++m_available;
    for (auto& [id, on_release] : m_watchers)
        on_release();
}

PermitPool::Watch PermitPool::watch(std::function<void()> on_release) {
    std::lock_guard guard(m_lock);
    const std::uint64_t id = m_next_watch++;
    m_watchers.emplace(id, std::move(on_release));
    return Watch(*this, id);
}

PermitPool::Watch::~Watch() {
    std::lock_guard guard(m_pool->m_lock);
    m_pool->m_watchers.erase(m_id);
}

}  // namespace corvanta::host
