// Rojo status: probes over libcurl on the blocking pool, one port at a time, the connection
// table read once for all answering ports, and the plugin settings found once and then re-checked
// by their last write.
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/studio/rojo.hpp"
#include "host/base/curl.hpp"
#include "host/studio/rojo.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folder_list.hpp"
#include "platform/files/found_file.hpp"
#include "platform/net/tcp_table.hpp"

namespace corvanta::host {

namespace {

using core::Json;
namespace fs = std::filesystem;

// Asks each candidate port whether a Rojo server answers, then joins the answering ones with the
// processes connected to them and the plugin's saved preference into one reply. rojo_status drives
// it: the probes run first because the connection table is read only for ports that answered. The
// settings lookup holds the cache's lock for the whole search. When the table and settings cannot
// be gathered, the servers still go out, with no connections and null settings.
constexpr long k_probe_timeout_ms = 1200;

struct Body {
    std::string bytes;
    bool too_long = false;
};

// Stops the transfer once the body is over the limit, so a huge answer is never held.
std::size_t body_take(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t length = size * count;
    // Checked before the append, so the held bytes never pass the limit; a body of exactly the
    // limit still fits.
    if (body->bytes.size() + length > core::rojo_body_limit) {
        body->too_long = true;
        // A count other than the one handed in makes libcurl end the transfer with a write error.
        return 0;
    }
    body->bytes.append(data, length);
    return length;
}

// Equality, not newer-than: a file put back with an older time also counts as changed.
bool same_time(const platform::FileStamp& stamp, const RojoPluginSettings& found) {
    return stamp.mtime_seconds == found.mtime_seconds && stamp.mtime_nanoseconds == found.mtime_nanoseconds;
}

bool digits_only(const std::string& name) {
    if (name.empty())
        return false;
    for (char c : name)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The Roblox folder itself comes first, then its subfolders named by digits alone, such as 123 but
// not v123. A folder that cannot be listed adds nothing, and whether a settings.json exists is
// left for the read to find out.
std::vector<fs::path> settings_candidates(const fs::path& roblox) {
    std::vector<fs::path> folders{roblox};
    if (auto listed = platform::folder_list(roblox))
        for (const auto& entry : *listed)
            if (digits_only(entry.name))
                folders.push_back(roblox / entry.name);
    std::vector<fs::path> files;
    for (const fs::path& folder : folders)
        if (auto plugins = platform::folder_list(folder / "InstalledPlugins"))
            for (const auto& entry : *plugins)
                files.push_back(folder / "InstalledPlugins" / entry.name / "settings.json");
    return files;
}

void cache_store(RojoSettingsCache& cache, fs::path path, const RojoPluginSettings& found) {
    cache.path = std::move(path);
    cache.found = found;
}

}  // namespace

RojoSettingsCache& rojo_settings_cache() {
    static RojoSettingsCache cache;
    return cache;
}

std::optional<RojoPluginSettings> rojo_plugin_settings_read(const fs::path& file) {
    // The stamp is taken before the text: if the file is written in between, the kept time is the
    // older one and the next lookup reads again. The other order could pair old text with the new
    // time and keep it.
    const auto stamp = platform::file_stamp(file);
    if (!stamp)
        return std::nullopt;
    const auto text = platform::read_found_file(file, platform::k_manifest_cap, platform::FoundLinks::Follow);
    if (!text)
        return std::nullopt;
    auto value = core::rojo_plugin_settings_value(*text);
    if (!value)
        return std::nullopt;
    return RojoPluginSettings{stamp->mtime_seconds, stamp->mtime_nanoseconds, std::move(*value)};
}

Json rojo_plugin_settings_lookup(RojoSettingsCache& cache, const fs::path& base) {
    std::lock_guard guard(cache.lock);
    // Taking the path out empties the cache at once, so a file that has vanished or no longer
    // parses is forgotten unless one of the branches below puts it back.
    if (auto cached = std::exchange(cache.path, std::nullopt)) {
        if (const auto stamp = platform::file_stamp(*cached); stamp && same_time(*stamp, cache.found)) {
            cache.path = std::move(cached);
            return cache.found.value;
        }
        if (auto again = rojo_plugin_settings_read(*cached)) {
            cache_store(cache, std::move(*cached), *again);
            return again->value;
        }
    }
    for (const fs::path& file : settings_candidates(base / "Roblox")) {
        if (auto found = rojo_plugin_settings_read(file)) {
            cache_store(cache, file, *found);
            return found->value;
        }
    }
    return nullptr;
}

std::optional<Json> rojo_probe(std::uint16_t port) {
    curl_ready();
    const std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
    if (!easy)
        return std::nullopt;
    // libcurl keeps only the pointer to this list, so it has to live until the transfer is over.
    const std::unique_ptr<curl_slist, HeadersFree> headers(
        curl_slist_append(nullptr, "accept: application/json, application/msgpack"));
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/api/rojo";
    Body body;
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
    // A proxy from the environment must never see a loopback probe.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, k_probe_timeout_ms);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, body_take);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(handle) != CURLE_OK || body.too_long)
        return std::nullopt;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return std::nullopt;
    const char* type = nullptr;
    // Stays null when the answer has no content type; otherwise the string belongs to the handle.
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
    return core::rojo_server_read(port, body.bytes, core::rojo_content_type(type != nullptr ? type : ""));
}

boost::asio::awaitable<Json> rojo_status(BlockingRun blocking, const RojoPortSet& discovered, std::string chord,
                                         RojoSettingsCache& cache, fs::path base) {
    std::vector<std::uint16_t> found_ports;
    {
        // Copied out under the lock, so that the lock is not held across a co_await.
        std::lock_guard guard(discovered.lock);
        found_ports.assign(discovered.ports.begin(), discovered.ports.end());
    }
    const std::vector<std::uint16_t> ports = core::rojo_probe_list(found_ports);

    Json servers = Json::array();
    std::vector<std::uint16_t> answering;
    // Silent ports add up: three that each run into the 1200 ms limit hold the reply back 3.6
    // seconds.
    for (std::uint16_t port : ports) {
        auto probing = blocking_await<std::optional<Json>>(blocking, [port] { return rojo_probe(port); });
        auto server = co_await std::move(probing);
        // Two layers: the outer one says whether the blocking run delivered, the inner one whether
        // the port gave a server.
        if (server && *server) {
            answering.push_back(port);
            servers.push_back(std::move(**server));
        }
    }

    struct Rest {
        std::vector<core::RojoConnection> connections;
        Json settings;
    };
    // The cache is captured by reference and used on the blocking pool, so it must outlive the
    // run; the ports and the base are copies.
    auto gather = [answering, &cache, base]() -> Rest {
        Rest rest;
        for (const platform::TcpConnection& row : platform::tcp_port_pids(answering))
            rest.connections.push_back({row.port, row.pid});
        rest.settings = rojo_plugin_settings_lookup(cache, base);
        return rest;
    };
    auto gathering = blocking_await<Rest>(blocking, std::move(gather));
    auto rest = co_await std::move(gathering);
    if (rest) {
        core::rojo_clients_fill(servers, rest->connections);
        co_return core::rojo_status_reply(std::move(servers), ports, std::move(rest->settings), std::move(chord));
    }
    core::rojo_clients_fill(servers, {});
    co_return core::rojo_status_reply(std::move(servers), ports, nullptr, std::move(chord));
}

}  // namespace corvanta::host
