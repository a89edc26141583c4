// The watch table and its reports: one pending report per (watched folder, reported path), sent
// once that path has been quiet for 120 ms, so a burst of changes costs one report and no threads.
#include "host/projects/watcher.hpp"

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/projects/watch_event.hpp"
#include "core/projects/watch_path.hpp"
#include "host/log/log.hpp"
#include "platform/base/thread.hpp"
#include "platform/files/files.hpp"

namespace corvanta::host {

namespace {

constexpr const char* k_target = "corvanta_host::watcher";

using Clock = std::chrono::steady_clock;
using ReportId = std::pair<std::string, std::string>;  // the folder's key, the reported path

}  // namespace

struct WatchRegistry::Report {
    std::string folder_key;
    std::optional<std::string> watch;  // keyed reports
    std::string path;
    std::optional<std::string> name;  // document reports: the registered name, checked again at the end
    Clock::time_point due;
};

// Shared by the table and its reporting thread, so the thread can outlive a table dropped from
// the thread itself.
struct WatchRegistry::ReportQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::map<ReportId, Report> reports;
    std::multimap<Clock::time_point, ReportId> order;
    std::thread thread;
    std::uint64_t generation = 0;  // a thread of an older generation ends
};

std::shared_ptr<WatchRegistry> WatchRegistry::create(Callback callback) {
    return std::make_shared<WatchRegistry>(Private{}, std::move(callback));
}

WatchRegistry::WatchRegistry(Private, Callback callback)
    : m_callback(std::move(callback)), m_queue(std::make_shared<ReportQueue>()) {}

WatchRegistry::~WatchRegistry() {
    reporter_stop();
    // The entries go after this body: their watchers' handlers find the table gone and drop the change.
}

platform::WatchHandler WatchRegistry::change_handler(const std::string& folder) {
    return [registry = weak_from_this(), folder](const platform::WatchReport& report) {
        if (report.error) {
            log_warn(k_target, "watch of {}: {}", folder, *report.error);
            return;
        }
        auto strong = registry.lock();
        if (!strong)
            return;
        for (const auto& path : report.paths)
            strong->report_schedule(folder, path);
    };
}

core::Result<void> WatchRegistry::entry_add(const std::string& folder, platform::WatchScope scope,
                                            const std::optional<std::string>& key,
                                            const std::optional<std::string>& name) {
    const std::string folder_key = core::watch_path_key(folder);
    {
        std::lock_guard guard(m_lock);
        if (auto found = m_entries.find(folder_key); found != m_entries.end() && found->second.watcher->watching()) {
            if (name)
                ++found->second.files[*name];
            return {};
        }
    }
    // Started outside the lock: a subtree watch walks the whole tree first, and the lock is what
    // every change handler and report waits for.
    auto started = platform::Watcher::start(folder, scope, change_handler(folder));
    if (!started)
        return core::fail(fmt::format("could not watch that folder: {}", started.error()));
    std::unique_ptr<platform::Watcher> unused;
    {
        std::lock_guard guard(m_lock);
        auto [entry, inserted] = m_entries.try_emplace(folder_key);
        if (inserted) {
            entry->second.watcher = std::move(started.value());
            entry->second.key = key;
        } else if (!entry->second.watcher->watching()) {
            // The folder was removed and made again: the entry keeps its key and files, with a live watch.
            unused = std::move(entry->second.watcher);
            entry->second.watcher = std::move(started.value());
        } else {
            // Another add of the same folder won the race: its entry stands, as if it came first.
            unused = std::move(started.value());
        }
        if (name)
            ++entry->second.files[*name];
    }
    // Dropped without the lock: the drop waits for the watcher's thread, which may be waiting for it.
    unused.reset();
    return {};
}

void WatchRegistry::report_schedule(const std::string& folder, const std::filesystem::path& changed) {
    const std::string name = changed.filename().string();
    const std::string folder_key = core::watch_path_key(folder);
    Report report;
    {
        std::lock_guard guard(m_lock);
        const auto found = m_entries.find(folder_key);
        if (found == m_entries.end())
            return;
        const WatchEntry& entry = found->second;
        if (entry.key)
            report = Report{folder_key, entry.key, folder, std::nullopt, {}};
        else if (entry.files.contains(name))
            report = Report{folder_key, std::nullopt, changed.string(), name, {}};
        else
            return;
    }
    report.due = Clock::now() + watch_report_delay;
    ReportId id{report.folder_key, report.path};

    std::lock_guard guard(m_queue->lock);
    ReportQueue& queue = *m_queue;
    const bool was_idle = queue.order.empty();
    // A change to a path whose report is still waiting joins that report at its time, so a path that
    // keeps changing is still reported within 120 ms of its first unreported change.
    if (queue.reports.contains(id))
        return;
    queue.reports.emplace(id, std::move(report));
    queue.order.emplace(queue.reports.at(id).due, id);
    if (!queue.thread.joinable()) {
        try {
            queue.thread = std::thread(report_loop, m_queue, weak_from_this(), queue.generation);
        } catch (const std::system_error& error) {
            log_error(k_target, "the watch reporting thread could not start: {}", error.what());
            queue.order.clear();
            queue.reports.clear();
            return;
        }
    }
    // Every report is due 120 ms from now, never before one already waiting: only an idle thread
    // needs waking.
    if (was_idle)
        queue.wake.notify_one();
}

