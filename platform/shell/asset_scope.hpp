// The files the windows may fetch: each added by its exact path, none removed during a run. The
// asset scheme and the loopback media endpoint serve from the same one.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace corvanta::platform {

class AssetScope {
public:
    void allow(std::string absolute_path) {
        std::lock_guard lock(m_lock);
        m_paths.insert(std::move(absolute_path));
    }

    bool has(std::string_view absolute_path) const {
        std::lock_guard lock(m_lock);
        return m_paths.find(absolute_path) != m_paths.end();
    }

private:
    mutable std::mutex m_lock;
    std::set<std::string, std::less<>> m_paths;
};

}  // namespace corvanta::platform
