// The transport under RequestAsync: each request is one easy handle on a curl multi handle, so the
// event loop waits on curl's sockets beside its own descriptors and no request blocks another.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanta::studio_harness {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;
};

struct HttpOutcome {
    std::uint64_t ticket = 0;
    std::string error;  // empty when a response came back
    long status = 0;
    std::string message;  // the status line's reason phrase
    HttpHeaders headers;
    std::string body;
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A request that cannot even start ends at the next perform(), like any other failure.
    void start(std::uint64_t ticket, HttpRequest request);
    // Waits at most timeout_ms (less when curl has a deadline of its own) for curl's sockets or an
    // event on the extra descriptors, whose revents it fills.
    void wait(std::vector<curl_waitfd>& extra, int timeout_ms);
    // Drives every transfer and hands back those that ended.
    [[nodiscard]] std::vector<HttpOutcome> perform();

private:
    struct Transfer;

    CURLM* m_multi;
    std::map<CURL*, std::unique_ptr<Transfer>> m_transfers;
    std::vector<HttpOutcome> m_failed_starts;
};

}  // namespace corvanta::studio_harness
