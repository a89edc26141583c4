// `fetch` and `relay`: one libcurl easy handle per hop on the blocking pool. libcurl follows no
// redirect itself, so an address a server names is checked like the plugin's own before anything is
// sent to it, and every body is counted as it arrives, so an endless one is cut at its limit.
#include "host/plugins/net_capabilities.hpp"

#include <curl/curl.h>

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/plugins/capabilities.hpp"
#include "host/base/curl.hpp"
#include "platform/base/random.hpp"

namespace corvanta::host {

namespace {

using core::Json;
using core::Result;
using Clock = std::chrono::steady_clock;

// Sorts libcurl's codes into the three kinds the error texts know. Name lookup, the TCP connection
// and the TLS handshake all count as Connect; a time-out is TimedOut in whatever phase it struck,
// even while connecting; the rest, such as a body cut short, is Other.
core::RequestFailure failure_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return core::RequestFailure::TimedOut;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return core::RequestFailure::Connect;
        default:
            return core::RequestFailure::Other;
    }
}

// libcurl allocates the text and it must go back through curl_free, so callers get a copy they
// own. A part the address does not have gives nothing, the same as an error.
std::optional<std::string> curl_text_get(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr)
        return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

// libcurl's reading of the address, used for the request itself, and only when it names the same
// host the checks saw: a NUL or any other parsing difference could otherwise send the request to a
// host the manifest does not list.
std::unique_ptr<CURLU, UrlFree> url_for_request(const std::string& url) {
    // libcurl takes a C string and would stop at the NUL, while the checks read the text to its
    // end.
    if (url.find('\0') != std::string::npos)
        return nullptr;
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return nullptr;
    // Both readings of the host must exist and agree, with libcurl's lowered first. A null result
    // makes hop_perform report a Send failure before any connection is opened.
    const auto host = curl_text_get(parsed.get(), CURLUPART_HOST);
    const auto checked = core::url_host_bare(url);
    if (!host || !checked || core::unicode_lower(*host) != *checked)
        return nullptr;
    return parsed;
}

// A Location value read against the address that answered it.
std::optional<std::string> location_resolve(const std::string& base, std::string_view location) {
    // Setting a second address on a handle that already holds one resolves it as a relative
    // reference: with a base path of /a/b, "c" becomes /a/c and "/c" becomes /c. Schemes libcurl
    // does not support are let through here, so that hop_check judges them instead of the redirect
    // passing for an unresolvable one.
    const std::string target(location);
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url || target.find('\0') != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, target.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    return curl_text_get(url.get(), CURLUPART_URL);
}

// One hop: what the callbacks saw.
struct Transfer {
    // Both pointers are borrowed from hop_perform's arguments, which outlive the transfer the
    // callbacks run in.
    const HttpRequest* request = nullptr;
    const HttpReading* reading = nullptr;
    core::ResponseHead head;
    bool head_complete = false;
    bool head_too_large = false;
    bool stopped = false;  // ended on purpose after the head
    // The absolute address of the next hop; set only when redirects are being followed and the
    // Location could be resolved.
    std::optional<std::string> redirect;
    // body_take fills the body and its counters during the transfer; status and headers are copied
    // in from the head by hop_perform afterwards.
    HttpResponse response;
};

// Decides, once the head is complete, whether the body is wanted at all.
bool body_wanted(Transfer& transfer) {
    // Set before any decision, because hop_perform reads it to tell a failure before the answer
    // from one during the body.
    transfer.head_complete = true;
    const int status = transfer.head.status();
    const HttpReading& reading = *transfer.reading;
    // A redirect without a Location, or with an empty or unresolvable one, falls through and is
    // treated as an ordinary answer: a source then ends as body_unread, and anything else has its
    // body read.
    if (reading.hop_check && core::redirect_step(status, transfer.request->method)) {
        if (auto location = transfer.head.header("location"); location && !location->empty()) {
            transfer.redirect = location_resolve(transfer.request->url, *location);
            if (transfer.redirect)
                return false;
        }
    }
    // Outside a source every status is an answer worth reading, so a 404 reaches the caller with
    // its body.
    if (!reading.source)
        return true;
    if (status < 200 || status > 299) {
        transfer.response.body_unread = true;
        return false;
    }
    // A length equal to the limit is still read; one byte more ends the hop here. An answer that
    // states no length passes, and body_take then enforces the limit.
    if (auto length = transfer.head.stated_length(); length && *length > reading.body_limit) {
        transfer.response.stated_over = *length;
        return false;
    }
    return true;
}

