// Redirects are followed here, one hop at a time, rather than by libcurl, so that each target is
// checked before it is asked: a download must never be steered to plain http or a file: address.
// No netrc, cookie or authorisation is ever sent, whatever the environment holds.
#include "host/plugins/github.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/base/ascii.hpp"
#include "core/plugins/manifest.hpp"
#include "host/base/curl.hpp"
#include "host/log/log.hpp"
#include "host/plugins/sideload.hpp"

namespace corvanta::host {

namespace {

constexpr const char* k_target = "Corvanta::commands::plugins";
// Redirects followed at most, not counting the first request.
constexpr int k_redirect_limit = 10;

// Where a URL leads, without its path. The parts are stored in lower case and the port is always
// filled in, so under https a host without a port equals the same host with 443.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

// Gives no value when libcurl cannot parse the URL or one of the three parts is missing, so
// callers have to treat that as a refusal.
std::optional<Origin> origin_of(const std::string& url) {
    const std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    Origin origin;
    const std::pair<CURLUPart, std::string*> parts[] = {
        {CURLUPART_SCHEME, &origin.scheme}, {CURLUPART_HOST, &origin.host}, {CURLUPART_PORT, &origin.port}};
    for (const auto& [part, into] : parts) {
        char* text = nullptr;
        // With this flag libcurl supplies the scheme's usual port when the URL names none.
        if (curl_url_get(parsed.get(), part, &text, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) != CURLUE_OK)
            return std::nullopt;
        *into = core::ascii_lowered(text);
        // The text was allocated by libcurl and has been copied by now; it must go back through
        // curl_free.
        curl_free(text);
    }
    return origin;
}

// url_https_check accepts https or http to loopback, so together with the scheme test only
// loopback http is left.
bool plain_loopback(const std::string& url) {
    const auto origin = origin_of(url);
    return origin && origin->scheme == "http" && core::url_https_check(url);
}

// The API base itself, a https address, or (for a loopback API base) that same origin again.
bool hop_allowed(const std::string& url, const std::string& api_base) {
    const auto origin = origin_of(url);
    if (!origin)
        return false;
    // Any host will do over https, since the API answers a zipball request by redirecting to a
    // different host.
    if (origin->scheme == "https")
        return true;
    // Scheme, host and port must all match. With a loopback base on port 8080, a redirect to port
    // 9000 of the same host is refused, while one to another path on 8080 passes.
    return plain_loopback(api_base) && origin == origin_of(api_base);
}

// What body_take and repository_download share for one request. Each hop makes a new one, so
// nothing of an earlier answer ends up in the archive.
struct Exchange {
    CURL* handle = nullptr;
    std::string body;
    // Both flags exist because stopping a transfer from the callback looks to libcurl like any
    // write error; they tell an archive that is too large from a broken connection.
    bool announced_too_large = false;
    bool too_large = false;
    bool checked = false;
};

long status_of(CURL* handle) {
    // Stays 0 as long as no response has arrived, which repository_download reads as unreachable.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Called by libcurl for each piece of the body. Returning the full length goes on with the
// transfer; returning anything less stops it.
std::size_t body_take(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const long status = status_of(exchange->handle);
    if (status < 200 || status > 299)
        return length;  // a redirect's or a refusal's body is not wanted
    // The announced size is looked at once, with the first piece, so an oversized archive is
    // stopped before any of it is stored. libcurl reports -1 when no size was announced; then only
    // the running count below applies.
    if (!exchange->checked) {
        exchange->checked = true;
        curl_off_t announced = -1;
        curl_easy_getinfo(exchange->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > static_cast<curl_off_t>(core::k_repository_download_limit)) {
            exchange->announced_too_large = true;
            return 0;
        }
    }
    // Tested before the append, so the body never grows past the limit; a body of exactly the
    // limit is still accepted.
    if (exchange->body.size() + length > core::k_repository_download_limit) {
        exchange->too_large = true;
        return 0;
    }
    exchange->body.append(data, length);
    return length;
}

}  // namespace

std::string repository_api_base() {
    const char* given = std::getenv("CORVANTA_REPOSITORY_API");
    if (!given || !*given)
        return std::string(core::k_repository_api_base);
    std::string base = given;
    // Trailing slashes are dropped so that the path added later does not begin with a double one.
    while (base.ends_with('/'))
        base.pop_back();
    if (!core::url_https_check(base)) {
        log_warn(k_target, "CORVANTA_REPOSITORY_API is neither https nor loopback http; the site's own API is used");
        return std::string(core::k_repository_api_base);
    }
    return base;
}

bool source_exists(std::string_view text) {
    std::error_code error;
    // A path that cannot be examined, for instance for lack of permission, counts as not existing.
    return std::filesystem::exists(std::filesystem::path(text), error) && !error;
}

core::Result<core::LoadedPlugin> repository_download(const core::RepositorySource& source, const HttpClient& client,
                                                     const std::string& api_base) {
    curl_ready();
    std::string url = core::repository_zipball_url(api_base, source);
    // Hop 0 is the first request, so a limit of 10 allows 11 requests; a redirect from the last of
    // them ends the loop.
    for (int hop = 0; hop <= k_redirect_limit; ++hop) {
        if (!hop_allowed(url, api_base)) {
            log_warn(k_target, "a repository download was sent somewhere it may not go; not followed");
            return core::fail(core::repository_unreachable(source));
        }
        const std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
        if (!easy)
            return core::fail(core::repository_unreachable(source));
        CURL* handle = easy.get();
        const bool plain = plain_loopback(url);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        // Holds libcurl to the one scheme that hop_allowed has just accepted for this URL.
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
        // GitHub's API turns away requests without a User-Agent, and libcurl sends none by itself.
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "Corvanta");
        // Keeps libcurl from using signals for its timeouts, which would not suit a program with
        // several threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // Loopback is asked directly, even if the environment names a proxy.
        if (plain)
            curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
        // Seconds become milliseconds, so 30 gives 30000. Every hop has a new handle and with it
        // the full time again.
        if (client.timeout)
            curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout->count() * 1000));
        if (!client.ca_file.empty())
            curl_easy_setopt(handle, CURLOPT_CAINFO, client.ca_file.c_str());
        Exchange exchange{.handle = handle};
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, body_take);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
        const CURLcode code = curl_easy_perform(handle);
        const long status = status_of(handle);

        // Comes before the other checks because stopping the transfer also makes `code` an error,
        // which would otherwise be reported as a download cut short.
        if (exchange.announced_too_large || exchange.too_large)
            return core::fail(core::repository_too_large(source));
        if (status == 0)
            return core::fail(core::repository_unreachable(source));
        // The redirect address comes from libcurl already made absolute. A 3xx answer without one
        // falls through to the status check below.
        if (status >= 300 && status <= 399) {
            char* next = nullptr;
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next);
            if (next) {
                // Copied into the string now, since the text belongs to the handle that is freed
                // at the end of this round.
                url = next;
                continue;
            }
        }
        // The status is judged before the transfer code, so a refusal whose body broke off is
        // still reported as a refusal.
        if (auto refused = core::repository_status_refusal(status, source))
            return core::fail(std::move(*refused));
        if (code != CURLE_OK)
            return core::fail(std::string(core::k_download_cut_short));
        return zip_bytes_read(exchange.body, source.path);
    }
    log_warn(k_target, "a repository download was redirected more than {} times", k_redirect_limit);
    return core::fail(core::repository_unreachable(source));
}

boost::asio::awaitable<core::Result<core::LoadedPlugin>> github_download(std::string source, HttpClient client,
                                                                         BlockingRun blocking) {
    // The whole job, from parsing the source to reading the archive, runs on the blocking runner,
    // and the task owns its copies of the source and the client.
    auto reading = blocking_await<core::LoadedPlugin>(
        std::move(blocking), [source = std::move(source), client = std::move(client)]() -> core::Result<core::LoadedPlugin> {
            auto parsed = CORVANTA_TRY(core::plugin_source_parse(source, source_exists));
            // A source on this machine is loaded directly, without any request.
            if (const auto* local = std::get_if<core::LocalSource>(&parsed))
                return plugin_source_load(local->path);
            return repository_download(std::get<core::RepositorySource>(parsed), client, repository_api_base());
        });
    co_return co_await std::move(reading);
}

}  // namespace corvanta::host
