// The settings of one HTTP client of the host; requests are made with libcurl by its users.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace corvanta::host {

struct HttpClient {
    std::optional<std::chrono::seconds> timeout;  // none: no time-out
    std::string user_agent;                         // empty: libcurl's own
    std::string ca_file;                            // empty: the system's CA store
};

inline HttpClient http_client_build(std::optional<std::chrono::seconds> timeout, std::string user_agent = {}) {
    return HttpClient{timeout, std::move(user_agent)};
}

}  // namespace corvanta::host