// libcurl calls this once per header line, and any return value other than the length given aborts
// the transfer with a write error. The head parser says when the head is complete, and body_wanted
// then decides whether to go on.
std::size_t head_take(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    switch (transfer->head.take(std::string_view(data, length))) {
        case core::ResponseHead::Step::More:
            return length;
        case core::ResponseHead::Step::TooLarge:
            transfer->head_too_large = true;
            return 0;
        case core::ResponseHead::Step::Done:
            break;
    }
    if (transfer->head_complete)
        return length;  // a trailer
    if (body_wanted(*transfer))
        return length;
    // Marks the abort as deliberate, so that hop_perform does not take the write error it causes
    // for a failed transfer.
    transfer->stopped = true;
    return 0;
}

std::size_t body_take(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    HttpResponse& response = transfer->response;
    const std::size_t length = size * count;
    // Counted before the limit test, so the total includes the chunk that crossed it. With a limit
    // of 10 and 8 bytes held, a chunk of 3 gives 11: body_bytes becomes 11, body_over is set and
    // the body stays at 8 bytes.
    response.body_bytes += length;
    if (response.body.size() + length > transfer->reading->body_limit) {
        response.body_over = true;
        return 0;
    }
    response.body.append(data, length);
    return length;
}

// Header names compare without regard to case, so a plugin's "content-type" counts as
// "Content-Type".
bool header_named(const core::HeaderList& headers, std::string_view name) {
    for (const auto& header : headers)
        if (core::ascii_eq_ignore_case(header.first, name))
            return true;
    return false;
}

// The caller owns the list and must keep it until the transfer is over, since libcurl does not
// copy it. When an append fails it returns null and leaves the list alone, so the old pointer is
// kept and can still be freed.
curl_slist* header_lines(const HttpRequest& request) {
    curl_slist* list = nullptr;
    const auto add = [&list](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list, line.c_str()))
            list = grown;
    };
    for (const auto& [name, value] : request.headers)
        // "Name;" is how libcurl is told to send a header with an empty value.
        add(value.empty() ? name + ";" : name + ": " + value);
    // What libcurl would add of its own: a form content type for any body, and a wait for
    // "100 Continue" before a large one.
    if (request.body && !header_named(request.headers, "content-type"))
        add("Content-Type:");
    // A name with a colon and nothing after it tells libcurl to leave its own header of that name
    // out; one the request sets itself is sent as it is.
    if (!header_named(request.headers, "expect"))
        add("Expect:");
    return list;
}

// Passes between hop_perform and exchange_run only; callers of http_exchange get a response, a
// failure or a refused hop.
struct Redirect {
    int status = 0;
    std::string url;  // absolute
};
using HopOutcome = std::variant<HttpResponse, HttpFailure, Redirect>;

