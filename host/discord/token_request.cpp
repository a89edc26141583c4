/*
 * Sends one form POST and returns the HTTP status with the reply's bytes. The coroutine builds the
 * address and a callable that owns all it needs, then awaits its run through the blocking pool,
 * since the transfer holds its thread until it ends. Only a request that could not be made or
 * carried out is an error here; the status is passed on unjudged, so the caller must look at it.
 */
#include "host/discord/token_request.hpp"

#include <curl/curl.h>

#include <memory>

#include "core/discord/tokens.hpp"
#include "host/base/curl.hpp"

namespace corvanta::host {

namespace {

constexpr std::size_t k_body_cap = 1024 * 1024;
// Corvanta has no public home address; the reserved name says so instead of naming a stranger.
constexpr const char* k_user_agent = "Corvanta (https://corvanta.invalid, 1.0)";

struct Body {
    std::string bytes;
};

// A reply past the cap is cut there; the endpoint's replies are a few hundred bytes.
std::size_t body_take(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    // With 1048000 bytes held and 1000 more arriving, only 576 are appended, which fills the cap
    // of 1048576.
    const std::size_t length = size * count;
    if (body->bytes.size() < k_body_cap)
        body->bytes.append(data, std::min(length, k_body_cap - body->bytes.size()));
    // libcurl takes a count other than the one it handed over as a write error, so the full length
    // is claimed even when bytes were dropped.
    return length;
}

struct TokenPost {
    std::string address;
    std::string form;
    long limit_ms = 0;

    core::Result<TokenHttpReply> operator()() const {
        curl_ready();
        const std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
        if (!easy)
            return core::fail(core::discord_token_unreachable("the HTTP client could not be made"));
        const std::unique_ptr<curl_slist, HeadersFree> headers(
            curl_slist_append(nullptr, "content-type: application/x-www-form-urlencoded"));
        char error_text[CURL_ERROR_SIZE] = {};
        Body body;
        CURL* handle = easy.get();
        curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
        curl_post_once(handle, headers.get(), form, limit_ms);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, k_user_agent);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, body_take);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
        const CURLcode code = curl_easy_perform(handle);
        if (code != CURLE_OK)
            return core::fail(core::discord_token_unreachable(error_text[0] != '\0' ? error_text
                                                                                    : curl_easy_strerror(code)));
        // libcurl writes a long through this pointer; a narrower type would be overrun.
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        return TokenHttpReply{status, std::move(body.bytes)};
    }
};

}  // namespace

boost::asio::awaitable<core::Result<TokenHttpReply>> discord_token_post(BlockingRun blocking, std::string api_base,
                                                                        std::string form,
                                                                        std::chrono::milliseconds limit) {
    // Bases ending in "v10", "v10/" and "v10//" all give "v10/oauth2/token".
    while (!api_base.empty() && api_base.back() == '/')
        api_base.pop_back();
    TokenPost post{api_base + "/oauth2/token", std::move(form), static_cast<long>(limit.count())};
    auto posting = blocking_await<TokenHttpReply>(std::move(blocking), std::move(post));
    co_return co_await std::move(posting);
}

}  // namespace corvanta::host
