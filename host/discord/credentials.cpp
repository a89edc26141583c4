/*
 * Turns Discord tokens into a sealed file and back. A load reads, unseals and parses; a save
 * builds the text, seals it, makes sure an existing file that will not unseal is kept, and then
 * replaces the file. Load, save and that check must all use the same seal purpose, or a saved
 * credential would not open again.
 */
#include "host/discord/credentials.hpp"

#include <chrono>
#include <span>

#include "host/log/log.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/files/rename.hpp"
#include "platform/seal/seal.hpp"

namespace corvanta::host {

namespace {

constexpr const char* k_auth_target = "corvanta_host::discord::auth";

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::filesystem::path discord_tokens_path() { return platform::app_data_dir() / "discord-tokens.dat"; }

core::DiscordTokens discord_tokens_load(const std::filesystem::path& path) {
    // A file that cannot be read gives the empty credential without a log line, unlike one that
    // fails to unseal.
    const auto blob = platform::read_file(path);
    if (!blob)
        return {};
    const auto plain = platform::unseal(bytes_of(*blob), platform::k_seal_discord_mute);
    if (!plain) {
        log_warn(k_auth_target, "the Discord credential will not unseal on this profile; asking again");
        return {};
    }
    return core::discord_tokens_parse(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
}

core::Result<void> discord_tokens_save(const std::filesystem::path& path, const core::DiscordTokens& tokens) {
    const std::string text = core::discord_tokens_text(tokens);
    // Sealing comes before any change on disk, so a failure here leaves the old file as it was.
    const auto sealed = platform::seal(bytes_of(text), platform::k_seal_discord_mute);
    if (!sealed)
        return core::fail(k_discord_no_storage);
    (void)platform::create_private_dirs(path.parent_path());
    // Tokens sealed under another key may still be had back by whoever holds it.
    if (const auto old = platform::read_file(path); old && !platform::unseal(bytes_of(*old), platform::k_seal_discord_mute)) {
        // The write below replaces whatever has this name, so a failed move ends the save.
        auto moved = platform::move_aside(path, "unreadable");
        if (!moved)
            return core::fail("could not write the token: " + moved.error());
        log_warn(k_auth_target, "{} was kept as {}", path.filename().string(), moved->filename().string());
    }
    const std::string_view bytes(reinterpret_cast<const char*>(sealed->data()), sealed->size());
    if (auto written = platform::write_atomic(path, bytes, 0600); !written)
        return core::fail("could not write the token: " + written.error());
    return {};
}

void discord_tokens_delete(const std::filesystem::path& path) { (void)platform::name_remove(path); }

std::uint64_t unix_secs_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count; cast directly, -5 would become a huge
    // number.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace corvanta::host
