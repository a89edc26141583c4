// The settings store: one JSON object behind a lock, saved by a writer thread once changes have
// been quiet for 250 ms, and by the exit sequence.
#include "host/settings/settings_store.hpp"

#include <chrono>
#include <condition_variable>
#include <thread>

#include <fmt/format.h>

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
// With nothing to save the writer still wakes once an hour, finds no work and waits again; a note
// or a close wakes it at once.
constexpr auto idle_wait = std::chrono::seconds(3600);

// Pauses between attempts after failed saves double up to the longest: 1, 2, 4, 8, 16, 32, then 60
// seconds, since 64 is cut to 60.
constexpr auto first_retry = std::chrono::seconds(1);
constexpr auto longest_retry = std::chrono::seconds(60);

std::int64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::floor<std::chrono::seconds>(since).count();
}

// What the page is told when saving is refused for the run.
std::string refusal_notice(const std::filesystem::path& path, std::string_view what) {
    return fmt::format("The settings file {} {}. Corvanta runs on the default settings and will not save "
                       "over that file, so changes made now are not kept; fix the file and start Corvanta again.",
                       path.string(), what);
}

// Loaded settings, and the reason saves must leave the file alone (empty when they may replace it).
struct SettingsRead {
    // Left at their defaults, the two members mean that nothing was stored and that saving may go
    // ahead.
    core::Json settings = core::Json::object();
    std::string save_refusal;
};

// A file we cannot read as settings is still the user's: keep a copy before the next save
// replaces it, under a name that no earlier copy has.
core::Result<std::filesystem::path> keep_unreadable_copy(const std::filesystem::path& path,
                                                         std::string_view bytes) {
    // For "settings.json" at second 1700000000 the names tried are
    // "settings.json.unreadable-1700000000", then the same with "-1", "-2" and so on up to "-999".
    std::filesystem::path first = path;
    first += ".unreadable-" + std::to_string(unix_seconds_now());
    for (int count = 0; count < 1000; ++count) {
        std::filesystem::path copy = first;
        if (count > 0)
            copy += "-" + std::to_string(count);
        // An error ends the search, because another name would not cure it. A false answer means
        // that this name was not created, so the loop moves on to the next.
        auto written = platform::write_atomic_new(copy, bytes, 0600);
        if (!written)
            return core::fail(written.error());
        if (*written)
            return copy;
    }
    return core::fail("every name for the copy is taken");
}

// Sorts the file into one of four cases. Missing or empty gives the defaults with saving allowed;
// unreadable gives the defaults with saving refused; a JSON object is used as it stands; other
// bytes give the defaults, with saving allowed only once those bytes have been copied aside.
SettingsRead settings_read(const std::filesystem::path& path) {
    platform::OwnFileRead read = platform::read_own_file(path);
    using Found = platform::OwnFileRead::Found;
    if (read.found == Found::Missing || (read.found == Found::Bytes && read.bytes.empty()))
        return {};
    if (read.found == Found::Unreadable) {
        // Replacing a file we could not read would lose every setting in it.
        log_error(log_target, "{} could not be read: {}; running on the defaults without saving over it",
                  path.string(), read.reason);
        // The non-empty notice is also the switch: save() returns Refused for as long as it is
        // set, and it is set for the life of the store.
        return {core::Json::object(), refusal_notice(path, "could not be read (" + read.reason + ")")};
    }
    if (std::optional<core::Json> parsed = core::settings_parse(read.bytes))
        return {std::move(*parsed), {}};
    auto copy = keep_unreadable_copy(path, read.bytes);
    // Without a copy the original holds the user's text alone, so it must not be replaced.
    if (!copy) {
        log_warn(log_target, "{} is not a JSON object; starting from the defaults", path.string());
        log_error(log_target, "could not copy {} aside: {}; running on the defaults without saving over it",
                  path.string(), copy.error());
        return {core::Json::object(),
                refusal_notice(path, "is not valid and could not be copied aside (" + copy.error() + ")")};
    }
    log_warn(log_target, "{} is not a JSON object; starting from the defaults; it was copied to {}",
             path.string(), copy->string());
    // The copy exists by now, so the empty refusal lets the next save replace the original.
    return {};
}

