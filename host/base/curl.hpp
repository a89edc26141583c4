// libcurl's handles, owned, and its one global start for the whole process.
#pragma once

#include <mutex>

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

}  // namespace corvanta::host
