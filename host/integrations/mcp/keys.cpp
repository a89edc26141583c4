// The store is the file alone: every call reads and unseals it anew, so a change is seen by the
// next read on any thread. A file that cannot be read back is never written over; it is moved
// aside first, so keys sealed under another key or by a later version stay recoverable.
#include "host/integrations/mcp/keys.hpp"

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/integrations/mcp_keys.hpp"
#include "host/log/log.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/files/found_file.hpp"
#include "platform/files/rename.hpp"
#include "platform/seal/seal.hpp"

namespace corvanta::host {

namespace {

constexpr const char* k_target = "corvanta_host::integrations::mcp::keys";
constexpr std::string_view k_store_name = "mcp-secrets.dat";
// A handful of keys; anything near this is damage, not a store, and is never read whole.
constexpr std::size_t k_store_cap = 1024 * 1024;

// Built anew for each call, so no path is held between calls.
std::filesystem::path store_path() { return platform::app_data_dir() / k_store_name; }

// Found keeps a file that is not there apart from one that is there but cannot be read back. Both
// leave the store empty, so an empty store alone could not tell a change whether old keys must be
// moved aside first.
struct StoreRead {
    enum class Found { Missing, Keys, Unreadable };
    Found found = Found::Missing;
    core::McpKeyStore store;
};

// Bounded and non-blocking: terminals read this on the window's event loop.
StoreRead store_read() {
    using Found = StoreRead::Found;
    const std::filesystem::path path = store_path();
    // The status is that of the path itself, not of a link's target, so a dangling link does not
    // pass for a missing file and goes on to the read. With the error code given, a failed lookup
    // does not throw, and only not_found counts as missing.
    std::error_code missing;
    if (std::filesystem::symlink_status(path, missing).type() == std::filesystem::file_type::not_found)
        return {Found::Missing, {}};
    auto bytes = platform::read_found_file(path, k_store_cap, platform::FoundLinks::Refuse);
    if (!bytes)
        return {Found::Unreadable, {}};
    // The sealed bytes arrive as characters while the seal works on unsigned bytes. The span only
    // views them, so bytes must outlive the unsealing.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    auto plain = platform::unseal(std::span(data, bytes->size()), platform::k_seal_mcp);
    if (!plain) {
        log_warn(k_target, "the stored MCP keys could not be unsealed on this account");
        return {Found::Unreadable, {}};
    }
    auto parsed = core::mcp_keys_parse(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    if (!parsed)
        return {Found::Unreadable, {}};
    return {Found::Keys, std::move(*parsed)};
}

// Missing and unreadable both come out as an empty store here, which is why the readers below have
// no error to pass on. store_change calls store_read itself because it needs the difference.
core::McpKeyStore store_load() { return store_read().store; }

// The empty string stands for the global keys. No project gives it, and so does one made only of
// blanks, while " /work/app " becomes "/work/app".
std::string folder_of(const std::optional<std::string>& project) {
    return project ? std::string(core::unicode_trim(*project)) : std::string();
}

// The change runs on the keys as read; an unreadable store counts as empty and is kept aside.
core::Result<void> store_change(const std::function<void(core::McpKeyStore&)>& change) {
    // Asked before the file is read or moved, so a machine that cannot seal leaves the store
    // exactly as it was.
    if (!platform::seal_probe())
        return core::fail("this machine cannot store a secret securely, so Corvanta will not store it at all");
    StoreRead read = store_read();
    // Only the copy in memory changes here. Serialising and sealing both come before the first
    // step that touches the old file, so a failure in either leaves it in place.
    change(read.store);
    auto text = core::mcp_keys_text(read.store);
    if (!text)
        return core::fail(fmt::format("could not serialise the keys: {}", text.error()));
    const auto* plain = reinterpret_cast<const std::uint8_t*>(text->data());
    auto sealed = platform::seal(std::span(plain, text->size()), platform::k_seal_mcp);
    if (!sealed)
        return core::fail("this machine refused to seal the keys");

    const std::filesystem::path path = store_path();
    (void)platform::create_private_dirs(path.parent_path());
    // Moving aside must come before the write, which takes over the same path. If the move fails
    // the change is given up, and the unreadable file stays where it is.
    if (read.found == StoreRead::Found::Unreadable) {
        auto moved = platform::move_aside(path, "unreadable");
        if (!moved)
            return core::fail(fmt::format("could not save the keys: {}", moved.error()));
        log_warn(k_target, "the MCP key store that could not be read was moved aside to {}", moved->filename().string());
    }
    (void)platform::temporaries_remove_stale(path);
    const std::string_view bytes(reinterpret_cast<const char*>(sealed->data()), sealed->size());
    // 0600 lets the owner alone read and write the file.
    if (auto written = platform::write_atomic(path, bytes, 0600); !written)
        return core::fail(fmt::format("could not save the keys: {}", written.error()));
    return {};
}

}  // namespace

// The same probe opens store_change, so while it answers false both storing and forgetting are
// refused.
bool mcp_secrets_available() { return platform::seal_probe(); }

std::vector<std::string> mcp_key_names(const std::optional<std::string>& project) {
    return core::mcp_key_names_of(store_load(), folder_of(project));
}

std::vector<std::string> mcp_project_key_names(const std::optional<std::string>& project) {
    return core::mcp_project_key_names_of(store_load(), folder_of(project));
}

bool mcp_key_stored(const std::string& variable, const std::optional<std::string>& project) {
    // Looks through the merged global and project pairs for an exact match: "API_KEY " does not
    // find "API_KEY".
    for (const auto& [name, value] : core::mcp_keys_env_of(store_load(), folder_of(project)))
        if (name == variable)
            return true;
    return false;
}

std::vector<std::pair<std::string, std::string>> mcp_keys_env(const std::optional<std::string>& project) {
    return core::mcp_keys_env_of(store_load(), folder_of(project));
}

core::Result<void> mcp_key_store(const std::string& variable, const std::optional<std::string>& value,
                                 const std::optional<std::string>& project) {
    const std::string folder = folder_of(project);
    // An empty value takes the removal branch, so an empty string is not stored as a key. Removal
    // goes through store_change too, and therefore also needs a working seal and writes the file
    // again.
    return store_change([&](core::McpKeyStore& store) {
        if (value && !value->empty())
            core::mcp_key_put(store, variable, *value, folder);
        else
            core::mcp_key_remove(store, variable, folder);
    });
}

core::Result<void> mcp_key_set_run(const std::string& variable, const std::optional<std::string>& value,
                                   const std::optional<std::string>& project, bool project_only) {
    // A name that fails the check returns here, before the store is read or written.
    const std::string name = CORVANTA_TRY(core::mcp_key_name(variable));
    const std::string folder = folder_of(project);
    if (value && !value->empty())
        return store_change([&](core::McpKeyStore& store) {
            // Without project_only the key goes to the global keys even when a project is given:
            // for project "/work/app" the folder passed is then empty.
            core::mcp_key_put(store, name, *value, project_only ? folder : std::string());
        });
    // project_only plays no part in forgetting; the folder is passed along either way.
    return store_change([&](core::McpKeyStore& store) { core::mcp_key_forget(store, name, folder); });
}

}  // namespace corvanta::host