// The leftovers of saves a crash cut short, in the folder where saves are written.
void stale_temporaries_remove(const std::filesystem::path& path) {
    // save() writes through a link, so its temporary files lie beside the link's target and not
    // beside the link. When the links cannot be resolved nothing is removed.
    auto target = platform::links_resolve(path);
    if (!target)
        return;
    for (const std::filesystem::path& removed : platform::temporaries_remove_stale(*target))
        log_info(log_target, "removed {}, left by a save that did not finish", removed.string());
}

}  // namespace

// Change notes from any thread to the writer; closing it tells the writer the store is gone.
class SettingsWriterQueue {
public:
    enum class Wait { Note, Timeout, Closed };

    // Counts a note under the lock and wakes the writer after releasing it, so the woken thread
    // does not run straight into a held lock. One wake is enough, as each queue has a single
    // receiving thread.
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
        // The condition is tested before sleeping as well as after each wake, so a note sent while
        // the writer was busy saving is picked up at once.
        m_wake.wait_for(guard, timeout, [&] { return m_notes > 0 || m_closed; });
        if (m_notes > 0) {
            // Any number of notes collapses into one answer: three changes before the writer wakes
            // are received as a single Note, because one save writes the whole record.
            m_notes = 0;
            return Wait::Note;
        }
        return m_closed ? Wait::Closed : Wait::Timeout;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::size_t m_notes = 0;
    // Once set it stays set, so a receive with no notes left returns Closed without waiting.
    bool m_closed = false;
};

namespace {

// A failed save is tried again after a growing pause, so that a crash later does not lose
// changes that no further change would have saved.
void settings_writer_loop(std::weak_ptr<SettingsStore> weak_store,
                          std::shared_ptr<SettingsWriterQueue> queue) {
    platform::thread_name_set("settings-writer");
    using Outcome = SettingsStore::SaveOutcome;
    // `pending` means that a change has been noted and not yet tried; `retry` holds the pause to
    // make before trying a failed save again. With neither set there is nothing to write.
    bool pending = false;
    std::optional<std::chrono::seconds> retry;
    while (true) {
        // Each note restarts the quiet period, so changes at 0, 100 and 200 ms lead to one save at
        // about 450 ms. A pending change goes before a retry: it shortens a 60 second pause to 250
        // ms, yet `retry` keeps its value, so another failure continues the back-off instead of
        // starting it over.
        const auto received = pending  ? queue->receive(quiet_period)
                              : retry  ? queue->receive(*retry)
                                       : queue->receive(idle_wait);
        if (received == SettingsWriterQueue::Wait::Note) {
            pending = true;
            continue;
        }
        if (!pending && !retry) {
            if (received == SettingsWriterQueue::Wait::Closed)
                return;
            continue;
        }
        // The thread holds the store weakly, or the store would live as long as its own writer. A
        // null here means that the destructor has taken over the last save.
        std::shared_ptr<SettingsStore> store = weak_store.lock();
        if (store == nullptr)
            return;
        const Outcome saved = store->save();
        // Let go before the next wait. If the other owners have gone meanwhile, the destructor
        // runs here, on this thread, and the closed queue then ends the loop.
        store.reset();
        pending = false;
        // Refused clears the retry just as Saved does, since a refusal lasts for the whole run and
        // trying again could not change it.
        if (saved == Outcome::Failed)
            retry = retry ? std::min(*retry * 2, std::chrono::seconds(longest_retry)) : first_retry;
        else
            retry.reset();
        if (received == SettingsWriterQueue::Wait::Closed)
            return;
    }
}

}  // namespace

// The candidates are tried in their given order and the first that is a folder wins. The
// error_code overload makes a path that cannot be examined count as no folder instead of throwing.
// With no match the root is empty.
std::string default_root_find(const std::string& profile) {
    for (const std::string& entry : core::default_project_roots()) {
        const std::string candidate = profile + "/" + entry;
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error))
            return core::utf8_lossy(candidate);
    }
    return {};
}

// The default root is found first because completing the settings needs it. The writer starts
// last, when the store is fully built and owned by a shared pointer that it can watch.
std::shared_ptr<SettingsStore> SettingsStore::load(const std::filesystem::path& settings_path) {
    std::string default_root = default_root_find(platform::profile_dir());
    SettingsRead read = settings_read(settings_path);
    if (read.save_refusal.empty())
        stale_temporaries_remove(settings_path);
    core::Json settings = core::settings_complete(std::move(read.settings), default_root);
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<SettingsStore> store(new SettingsStore(settings_path, std::move(default_root),
                                                           std::move(settings), std::move(read.save_refusal)));
    // The thread is detached and shares ownership of the queue, so it may outlast the store. If it
    // cannot start, the store still works in memory: changes stay marked unsaved, and an explicit
    // save() or the destructor writes them.
    try {
        std::thread(settings_writer_loop, std::weak_ptr<SettingsStore>(store), store->m_queue)
            .detach();
    } catch (const std::system_error& error) {
        log_error(log_target, "the settings writer could not start: {}", error.what());
    }
    return store;
}

