// The state's lock is taken only to test or change a few fields; requests, file work and the
// callback all happen without it.
#include "host/updates/update_run.hpp"

#include <unistd.h>

#include <system_error>

#include "core/updates/manifest.hpp"
#include "host/log/log.hpp"
#include "host/updates/fetch.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folder_list.hpp"

namespace corvanta::host {

namespace {

using core::Json;
using core::UpdatePhase;
using core::UpdateState;
namespace fs = std::filesystem;

// Carries one update attempt from the manifest request to a package staged on disk. The coroutine
// claims the shared state, hands the manifest request and later the package download to the
// blocking pool, and resumes with their results. Version, address and digest are read only after
// the signature check, and that digest decides whether the downloaded file is kept. Later state
// changes go through one helper that edits under the lock and publishes a copy; the first claim
// does its own locking because it must test and set the phase together.
constexpr const char* k_target = "corvanta_host::update";
constexpr auto k_manifest_timeout = std::chrono::seconds(20);
constexpr long k_package_redirects = 5;

// The copy is taken under the same lock as the change, so what is published is exactly the state
// this change produced. The inner block ends before the publish, which lets the callback read the
// state again without waiting on a lock its own thread holds.
template <typename Change>
void update_change(Updater& updater, const UpdatePublish& publish, Change change) {
    UpdateState copy;
    {
        std::lock_guard guard(updater.lock);
        change(updater.state);
        copy = updater.state;
    }
    publish(copy);
}

// Logs first, because the change then moves the message into the state. Error is one of the two
// phases a new run may start from, so a failed check can be tried again.
void update_fail(Updater& updater, const UpdatePublish& publish, std::string message) {
    log_warn(k_target, "update check failed: {}", message);
    update_change(updater, publish, [&](UpdateState& state) {
        state.phase = UpdatePhase::Error;
        state.message = std::move(message);
    });
}

// Leaves redirects at 0 and the user agent empty, so the manifest must come from the configured
// address itself and the request carries no such header.
FetchRules manifest_rules(const Updater& updater) {
    FetchRules rules;
    rules.loopback_http = updater.loopback_http;
    rules.timeout = k_manifest_timeout;
    rules.ca_file = updater.client.ca_file;
    return rules;
}

FetchRules package_rules(const Updater& updater) {
    FetchRules rules;
    rules.loopback_http = updater.loopback_http;
    rules.redirects = k_package_redirects;
    // Without a configured client time-out the field stays empty, and the manifest's 20 seconds
    // are not applied to the much larger package.
    if (updater.client.timeout)
        rules.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(*updater.client.timeout);
    rules.user_agent = updater.client.user_agent;
    rules.ca_file = updater.client.ca_file;
    return rules;
}

// The swap renames the folder and makes its siblings beside it: both the folder and its parent
// must be writable (a distribution's package is neither).
bool folder_changeable(const fs::path& folder) {
    return ::access(folder.c_str(), W_OK) == 0 && ::access(folder.parent_path().c_str(), W_OK) == 0;
}

struct Staged {
    fs::path path;
};

// Downloads into a temporary file beside the package and renames it into place once its digest
// matches; whatever fails, the temporary file goes.
core::Result<Staged> package_stage(const Updater& updater, const std::string& url, const std::string& digest,
                                   const std::string& version, const fs::path& folder) {
    // Tested before anything is fetched, so an installation that cannot be replaced costs no
    // download. An empty install folder skips the test.
    if (!updater.install_folder.empty() && !folder_changeable(updater.install_folder))
        return core::fail("this copy of Corvanta is in " + updater.install_folder.string() +
                          ", which it cannot change, so it cannot update itself");
    if (auto made = platform::create_private_dirs(folder); !made)
        return core::fail("could not stage the update: " + made.error());
    const fs::path target = folder / core::update_package_name(version);
    // Being beside the target keeps the later rename within one folder, so the final name appears
    // in one step and never on a half-written package.
    const fs::path temporary = platform::temporary_beside(target);
    const Fetched fetched = fetch_to_file(url, package_rules(updater), temporary, core::update_package_limit);
    // The error code overload keeps a failed removal from throwing, so the caller still gets the
    // failure that led here.
    auto discard = [&] {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    };
    // Only Answered goes on. The HTTP status is not looked at here: whatever body arrived must
    // still match the digest below. The default covers Refused, Unreachable and TimedOut.
    switch (fetched.outcome) {
    case Fetched::Outcome::Answered: break;
    case Fetched::Outcome::WriteFailed: discard(); return core::fail("could not write the update: " + fetched.reason);
    case Fetched::Outcome::TooLarge: discard(); return core::fail("the update is larger than 1 GiB, so it was not kept");
    case Fetched::Outcome::Interrupted: discard(); return core::fail("the download was interrupted");
    default: discard(); return core::fail("could not download the update");
    }
    // An exact text comparison against lower-case hexadecimal, so a manifest digest written as
    // "AB12..." would not match "ab12...".
    if (fetched.sha256 != digest) {
        discard();
        return core::fail("the downloaded installer does not match its signed digest");
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // The reason is read before the discard, since removing the file may overwrite errno.
        const std::string reason = std::error_code(errno, std::generic_category()).message();
        discard();
        return core::fail("could not write the update: " + reason);
    }
    // Older packages go; the installer's log and any folder stay.
    if (auto listed = platform::folder_list(folder)) {
        // Runs only after the rename, so a failed download leaves earlier packages alone. Removal
        // results are ignored: a leftover does not undo the staging.
        for (const auto& entry : *listed) {
            const fs::path path = folder / entry.name;
            if (path == target || entry.name == update_log_name)
                continue;
            if (entry.kind != platform::EntryKind::Folder)
                (void)platform::name_remove(path);
        }
    }
    return Staged{target};
}

}  // namespace

UpdateState update_state_read(Updater& updater) {
    std::lock_guard guard(updater.lock);
    return updater.state;
}

boost::asio::awaitable<void> update_run(std::shared_ptr<Updater> updater, BlockingRun blocking,
                                        UpdatePublish publish, fs::path updates_folder) {
    UpdateState started;
    {
        std::lock_guard guard(updater->lock);
        // Test and claim share one lock, so of two simultaneous calls one sets Checking and the
        // other returns. Ready also returns here, so a staged update is not fetched again.
        if (updater->state.phase != UpdatePhase::Idle && updater->state.phase != UpdatePhase::Error)
            co_return;
        updater->state.phase = UpdatePhase::Checking;
        updater->state.message.clear();
        started = updater->state;
    }
    publish(started);

    if (updater->base_address.empty()) {
        update_fail(*updater, publish, "no update endpoint is configured in this build");
        co_return;
    }
    const std::string address = updater->base_address + std::string(core::update_manifest_path);
    const FetchRules rules = manifest_rules(*updater);
    auto fetching = blocking_await<Fetched>(
        blocking, [address, rules] { return fetch_text(address, rules, core::update_manifest_limit); });
    auto fetched = co_await std::move(fetching);
    // The order of these three tests picks the message: no answer first, then the status, then a
    // body that did not arrive whole. A TooLarge answer with status 200 passes the first two and
    // is reported as unreadable.
    if (!fetched || fetched->outcome == Fetched::Outcome::Unreachable ||
        fetched->outcome == Fetched::Outcome::TimedOut || fetched->outcome == Fetched::Outcome::Refused) {
        update_fail(*updater, publish, "could not reach the update server");
        co_return;
    }
    if (fetched->status < 200 || fetched->status > 299) {
        update_fail(*updater, publish, "the update server had nothing to say");
        co_return;
    }
    if (fetched->outcome != Fetched::Outcome::Answered) {
        update_fail(*updater, publish, "the update server sent something unreadable");
        co_return;
    }
    // With exceptions turned off, malformed text gives a discarded value instead of throwing out
    // of the coroutine.
    const Json manifest = Json::parse(fetched->body, nullptr, false);
    if (manifest.is_discarded()) {
        update_fail(*updater, publish, "the update manifest is not JSON");
        co_return;
    }
    if (!manifest.is_object() || !manifest.contains("signed")) {
        update_fail(*updater, publish, "the update manifest is not signed");
        co_return;
    }
    const Json& signed_part = manifest["signed"];
    const auto signature = manifest.find("signature");
    // A missing or non-text signature becomes empty text and still goes through the verification
    // below.
    const std::string signature_text =
        signature != manifest.end() && signature->is_string() ? signature->get<std::string>() : std::string();
    if (auto verified = core::manifest_signature_verify(core::manifest_signed_bytes(signed_part), signature_text,
                                                        updater->public_key);
        !verified) {
        update_fail(*updater, publish, verified.error());
        co_return;
    }

    // The returned pointers lead into the manifest, which lives in the coroutine's frame, so they
    // stay valid across the next co_await. Null means the key is absent or the signed part is no
    // object.
    auto member = [&](const char* key) -> const Json* {
        if (!signed_part.is_object())
            return nullptr;
        const auto found = signed_part.find(key);
        return found != signed_part.end() ? &*found : nullptr;
    };
    const Json* offered = member("version");
    const std::string current = update_state_read(*updater).current;
    // A missing, non-text, empty or not newer version counts as nothing to install: the run ends
    // in Idle, not Error, and clears any version an earlier run left.
    if (!offered || !offered->is_string() || offered->get<std::string>().empty() ||
        !core::version_is_newer(offered->get<std::string>(), current)) {
        update_change(*updater, publish, [](UpdateState& state) {
            state.phase = UpdatePhase::Idle;
            state.version.reset();
            state.message.clear();
        });
        co_return;
    }
    const std::string version = offered->get<std::string>();
    // The version becomes part of a file name in package_stage, so it is checked before it gets
    // there.
    if (!core::version_names_file(version)) {
        update_fail(*updater, publish, "the update manifest offers a version that cannot name a file");
        co_return;
    }
    update_change(*updater, publish, [&](UpdateState& state) {
        state.phase = UpdatePhase::Downloading;
        state.version = version;
        state.percent = 0;
    });

    const Json* url = member("url");
    if (!url || !url->is_string()) {
        update_fail(*updater, publish, "the update manifest names no installer");
        co_return;
    }
    const Json* digest = member("sha256");
    if (!digest || !digest->is_string()) {
        update_fail(*updater, publish, "the update manifest names no digest");
        co_return;
    }
    // The task owns copies of its texts and a share of the updater, so it does not depend on the
    // coroutine's locals while it runs on the pool.
    auto staging = blocking_await<Staged>(
        blocking, [updater, address = url->get<std::string>(), expected = digest->get<std::string>(), version,
                   updates_folder] { return package_stage(*updater, address, expected, version, updates_folder); });
    auto staged = co_await std::move(staging);
    if (!staged) {
        update_fail(*updater, publish, staged.error());
        co_return;
    }
    log_info(k_target, "update {} is staged", version);
    // Path, digest and phase change under one lock, so a reader that sees Ready also sees the
    // package it refers to.
    update_change(*updater, publish, [&](UpdateState& state) {
        state.staged = staged->path.string();
        state.staged_digest = digest->get<std::string>();
        state.percent = 100;
        state.message.clear();
        state.phase = UpdatePhase::Ready;
    });
}

}  // namespace corvanta::host