void WatchRegistry::report_loop(std::shared_ptr<ReportQueue> queue, std::weak_ptr<WatchRegistry> registry,
                                std::uint64_t generation) {
    platform::thread_name_set("watch-report");
    for (;;) {
        Report due;
        {
            std::unique_lock lock(queue->lock);
            for (;;) {
                if (queue->generation != generation)
                    return;
                if (queue->order.empty()) {
                    queue->wake.wait(lock);
                    continue;
                }
                const auto first = queue->order.begin();
                // A copy: the waiting entry may be moved back (erased) while the lock is released.
                const Clock::time_point when = first->first;
                if (when > Clock::now()) {
                    queue->wake.wait_until(lock, when);
                    continue;
                }
                const auto pending = queue->reports.find(first->second);
                due = std::move(pending->second);
                queue->reports.erase(pending);
                queue->order.erase(first);
                break;
            }
        }
        // When this is the last reference, the table is dropped here and this thread ends next turn.
        auto strong = registry.lock();
        if (!strong)
            return;
        strong->report_deliver(due);
    }
}

void WatchRegistry::report_deliver(const Report& report) {
    {
        std::lock_guard guard(m_lock);
        const auto found = m_entries.find(report.folder_key);
        if (found == m_entries.end() || found->second.key.has_value() != report.watch.has_value())
            return;
        if (report.name && !found->second.files.contains(*report.name))
            return;
    }
    std::optional<core::WatchStamp> stamp;
    if (auto read = platform::file_stamp(report.path))
        stamp = core::WatchStamp{read->mtime_seconds, read->mtime_nanoseconds, read->size};
    const core::Json event = core::watch_event_json(report.watch, report.path, stamp);
    try {
        m_callback(event);
    } catch (const std::exception& error) {
        log_error(k_target, "the watch callback failed: {}", error.what());
    }
}

void WatchRegistry::reporter_stop() {
    std::thread thread;
    {
        std::lock_guard guard(m_queue->lock);
        ++m_queue->generation;
        m_queue->order.clear();
        m_queue->reports.clear();
        thread = std::move(m_queue->thread);
        m_queue->wake.notify_all();
    }
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

core::Result<void> watch_add(WatchRegistry& registry, const std::string& folder, const std::string& key) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return core::fail(fmt::format("{} is not a folder", folder));
    return registry.entry_add(folder, platform::WatchScope::Subtree, key, std::nullopt);
}

core::Result<void> watch_doc_add(WatchRegistry& registry, const std::string& file) {
    const auto split = core::watch_path_split(file);
    if (!split)
        return core::fail("that path has no folder to watch");
    return registry.entry_add(split->folder, platform::WatchScope::FolderOnly, std::nullopt, split->name);
}

bool watch_remove(WatchRegistry& registry, const std::string& file) {
    const auto split = core::watch_path_split(file);
    if (!split)
        return false;
    // Declared before the lock so that the watcher is dropped after the lock is released.
    std::unique_ptr<platform::Watcher> ended;
    std::lock_guard guard(registry.m_lock);
    const auto found = registry.m_entries.find(core::watch_path_key(split->folder));
    if (found == registry.m_entries.end())
        return false;
    auto& files = found->second.files;
    const auto name = files.find(split->name);
    if (name == files.end())
        return false;
    if (name->second > 1) {
        --name->second;
        return true;
    }
    files.erase(name);
    // A keyed watch that also carried documents stays: keyed watches last until the exit.
    if (files.empty() && !found->second.key) {
        ended = std::move(found->second.watcher);
        registry.m_entries.erase(found);
    }
    return true;
}

bool watch_key_remove(WatchRegistry& registry, const std::string& folder, const std::string& key) {
    // Declared before the lock so that the watcher is dropped after the lock is released.
    std::unique_ptr<platform::Watcher> ended;
    std::lock_guard guard(registry.m_lock);
    const auto found = registry.m_entries.find(core::watch_path_key(folder));
    if (found == registry.m_entries.end() || found->second.key != key || !found->second.files.empty())
        return false;
    ended = std::move(found->second.watcher);
    registry.m_entries.erase(found);
    return true;
}

void watch_all_stop(WatchRegistry& registry) {
    std::map<std::string, WatchEntry> ended;
    {
        std::lock_guard guard(registry.m_lock);
        ended.swap(registry.m_entries);
    }
    // Each drop waits for its watcher's thread, which may be waiting for the lock.
    ended.clear();
    registry.reporter_stop();
}

}  // namespace corvanta::host
