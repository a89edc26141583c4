// The watch table: folders watched for the customization packs, linked plugins and open documents.
// A change becomes one WatchEvent for the table's one callback, 120 ms after the first change to
// the same path not yet reported (later changes in those 120 ms join it), sent from one reporting
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "platform/files/watch.hpp"

namespace corvanta::host {

inline constexpr std::chrono::milliseconds watch_report_delay{120};

struct WatchEntry {
    std::unique_ptr<platform::Watcher> watcher;
    std::optional<std::string> key;              // keyed watches; none for document watches
    std::map<std::string, std::uint64_t> files;  // document watches: file name → use count
};

class WatchRegistry;

// Watches the folder and its whole subtree; every change reports the folder with `key`. A folder
// that already has an entry of either kind keeps it unchanged.
core::Result<void> watch_add(WatchRegistry& registry, const std::string& folder, const std::string& key);

// Registers one use of the file; changes to it (not to other files or sub-folders) report its path.
core::Result<void> watch_doc_add(WatchRegistry& registry, const std::string& file);

// Releases one watch_doc_add of the file; false when none was registered. The last release of a
// folder's last file ends that folder's watch.
bool watch_remove(WatchRegistry& registry, const std::string& file);

// Ends the keyed watch of the folder when it carries `key` and no document uses it; false when
// there is no such watch.
bool watch_key_remove(WatchRegistry& registry, const std::string& folder, const std::string& key);

// Ends every watch and drops the reports still waiting; when it returns the callback is not
// running (unless it is the caller) and is called again only for watches added later.
void watch_all_stop(WatchRegistry& registry);

class WatchRegistry : public std::enable_shared_from_this<WatchRegistry> {
    struct Private {};

public:
    using Callback = std::function<void(const core::Json&)>;

    // The watchers' handlers hold only weak references, so the table lives in a shared pointer.
    static std::shared_ptr<WatchRegistry> create(Callback callback);

    WatchRegistry(Private, Callback callback);
    ~WatchRegistry();
    WatchRegistry(const WatchRegistry&) = delete;
    WatchRegistry& operator=(const WatchRegistry&) = delete;

private:
    struct Report;
    struct ReportQueue;

    friend core::Result<void> watch_add(WatchRegistry&, const std::string&, const std::string&);
    friend core::Result<void> watch_doc_add(WatchRegistry&, const std::string&);
    friend bool watch_remove(WatchRegistry&, const std::string&);
    friend bool watch_key_remove(WatchRegistry&, const std::string&, const std::string&);
    friend void watch_all_stop(WatchRegistry&);

    core::Result<void> entry_add(const std::string& folder, platform::WatchScope scope,
                                 const std::optional<std::string>& key, const std::optional<std::string>& name);
    platform::WatchHandler change_handler(const std::string& folder);
    void report_schedule(const std::string& folder, const std::filesystem::path& changed);
    void report_deliver(const Report& report);
    void reporter_stop();
    static void report_loop(std::shared_ptr<ReportQueue> queue, std::weak_ptr<WatchRegistry> registry,
                            std::uint64_t generation);

    const Callback m_callback;
    std::mutex m_lock;
    std::map<std::string, WatchEntry> m_entries;  // by the folder's key (core::watch_path_key)
    const std::shared_ptr<ReportQueue> m_queue;
};

}  // namespace corvanta::host