SettingsStore::SettingsStore(std::filesystem::path path, std::string default_root,
                             core::Json settings, std::string save_refusal)
    : m_queue(std::make_shared<SettingsWriterQueue>()),
      m_path(std::move(path)),
      m_default_root(std::move(default_root)),
      m_save_refusal(std::move(save_refusal)),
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
    // Closed after the last save, which ends a writer that is idle or waiting. The queue itself
    // lives on until the writer drops its own pointer.
    m_queue->close();
}

// Returns a copy made under the lock. Only an absent key gives nullopt; a key that holds null is
// found.
std::optional<core::Json> SettingsStore::get_key(const std::string& key) const {
    std::lock_guard guard(m_lock);
    const auto found = m_settings.find(key);
    if (found == m_settings.end())
        return std::nullopt;
    return *found;
}

// The writer is notified after m_lock is released, so the store's lock and the queue's are not
// held together.
void SettingsStore::put_key(const std::string& key, core::Json value) {
    {
        std::lock_guard guard(m_lock);
        m_settings[key] = std::move(value);
        m_unsaved = true;
    }
    notify_writer();
}

// The merge is shallow: patching {"a":{"x":1}} with {"a":{"y":2}} leaves {"a":{"y":2}}, and a null
// is stored, not taken as a removal. A patch that is not an object changes nothing and still gets
// the current record back. An empty object changes no key but does schedule a save.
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

// `make` runs with m_lock held, and that mutex is not recursive, so it must not call members that
// take the lock, such as get_key() or snapshot(); it has to work from the record it is given. An
// empty or non-object patch is answered with {} and schedules no save. If `make` throws, the
// record is untouched.
core::Json SettingsStore::patch_from_current(const std::function<core::Json(const core::Json&)>& make) {
    core::Json patch;
    {
        std::lock_guard guard(m_lock);
        patch = make(m_settings);
        if (!patch.is_object() || patch.empty())
            return core::Json::object();
        for (const auto& [key, value] : patch.items())
            m_settings[key] = value;
        m_unsaved = true;
    }
    notify_writer();
    return patch;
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

// Locks are taken in the order m_save_lock, then m_lock. The second is held just while the record
// is turned into text, so readers and changes are not held up by the disk.
SettingsStore::SaveOutcome SettingsStore::save() {
    if (!m_save_refusal.empty())
        return SaveOutcome::Refused;
    std::lock_guard save_guard(m_save_lock);
    std::string text;
    {
        std::lock_guard guard(m_lock);
        try {
            text = core::settings_file_text(m_settings);
        } catch (const std::exception& error) {
            log_error(log_target, "the settings could not be serialised: {}", error.what());
            return SaveOutcome::Failed;
        }
        // Cleared when the text is taken, not after the write: a change that arrives during the
        // write sets it again and is not mistaken for saved. A failed serialisation leaves it as
        // it was.
        m_unsaved = false;
    }

    const auto written = [&]() -> core::Result<void> {
        // A bare file name has an empty parent, and then there is no folder to create.
        if (const std::filesystem::path folder = m_path.parent_path(); !folder.empty()) {
            if (auto created = platform::create_private_dirs(folder); !created) {
                log_error(log_target, "failed to create {}: {}", folder.string(), created.error());
                return created;
            }
        }
        // Dotfile managers keep the settings in a linked file: it is that file that changes.
        auto result = platform::write_atomic(m_path, text, 0600, platform::LinkRule::WriteThrough);
        if (!result)
            log_error(log_target, "failed to save settings: {}", result.error());
        return result;
    }();
    if (!written) {
        std::lock_guard guard(m_lock);
        // The text did not reach the disk, so the record counts as unsaved again and the
        // destructor will make another attempt.
        m_unsaved = true;
        return SaveOutcome::Failed;
    }
    return SaveOutcome::Saved;
}

}  // namespace corvanta::host
