// The settings record in memory and on disk: load with defaults, accessors, debounced atomic saves.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/json.hpp"

namespace corvanta::host {

class SettingsWriterQueue;

class SettingsStore : public std::enable_shared_from_this<SettingsStore> {
public:
    enum class SaveOutcome { Saved, Failed, Refused };

    // Reads the file, fills the defaults and starts the "settings-writer" thread. Writes nothing,
    // except a copy of a file that is not a JSON object, kept before the next save replaces it,
    // and removes nothing but the temporary files of saves that a crash interrupted.
    static std::shared_ptr<SettingsStore> load(const std::filesystem::path& settings_path);
    ~SettingsStore();

    std::optional<core::Json> get_key(const std::string& key) const;
    void put_key(const std::string& key, core::Json value);
    core::Json patch(const core::Json& patch);
    // The patch `make` builds from the current record, applied under the same lock, so a change
    // made meanwhile by someone else is neither lost nor overwritten. Answers the patch.
    core::Json patch_from_current(const std::function<core::Json(const core::Json&)>& make);
    core::Json snapshot() const;
    std::string root() const;
    const std::string& default_root() const { return m_default_root; }
    const std::filesystem::path& path() const { return m_path; }

    // Writes the file now, through a link to the file it leads to; failures are logged. The
    // writer thread retries a failed save until one succeeds.
    SaveOutcome save();

    // Set at load for the whole run when the file there must not be replaced (it could not be
    // read, or not be copied aside): the sentence that tells the user why nothing is saved.
    const std::string& save_refusal() const { return m_save_refusal; }

private:
    SettingsStore(std::filesystem::path path, std::string default_root, core::Json settings,
                  std::string save_refusal);
    void notify_writer();

    std::shared_ptr<SettingsWriterQueue> m_queue;
    std::filesystem::path m_path;
    std::string m_default_root;
    const std::string m_save_refusal;
    mutable std::mutex m_lock;
    core::Json m_settings;
    bool m_unsaved = false;  // guarded by m_lock: changes made since the last serialised save
    // Held across serialise-and-write, so an older snapshot never lands after a newer one.
    std::mutex m_save_lock;
};

// The default projects root: the first of the candidate folders under the profile folder.
std::string default_root_find(const std::string& profile);

}  // namespace corvanta::host
