// The settings record in memory and on disk: load with defaults, accessors, debounced atomic saves.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/json.hpp"

namespace corvanta::host {

class SettingsWriterQueue;

class SettingsStore : public std::enable_shared_from_this<SettingsStore> {
public:
    // Reads the file, fills the defaults and starts the "settings-writer" thread. Writes nothing,
    // except a copy of a file that is not a JSON object, kept before the next save replaces it.
    static std::shared_ptr<SettingsStore> load(const std::filesystem::path& settings_path);
    ~SettingsStore();

    std::optional<core::Json> get_key(const std::string& key) const;
    void put_key(const std::string& key, core::Json value);
    core::Json patch(const core::Json& patch);
    core::Json snapshot() const;
    std::string root() const;
    const std::string& default_root() const { return m_default_root; }
    const std::filesystem::path& path() const { return m_path; }

    // Writes the file now; failures are logged, never returned.
    void save();

private:
    SettingsStore(std::filesystem::path path, std::string default_root, core::Json settings);
    void notify_writer();

    std::shared_ptr<SettingsWriterQueue> m_queue;
    std::filesystem::path m_path;
    std::string m_default_root;
    mutable std::mutex m_lock;
    core::Json m_settings;
    bool m_unsaved = false;  // guarded by m_lock: changes made since the last serialised save
    // Held across serialise-and-write, so an older snapshot never lands after a newer one.
    std::mutex m_save_lock;
};

// The default projects root: the first of the candidate folders under the profile folder.
std::string default_root_find(const std::string& profile);

}  // namespace corvanta::host