// `left` is the time the exchange has left; nothing: no time-out.
HopOutcome hop_perform(const HttpRequest& request, const HttpReading& reading,
                       std::optional<std::chrono::milliseconds> left) {
    // Each hop has an easy handle of its own, so no option or cookie carries over from the hop
    // before. The address, header list, request body and transfer are handed to libcurl as plain
    // pointers and must live until curl_easy_perform returns.
    const auto address = url_for_request(request.url);
    const std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
    if (!address || !easy)
        return HttpFailure{HttpStage::Send, core::RequestFailure::Other};
    const std::unique_ptr<curl_slist, HeadersFree> headers(header_lines(request));

    Transfer transfer;
    transfer.request = &request;
    transfer.reading = &reading;
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_CURLU, address.get());
    // Holds libcurl to these two schemes whatever the address says.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Without this libcurl may use signals for its time-outs, which does not work in a process
    // with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Behind a proxy, the proxy's reply to CONNECT would otherwise reach head_take and be read as
    // the server's own head.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // At least 1 ms, because libcurl takes 0 to mean no time-out at all.
    if (left)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(left->count(), 1)));
    if (!request.client.user_agent.empty())
        curl_easy_setopt(handle, CURLOPT_USERAGENT, request.client.user_agent.c_str());
    if (!request.client.ca_file.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, request.client.ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, head_take);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, body_take);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

    // With NOBODY libcurl does not wait for the body that a HEAD answer's Content-Length
    // describes. A body set on the request is not sent in this case.
    if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        if (request.body) {
            // The size is given because the body may hold NUL bytes, where libcurl would otherwise
            // end it. The bytes themselves are not copied.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
        }
        // Setting POSTFIELDS turns the request into a POST, so the method is written out whenever
        // there is a body: a GET with one would otherwise go out as POST. A plain GET is libcurl's
        // default.
        if (request.method != "GET" || request.body)
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(handle);
    const HttpStage stage = transfer.head_complete ? HttpStage::Read : HttpStage::Send;
    if (transfer.head_too_large)
        return HttpFailure{stage, core::RequestFailure::Other};
    // The callbacks' own aborts also end in an error code, so they are left out here. A body over
    // its limit is not a failure at this level: the response carries the flag and each caller
    // words it.
    if (code != CURLE_OK && !transfer.stopped && !transfer.response.body_over)
        return HttpFailure{stage, failure_of(code)};
    if (transfer.redirect)
        return Redirect{transfer.head.status(), std::move(*transfer.redirect)};
    transfer.response.status = transfer.head.status();
    transfer.response.headers = transfer.head.headers();
    return std::move(transfer.response);
}

HttpOutcome exchange_run(HttpRequest request, const HttpReading& reading) {
    curl_ready();
    if (request.refused)
        return HttpFailure{HttpStage::Send, core::RequestFailure::Other};
    // One deadline covers the whole exchange: with 30 seconds allowed and 20 spent on the first
    // hop, the second gets 10. The steady clock keeps changes to the system time out of it.
    std::optional<Clock::time_point> deadline;
    if (request.timeout)
        deadline = Clock::now() + *request.timeout;
    for (int hops = 0;; ++hops) {
        std::optional<std::chrono::milliseconds> left;
        if (deadline) {
            left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left->count() <= 0)
                return HttpFailure{HttpStage::Send, core::RequestFailure::TimedOut};
        }
        HopOutcome hop = hop_perform(request, reading, left);
        if (auto* response = std::get_if<HttpResponse>(&hop))
            return std::move(*response);
        if (auto* failure = std::get_if<HttpFailure>(&hop))
            return *failure;
        Redirect& next = std::get<Redirect>(hop);
        // Tested before the address is checked. With ten hops allowed, up to eleven requests go
        // out, and a redirect in answer to the eleventh fails.
        if (hops == core::k_redirect_hops)
            return HttpFailure{HttpStage::Send, core::RequestFailure::Other};
        // hop_check is set whenever a Redirect arrives, since body_wanted produces one only then.
        if (auto allowed = reading.hop_check(next.url); !allowed)
            return HttpRefusedHop{allowed.error()};
        // The result is used untested: body_wanted made the same call with this status and method
        // and went on only when it gave a step.
        const auto step = core::redirect_step(next.status, request.method);
        // Needs the address just left, so request.url may be replaced only after this. The header
        // list is worked out anew from two facts: whether the body is dropped and whether the next
        // address has another origin.
        request.headers =
            core::redirect_headers(std::move(request.headers), !step->keeps_body, !core::same_origin(request.url, next.url));
        if (!step->keeps_body)
            request.body.reset();
        request.method = step->method;
        request.url = std::move(next.url);
    }
}

std::string texted(std::string_view head, const HttpFailure& failure) {
    return fmt::format("{}{}", head, request_error_text(failure));
}

