// libcurl's handles, owned, and its one global start for the whole process.
#pragma once

#include <mutex>
#include <string>

#include <curl/curl.h>

namespace corvanta::host {

struct CurlFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeadersFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Before the first handle is made; any thread. The global start is not safe to race.
inline void curl_ready() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One POST of `body` that follows no redirect, speaks only http and https and ends at `limit_ms`
// whatever it is doing; the caller sets the address and the reader.
inline void curl_post_once(CURL* handle, const curl_slist* headers, const std::string& body, long limit_ms) {
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limit_ms);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
}

}  // namespace corvanta::host
