// The settings store: one JSON object behind a lock, saved by a writer thread once changes have
// been quiet for 250 ms, and by the exit sequence.
#include "host/settings/settings_store.hpp"


#include <chrono>
#include <condition_variable>
#include <thread>

#include "core/base/utf8.hpp"
#include "core/settings/settings.hpp"
#include "host/log/log.hpp"
#include "platform/base/thread.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::host {

namespace {

constexpr std::string_view log_target = "corvanta_host::settings";
constexpr auto quiet_period = std::chrono::milliseconds(250);
constexpr auto idle_wait = std::chrono::seconds(3600);

std::int64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::floor<std::chrono::seconds>(since).count();
}

// A file we cannot read as settings is still the user's: keep a copy before the next save
// replaces it.
void keep_unreadable_copy(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path copy = path;
    copy += ".unreadable-" + std::to_string(unix_seconds_now());
    if (auto written = platform::write_atomic(copy, bytes, 0600); !written) {
        log_warn(log_target, "{} is not a JSON object; starting from the defaults",
                 path.string());
        log_error(log_target, "could not copy {} to {}: {}", path.string(), copy.string(),
                  written.error());
        return;
    }
    log_warn(log_target, "{} is not a JSON object; starting from the defaults; it was copied to {}",
             path.string(), copy.string());
}

core::Json settings_read(const std::filesystem::path& path) {
    const std::optional<std::string> bytes = platform::read_file(path);
    if (!bytes || bytes->empty())
        return core::Json::object();
    if (std::optional<core::Json> parsed = core::settings_parse(*bytes))
        return std::move(*parsed);
    keep_unreadable_copy(path, *bytes);
    return core::Json::object();
}

}  // namespace

// Change notes from any thread to the writer; closing it tells the writer the store is gone.
class SettingsWriterQueue {
public:
    enum class Wait { Note, Timeout, Closed };

    void send() {
        {
            std::lock_guard guard(m_lock);
            ++m_notes;
        }
        m_wake.notify_one();
    }

    void close() {
        {
            std::lock_guard guard(m_lock);
            m_closed = true;
        }
        m_wake.notify_one();
    }

    // Notes already sent are received before the close, as a channel would deliver them.
    template <typename Duration>
    Wait receive(Duration timeout) {
        std::unique_lock guard(m_lock);
        m_wake.wait_for(guard, timeout, [&] { return m_notes > 0 || m_closed; });
        if (m_notes > 0) {
            m_notes = 0;
            return Wait::Note;
        }
        return m_closed ? Wait::Closed : Wait::Timeout;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::size_t m_notes = 0;
    bool m_closed = false;
};

namespace {

void settings_writer_loop(std::weak_ptr<SettingsStore> weak_store,
                          std::shared_ptr<SettingsWriterQueue> queue) {
    platform::thread_name_set("settings-writer");
    bool pending = false;
    while (true) {
        const auto received =
            pending ? queue->receive(quiet_period) : queue->receive(idle_wait);
        switch (received) {
        case SettingsWriterQueue::Wait::Note:
            pending = true;
            break;
        case SettingsWriterQueue::Wait::Timeout:
            if (pending) {
                std::shared_ptr<SettingsStore> store = weak_store.lock();
                if (store == nullptr)
                    return;
                store->save();
                pending = false;
            }
            break;
        case SettingsWriterQueue::Wait::Closed:
            if (pending) {
                if (std::shared_ptr<SettingsStore> store = weak_store.lock())
                    store->save();
            }
            return;
        }
    }
}

}  // namespace

std::string default_root_find(const std::string& profile) {
    for (const std::string& entry : core::default_project_roots()) {
        const std::string candidate = profile + "/" + entry;
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error))
            return core::utf8_lossy(candidate);
    }
    return {};
}

std::shared_ptr<SettingsStore> SettingsStore::load(const std::filesystem::path& settings_path) {
    std::string default_root = default_root_find(platform::profile_dir());
    core::Json settings = core::settings_complete(settings_read(settings_path), default_root);
    std::shared_ptr<SettingsStore> store(
        new SettingsStore(settings_path, std::move(default_root), std::move(settings)));
    try {
        std::thread(settings_writer_loop, std::weak_ptr<SettingsStore>(store), store->m_queue)
            .detach();
    } catch (const std::system_error& error) {
        log_error(log_target, "the settings writer could not start: {}", error.what());
    }
    return store;
}

SettingsStore::SettingsStore(std::filesystem::path path, std::string default_root,
                             core::Json settings)
    : m_queue(std::make_shared<SettingsWriterQueue>()),
      m_path(std::move(path)),
      m_default_root(std::move(default_root)),
      m_settings(std::move(settings)) {}

SettingsStore::~SettingsStore() {
    // The writer cannot reach a store that is going away; changes it was still waiting to write
    // are written here instead.
    bool unsaved = false;
    {
        std::lock_guard guard(m_lock);
        unsaved = m_unsaved;
    }
    if (unsaved)
        save();
    m_queue->close();
}

std::optional<core::Json> SettingsStore::get_key(const std::string& key) const {
    std::lock_guard guard(m_lock);
    const auto found = m_settings.find(key);
    if (found == m_settings.end())
        return std::nullopt;
    return *found;
}

void SettingsStore::put_key(const std::string& key, core::Json value) {
    {
        std::lock_guard guard(m_lock);
        m_settings[key] = std::move(value);
        m_unsaved = true;
    }
    notify_writer();
}

core::Json SettingsStore::patch(const core::Json& patch) {
    core::Json result;
    {
        std::lock_guard guard(m_lock);
        if (patch.is_object()) {
            for (const auto& [key, value] : patch.items())
                m_settings[key] = value;
            m_unsaved = true;
        }
        result = m_settings;
    }
    if (patch.is_object())
        notify_writer();
    return result;
}

core::Json SettingsStore::snapshot() const {
    std::lock_guard guard(m_lock);
    return m_settings;
}

std::string SettingsStore::root() const {
    std::lock_guard guard(m_lock);
    return core::settings_root_of(m_settings, m_default_root);
}

void SettingsStore::notify_writer() { m_queue->send(); }

void SettingsStore::save() {
    std::lock_guard save_guard(m_save_lock);
    std::string text;
    {
        std::lock_guard guard(m_lock);
        try {
            text = core::settings_file_text(m_settings);
        } catch (const std::exception& error) {
            log_error(log_target, "the settings could not be serialised: {}", error.what());
            return;
        }
        m_unsaved = false;
    }

    const auto written = [&]() -> core::Result<void> {
        if (const std::filesystem::path folder = m_path.parent_path(); !folder.empty()) {
            if (auto created = platform::create_private_dirs(folder); !created) {
                log_error(log_target, "failed to create {}: {}", folder.string(), created.error());
                return created;
            }
        }
        auto result = platform::write_atomic(m_path, text, 0600);
        if (!result)
            log_error(log_target, "failed to save settings: {}", result.error());
        return result;
    }();
    if (!written) {
        std::lock_guard guard(m_lock);
        m_unsaved = true;
    }
}

}  // namespace corvanta::host