// Holds the plugin's place in the relay in-flight set until the relay's answer is given.
class RelayHeld {
public:
    // Does not claim the place itself. Construct it only after relay_claim succeeded, or its
    // destructor would free the place of a relay still running.
    RelayHeld(CapabilityContext& context, std::string plugin_id)
        : m_context(context), m_plugin_id(std::move(plugin_id)) {}
    ~RelayHeld() {
        std::lock_guard guard(m_context.relay_lock);
        m_context.relays_running.erase(m_plugin_id);
    }
    RelayHeld(const RelayHeld&) = delete;
    RelayHeld& operator=(const RelayHeld&) = delete;

private:
    CapabilityContext& m_context;
    std::string m_plugin_id;
};

// The test and the claim are one insert under the lock, so of two relays started together by one
// plugin exactly one gets true.
bool relay_claim(CapabilityContext& context, const std::string& plugin_id) {
    std::lock_guard guard(context.relay_lock);
    return context.relays_running.insert(plugin_id).second;
}

// Gives null when there is no list, so the core checks are called the same way with and without
// one.
Json net_list(const Json& permissions) {
    if (!permissions.is_object())
        return nullptr;
    auto found = permissions.find("net");
    return found == permissions.end() ? Json(nullptr) : *found;
}

// The check keeps its own copy of the list, because it runs later on the blocking pool. `end`
// tells core which side of which capability the address belongs to.
HttpReading net_reading(std::size_t limit, bool source, core::NetEnd end, Json net) {
    HttpReading reading;
    reading.body_limit = limit;
    reading.source = source;
    reading.hop_check = [end, net = std::move(net)](std::string_view url) { return core::net_url_check(end, url, net); };
    return reading;
}

}  // namespace

HttpRequest http_request_build(const HttpClient& client, std::string method, std::string url) {
    HttpRequest request;
    request.client = client;
    request.method = std::move(method);
    request.url = std::move(url);
    return request;
}

// The mark stays once set, so callers can add headers in a loop without testing each one;
// exchange_run then fails the request before its first hop.
void header_insert_checked(HttpRequest& request, std::string name, std::string value) {
    if (!core::http_token(name) || !core::header_value_sendable(value)) {
        request.refused = true;
        return;
    }
    request.headers.emplace_back(std::move(name), std::move(value));
}

boost::asio::awaitable<HttpOutcome> http_exchange(BlockingRun blocking, HttpRequest request, HttpReading reading) {
    auto running = blocking_await<HttpOutcome>(
        std::move(blocking),
        [request = std::move(request), reading = std::move(reading)]() mutable { return exchange_run(std::move(request), reading); });
    auto outcome = co_await std::move(running);
    // The task itself yields an outcome in every case, so an error here comes from running it on
    // the pool.
    if (!outcome)
        co_return HttpFailure{HttpStage::Send, core::RequestFailure::Other};
    co_return std::move(*outcome);
}

std::string request_error_text(const HttpFailure& failure) {
    return std::string(core::request_error_text(failure.failure));
}

// A fetch holds nothing of its plugin's: the id plays no part.
boost::asio::awaitable<Result<Json>> fetch_capability(std::shared_ptr<CapabilityContext> context, std::string,
                                                      Json payload, Json permissions) {
    const Json net = net_list(permissions);
    auto plan = core::fetch_plan(payload, net);
    if (!plan)
        co_return core::fail(plan.error());
    HttpRequest request = http_request_build(context->http, std::move(plan->method), std::move(plan->url));
    request.timeout = core::k_fetch_timeout;
    for (auto& [name, value] : plan->headers)
        header_insert_checked(request, std::move(name), std::move(value));
    request.body = std::move(plan->body);

    // Redirects are checked against the same list as the plugin's own address in fetch_plan.
    auto exchanging = http_exchange(context->blocking, std::move(request),
                                    net_reading(core::k_fetch_body_limit, false, core::NetEnd::Fetch, net));
    HttpOutcome outcome = co_await std::move(exchanging);
    if (auto* failure = std::get_if<HttpFailure>(&outcome))
        co_return core::fail(texted("fetch: ", *failure));
    if (auto* refused = std::get_if<HttpRefusedHop>(&outcome))
        co_return core::fail(refused->text);
    const HttpResponse& response = std::get<HttpResponse>(outcome);
    // A body cut at its limit is refused as a whole, so the plugin does not take part of a body
    // for all of it.
    if (response.body_over)
        co_return core::fail("fetch: the response is too large");
    co_return core::response_object(response.status, response.headers, response.body);
}

