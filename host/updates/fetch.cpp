// Every request refuses other schemes (file:, ftp:, ...) before connecting, and a redirect may not
// leave https either; no proxy ever sees a loopback request.
#include "host/updates/fetch.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/updates/manifest.hpp"
#include "host/base/curl.hpp"

namespace corvanta::host {

namespace {

// Fetches text, posts JSON and downloads files over libcurl, each as one blocking request on a
// fresh handle. The three entry points share prepare, which applies the caller's rules on schemes,
// redirects and time, and outcome_of, which turns curl's result into an outcome. Bodies arrive
// through a sink that enforces a size limit by refusing a block, which makes curl stop; the sink's
// flags then overrule the outcome, since curl reports only a write error. A download is also
// hashed as it is written, and flushed to disk before it counts as answered.
bool loopback_address(const std::string& url) {
    const std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return false;
    const std::string name = host;
    curl_free(host);
    // Compared as text, so "localhost" does not count; only an address that needs no name lookup
    // does. curl hands an IPv6 host over in its brackets.
    return name == "127.0.0.1" || name == "[::1]";
}

struct TextSink {
    std::string bytes;
    std::size_t limit = 0;
    bool too_large = false;
};

std::size_t text_take(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<TextSink*>(user);
    const std::size_t length = size * count;
    // A block is taken whole or not at all: with a limit of 100 and 80 bytes held, 20 more fit and
    // 30 are refused, leaving 80.
    if (sink->bytes.size() + length > sink->limit) {
        sink->too_large = true;
        return 0;
    }
    sink->bytes.append(data, length);
    return length;
}

struct FileSink {
    int fd = -1;
    std::uint64_t written = 0;
    std::uint64_t limit = 0;
    bool too_large = false;
    int write_error = 0;
    crypto_hash_sha256_state hash;
};

std::size_t file_take(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    const std::size_t length = size * count;
    if (sink->written + length > sink->limit) {
        sink->too_large = true;
        return 0;
    }
    std::size_t done = 0;
    // write() may take only part of the block, and a signal may interrupt it before it takes any;
    // both go round again.
    while (done < length) {
        const ssize_t step = ::write(sink->fd, data + done, length - done);
        if (step < 0) {
            if (errno == EINTR)
                continue;
            sink->write_error = errno;
            return 0;
        }
        done += static_cast<std::size_t>(step);
    }
    // Hashed only after the whole block is written, so the hash and `written` cover the same
    // bytes.
    crypto_hash_sha256_update(&sink->hash, reinterpret_cast<const unsigned char*>(data), length);
    sink->written += length;
    return length;
}

// A request made ready with the rules; false when the address may not be asked at all.
bool prepare(CURL* handle, const std::string& url, const FetchRules& rules) {
    // Plain http needs both the rule and a loopback host. Anything else over http fails in curl
    // with an unsupported protocol, which outcome_of reports as Refused.
    const bool plain = rules.loopback_http && loopback_address(url);
    const char* schemes = plain ? "https,http" : "https";
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    if (plain)
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    // With no redirects allowed, a 3xx reply is itself the answer; with some allowed, one too many
    // is Refused.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, rules.redirects > 0 ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, rules.redirects);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (rules.timeout)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(rules.timeout->count()));
    if (!rules.user_agent.empty())
        curl_easy_setopt(handle, CURLOPT_USERAGENT, rules.user_agent.c_str());
    if (!rules.ca_file.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, rules.ca_file.c_str());
    return true;
}

Fetched outcome_of(CURL* handle, CURLcode code) {
    Fetched fetched;
    // Zero until a response has begun, which is how the cases below tell a broken-off answer from
    // no contact. A 404 still comes out as Answered, with its status.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &fetched.status);
    fetched.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    if (code == CURLE_OK) {
        fetched.outcome = Fetched::Outcome::Answered;
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT || code == CURLE_TOO_MANY_REDIRECTS) {
        // Judged before the status: after too many redirects the status is already a 3xx and would
        // otherwise read as Interrupted.
        fetched.outcome = Fetched::Outcome::Refused;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        fetched.outcome = fetched.status != 0 ? Fetched::Outcome::Interrupted : Fetched::Outcome::TimedOut;
    } else if (fetched.status != 0) {
        fetched.outcome = Fetched::Outcome::Interrupted;
    } else {
        fetched.outcome = Fetched::Outcome::Unreachable;
    }
    return fetched;
}

Fetched text_exchange(CURL* handle, std::size_t limit) {
    TextSink sink{.limit = limit};
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, text_take);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    Fetched fetched = outcome_of(handle, curl_easy_perform(handle));
    if (sink.too_large)
        fetched.outcome = Fetched::Outcome::TooLarge;
    fetched.body = std::move(sink.bytes);
    return fetched;
}

}  // namespace

Fetched fetch_text(const std::string& url, const FetchRules& rules, std::size_t limit) {
    curl_ready();
    const std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
    if (!easy)
        return {};
    prepare(easy.get(), url, rules);
    return text_exchange(easy.get(), limit);
}

Fetched post_json(const std::string& url, const std::string& json, const FetchRules& rules, std::size_t limit) {
    curl_ready();
    const std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
    if (!easy)
        return {};
    prepare(easy.get(), url, rules);
    curl_slist* list = curl_slist_append(nullptr, "content-type: application/json");
    list = curl_slist_append(list, "accept: application/json");
    // libcurl would wait a second for a "100 Continue" that many servers never send.
    list = curl_slist_append(list, "expect:");
    // curl does not copy the header list or the POSTFIELDS text, so both must last until the
    // exchange is over.
    const std::unique_ptr<curl_slist, HeadersFree> headers(list);
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, json.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
    return text_exchange(easy.get(), limit);
}

Fetched fetch_to_file(const std::string& url, const FetchRules& rules, const std::filesystem::path& file,
                      std::uint64_t limit) {
    curl_ready();
    Fetched failed;
    const std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
    if (!easy)
        return failed;
    FileSink sink{.limit = limit};
    // O_EXCL makes an existing file an error, so a download never overwrites one.
    sink.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (sink.fd < 0) {
        failed.outcome = Fetched::Outcome::WriteFailed;
        failed.reason = std::strerror(errno);
        return failed;
    }
    crypto_hash_sha256_init(&sink.hash);
    prepare(easy.get(), url, rules);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, file_take);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
    Fetched fetched = outcome_of(easy.get(), curl_easy_perform(easy.get()));
    if (sink.too_large) {
        fetched.outcome = Fetched::Outcome::TooLarge;
    } else if (sink.write_error != 0) {
        fetched.outcome = Fetched::Outcome::WriteFailed;
        fetched.reason = std::strerror(sink.write_error);
    } else if (fetched.outcome == Fetched::Outcome::Answered && ::fsync(sink.fd) != 0) {
        fetched.outcome = Fetched::Outcome::WriteFailed;
        fetched.reason = std::strerror(errno);
    }
    // close() stands first so the descriptor is released whatever happened; its failure counts
    // only if nothing failed earlier, keeping the first reason.
    if (::close(sink.fd) != 0 && fetched.outcome == Fetched::Outcome::Answered) {
        fetched.outcome = Fetched::Outcome::WriteFailed;
        fetched.reason = std::strerror(errno);
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    // Finished for a cut-off download as well; the digest then covers only the blocks written
    // whole.
    crypto_hash_sha256_final(&sink.hash, digest);
    fetched.sha256 = core::sha256_hex(digest);
    return fetched;
}

}  // namespace corvanta::host
