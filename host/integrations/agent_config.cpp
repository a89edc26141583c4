// Reads and safe rewrites of the agents' own files. The user edits these by hand while the agent
// itself rewrites them, so a rewrite keeps the file's mode and links, and gives way to a writer
// that got there between our read and our rename.
#include "host/integrations/agent_config.hpp"

#include <map>
#include <memory>
#include <mutex>

#include "core/base/utf8.hpp"
#include "core/integrations/agent_config_text.hpp"
#include "platform/base/error_text.hpp"
#include "platform/files/files.hpp"

namespace corvanta::host {

namespace {

std::string shown(const std::filesystem::path& path) { return core::utf8_lossy(path.string()); }

std::filesystem::path suffixed(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path named = path;
    named += std::string(suffix);
    return named;
}

// One writer per file inside this process; links to one file share its lock.
std::shared_ptr<std::mutex> writer_lock(const std::filesystem::path& target) {
    static std::mutex guard;
    static std::map<std::string, std::shared_ptr<std::mutex>> locks;
    std::error_code error;
    std::filesystem::path key = std::filesystem::weakly_canonical(std::filesystem::absolute(target, error), error);
    if (error)
        key = target.lexically_normal();
    std::lock_guard hold(guard);
    auto& lock = locks[key.string()];
    if (!lock)
        lock = std::make_shared<std::mutex>();
    return lock;
}

// Claude Code rewrites its configuration on every run, so a busy agent can win a few rounds.
constexpr int k_edit_tries = 3;

core::Error changed_under_us(const std::filesystem::path& path) {
    return core::fail("could not write " + shown(path) + ": another program kept changing it");
}

enum class Outcome { Written, Changed };

using Identity = std::optional<platform::FileIdentity>;

// One backup and replacement of `target` (the file a link at `path` leads to, or `path` itself).
// With `expected`, the file must still be what the caller read, up to the rename.
core::Result<Outcome> write_once(const std::filesystem::path& path, const std::filesystem::path& target,
                                 std::string_view text, const std::optional<Identity>& expected,
                                 unsigned new_mode = 0600) {
    if (target.has_parent_path()) {
        const std::filesystem::path folder = target.parent_path();
        if (auto created = platform::create_private_dirs(folder); !created)
            return core::fail("could not create " + shown(folder) + ": " + created.error());
    }

    const auto read_identity = platform::file_identity(target);
    // Metadata that cannot be read means no backup and nothing to compare with; the write goes on.
    const bool known = read_identity.ok();
    const Identity now = known ? read_identity.value() : Identity();
    if (known && expected && *expected != now)
        return Outcome::Changed;

    platform::FileOwner owner;  // a new file: 0600 unless told otherwise, since an agent's "env" may hold secrets
    owner.mode = new_mode;
    if (known && now) {
        owner.mode = now->mode;
        owner.ids = std::pair{now->uid, now->gid};
        const platform::OwnFileRead old = platform::read_own_file(target);
        std::string reason = old.reason;
        if (old.found == platform::OwnFileRead::Found::Missing)
            reason = platform::os_error_text(ENOENT);
        if (old.found != platform::OwnFileRead::Found::Bytes)
            return core::fail("could not back up " + shown(path) + ": " + reason);
        if (auto saved = platform::write_fresh(suffixed(target, k_agent_config_backup_suffix), old.bytes, owner); !saved)
            return core::fail("could not back up " + shown(path) + ": " + saved.error());
    }

    auto unchanged = [&] {
        if (!known)
            return true;
        const auto last = platform::file_identity(target);
        return last.ok() && last.value() == now;
    };
    auto placed = platform::write_replacing(target, suffixed(target, k_agent_config_temporary_suffix), text, owner,
                                            unchanged);
    if (!placed)
        return core::fail("could not write " + shown(path) + ": " + placed.error());
    return placed.value() ? Outcome::Written : Outcome::Changed;
}

}  // namespace

core::Result<core::Json> agent_config_read(const std::filesystem::path& path) {
    const platform::OwnFileRead read = platform::read_own_file(path);
    switch (read.found) {
    case platform::OwnFileRead::Found::Missing: return core::Json::object();
    case platform::OwnFileRead::Found::Unreadable: return core::fail("could not read " + shown(path) + ": " + read.reason);
    case platform::OwnFileRead::Found::Bytes: break;
    }
    return core::agent_config_parse(read.bytes, shown(path));
}

core::Result<void> agent_config_write(const std::filesystem::path& path, const core::Json& document) {
    const std::string text = CORVANTA_TRY(core::agent_config_text(document));
    return agent_config_write_safe(path, text);
}

core::Result<void> agent_config_write_safe(const std::filesystem::path& path, std::string_view text) {
    const auto target = platform::links_resolve(path);
    if (!target)
        return core::fail("could not write " + shown(path) + ": " + target.error());
    const auto lock = writer_lock(*target);
    std::lock_guard hold(*lock);
    // A change between the backup and the rename would leave a backup of something else.
    for (int attempt = 0; attempt < k_edit_tries; ++attempt) {
        const Outcome outcome = CORVANTA_TRY(write_once(path, *target, text, std::nullopt));
        if (outcome == Outcome::Written)
            return {};
    }
    return changed_under_us(path);
}

core::Result<bool> agent_config_edit_text(const std::filesystem::path& path, const AgentConfigTextEdit& edit,
                                          unsigned new_mode) {
    const auto target = platform::links_resolve(path);
    if (!target)
        return core::fail("could not read " + shown(path) + ": " + target.error());
    const auto lock = writer_lock(*target);
    std::lock_guard hold(*lock);
    for (int attempt = 0; attempt < k_edit_tries; ++attempt) {
        const auto before = platform::file_identity(*target);
        if (!before)
            return core::fail("could not read " + shown(path) + ": " + before.error());
        const platform::OwnFileRead read = platform::read_own_file(*target);
        std::optional<std::string> bytes;
        if (read.found == platform::OwnFileRead::Found::Unreadable)
            return core::fail("could not read " + shown(path) + ": " + read.reason);
        if (read.found == platform::OwnFileRead::Found::Bytes)
            bytes = read.bytes;
        const std::optional<std::string> text = CORVANTA_TRY(edit(bytes));
        if (!text)
            return false;
        const Outcome outcome =
            CORVANTA_TRY(write_once(path, *target, *text, std::optional<Identity>(before.value()), new_mode));
        if (outcome == Outcome::Written)
            return true;
    }
    return changed_under_us(path);
}

core::Result<bool> agent_config_edit(const std::filesystem::path& path, const AgentConfigEdit& edit,
                                     unsigned new_mode) {
    const std::string named = shown(path);
    return agent_config_edit_text(
        path, [&](const std::optional<std::string>& bytes) -> core::Result<std::optional<std::string>> {
            const core::Json document = CORVANTA_TRY(core::agent_config_parse(bytes.value_or(""), named));
            const std::optional<core::Json> edited = CORVANTA_TRY(edit(document));
            if (!edited)
                return std::optional<std::string>();
            return std::optional<std::string>(CORVANTA_TRY(core::agent_config_text(*edited)));
        },
        new_mode);
}

}  // namespace corvanta::host