boost::asio::awaitable<Result<Json>> relay_capability(std::shared_ptr<CapabilityContext> context, std::string plugin_id,
                                                      Json payload, Json permissions) {
    const Json net = net_list(permissions);
    // Both addresses are settled before anything is sent, and before the in-flight place is taken,
    // so a bad payload leaves that place alone.
    auto ends = core::relay_ends(payload, net);
    if (!ends)
        co_return core::fail(ends.error());
    // A second relay of the same plugin is refused at once, not queued.
    if (!relay_claim(*context, plugin_id))
        co_return core::fail("relay: this plugin already has one in flight");
    // Lives in the coroutine's frame, so the place is freed on every way out below and also when
    // the coroutine is destroyed while waiting.
    const RelayHeld held(*context, plugin_id);

    HttpRequest source = http_request_build(context->http, "GET", std::move(ends->from_url));
    source.timeout = core::k_relay_timeout;
    for (auto& [name, value] : ends->from_headers)
        header_insert_checked(source, std::move(name), std::move(value));
    auto fetching = http_exchange(context->blocking, std::move(source),
                                  net_reading(core::k_relay_source_limit, true, core::NetEnd::RelayFrom, net));
    HttpOutcome fetched = co_await std::move(fetching);
    if (auto* failure = std::get_if<HttpFailure>(&fetched))
        co_return core::fail(texted(failure->stage == HttpStage::Send ? "relay: the source did not answer: " : "relay: ",
                                    *failure));
    if (auto* refused = std::get_if<HttpRefusedHop>(&fetched))
        co_return core::fail(refused->text);
    HttpResponse& from = std::get<HttpResponse>(fetched);
    // This comes first because a source with a bad status was stopped before its body, which would
    // otherwise look like an empty answer.
    if (from.body_unread)
        co_return core::fail(fmt::format("relay: the source answered {}", from.status));
    // The size is the one the server stated, if that ended the transfer, or else the bytes that
    // had arrived when it was cut, which may be less than the whole.
    if (from.stated_over || from.body_over)
        co_return core::fail(fmt::format("relay: the source is {} bytes, over the {} limit",
                                         from.stated_over.value_or(from.body_bytes), core::k_relay_source_limit));
    if (from.body.empty())
        co_return core::fail("relay: the source answered with nothing");

    core::BoundarySeed seed{};
    platform::random_fill(seed);
    // Moves the fetched body into the upload, so `from` has no body to read after this.
    auto upload = core::relay_upload_plan(payload, std::move(from.body), seed);
    if (!upload)
        co_return core::fail(upload.error());
    // A skipped upload is an answer, not an error, and the destination is not contacted.
    if (upload->skipped)
        co_return core::relay_skipped_answer(*upload);

    HttpRequest destination = http_request_build(context->http, upload->method, std::move(ends->to_url));
    // The upload has a limit of its own, so a relay can take up to twice this time in all.
    destination.timeout = core::k_relay_timeout;
    for (auto& [name, value] : upload->headers)
        header_insert_checked(destination, std::move(name), std::move(value));
    destination.body = std::move(upload->body);
    auto sending = http_exchange(context->blocking, std::move(destination),
                                 net_reading(core::k_fetch_body_limit, false, core::NetEnd::RelayTo, net));
    HttpOutcome sent = co_await std::move(sending);
    if (auto* failure = std::get_if<HttpFailure>(&sent))
        co_return core::fail(texted(
            failure->stage == HttpStage::Send ? "relay: the destination did not answer: " : "relay: ", *failure));
    if (auto* refused = std::get_if<HttpRefusedHop>(&sent))
        co_return core::fail(refused->text);
    const HttpResponse& to = std::get<HttpResponse>(sent);
    if (to.body_over)
        co_return core::fail("relay: the destination answered with far too much");
    co_return core::relay_answer(core::response_object(to.status, to.headers, to.body), *upload);
}

}  // namespace corvanta::host
