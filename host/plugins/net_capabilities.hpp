// The plugin capabilities that reach the network, `fetch` and `relay`, and the one HTTP exchange
// they (and the OAuth token request) are made of: libcurl on the blocking pool, redirects followed
// by the host itself so that every hop is checked before it is requested.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/plugins/net_rules.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/base/http_client.hpp"
#include "host/plugins/capability_context.hpp"

namespace corvanta::host {

// A request in the making on a client.
struct HttpRequest {
    HttpClient client;
    std::string method;
    std::string url;
    core::HeaderList headers;
    std::optional<std::string> body;
    std::optional<std::chrono::milliseconds> timeout;  // the whole exchange, every hop and the body
    bool refused = false;  // a header the client does not send: the send fails and nothing goes out
};

// An address the client cannot parse is not refused here: the send fails.
HttpRequest http_request_build(const HttpClient& client, std::string method, std::string url);

// Appends the header (an earlier one of the same name stays), or marks the request refused when the
// name is not a header name or the value holds a control character other than tab.
void header_insert_checked(HttpRequest& request, std::string name, std::string value);

// How much of an answer is read.
struct HttpReading {
    std::size_t body_limit = core::k_fetch_body_limit;
    // Set for a source: a status outside 2xx, or a stated length over the body limit, ends the
    // exchange before any of the body is read.
    bool source = false;
    // Checks a redirect's address before it is requested: success, or the text that answers. Empty:
    // redirects are not followed but answered as they are.
    std::function<core::Result<void>(std::string_view url)> hop_check;
};

enum class HttpStage {
    Send,  // before the head of the answer was complete
    Read,  // while reading the body
};

struct HttpFailure {
    HttpStage stage = HttpStage::Send;
    core::RequestFailure failure = core::RequestFailure::Other;
};

struct HttpRefusedHop {
    std::string text;  // from `hop_check`
};

struct HttpResponse {
    int status = 0;
    core::HeaderList headers;
    std::string body;
    std::uint64_t body_bytes = 0;                // as many as arrived, even past the limit
    bool body_over = false;                      // over the limit: `body` is incomplete
    bool body_unread = false;                    // a source whose status is outside 2xx
    std::optional<std::uint64_t> stated_over;    // a source whose stated length is over the limit
};

using HttpOutcome = std::variant<HttpResponse, HttpFailure, HttpRefusedHop>;

// Sends the request and follows up to ten redirects, each through `hop_check`; runs on `blocking`.
boost::asio::awaitable<HttpOutcome> http_exchange(BlockingRun blocking, HttpRequest request, HttpReading reading);

// "the request timed out", "could not connect" or "the request failed".
std::string request_error_text(const HttpFailure& failure);

// Called by the router once the `net` permission is granted; `permissions` is the manifest's
// permissions object.
boost::asio::awaitable<core::Result<core::Json>> fetch_capability(std::shared_ptr<CapabilityContext> context,
                                                                  std::string plugin_id, core::Json payload,
                                                                  core::Json permissions);
boost::asio::awaitable<core::Result<core::Json>> relay_capability(std::shared_ptr<CapabilityContext> context,
                                                                  std::string plugin_id, core::Json payload,
                                                                  core::Json permissions);

}  // namespace corvanta::host
