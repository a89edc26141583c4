// The HTTP probe: one POST on libcurl, on the blocking pool, with a limit on the whole request.
#include <curl/curl.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/integrations/mcp_probe_http.hpp"
#include "host/base/curl.hpp"
#include "host/integrations/mcp/probe.hpp"
#include "platform/text/charset.hpp"

namespace corvanta::host {

namespace {

// What the write callback has gathered. capped tells a transfer ended on purpose from one that
// broke.
struct Body {
    std::string bytes;
    bool capped = false;
};

// Past the cap the transfer is ended: the start of an error page is all the check shows of it.
std::size_t body_take(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t length = size * count;
    // bytes never grows past the limit, so this cannot wrap below zero. Were the limit 10 with 8
    // bytes held, room would be 2: a chunk of 5 adds 2 and ends the transfer, while a chunk of
    // exactly 2 is kept whole and does not count as capped.
    const std::size_t room = core::probe_body_limit - body->bytes.size();
    if (length > room) {
        body->bytes.append(data, room);
        body->capped = true;
        // libcurl takes any count other than the one it offered as a write error, and length is
        // above 0 here. post() recognises that error by the capped flag.
        return 0;
    }
    body->bytes.append(data, length);
    return length;
}

// Owns all it needs, so it can be moved to the blocking pool and run there after the coroutine has
// suspended. Failures of the request are outcomes, not errors of the Result.
struct HttpPost {
    std::string written;  // the url as the entry writes it, for every sentence
    std::string address;  // expanded
    std::vector<std::pair<std::string, std::string>> headers;
    int limit_s = 30;

    core::Result<core::ProbeOutcome> operator()() const { return post(); }

    core::ProbeOutcome post() const {
        // Headers are checked after their variables were expanded and before a connection is made,
        // so one bad header stops the whole request.
        for (const auto& [name, value] : headers)
            if (auto fault = core::http_header_fault(name, value))
                return core::probe_failed(core::probe_unreachable_text(written, *fault));
        curl_ready();
        const std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
        if (!parsed)
            return core::probe_failed(core::probe_client_failed_text("the URL parser could not be made"));
        // Parsing first gives a malformed address its own reason without any network use. The
        // parsed handle is declared before the easy handle that refers to it, and is therefore
        // freed after it.
        if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), 0); code != CURLUE_OK)
            return core::probe_failed(core::probe_unreachable_text(written, curl_url_strerror(code)));

        const std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
        if (!easy)
            return core::probe_failed(core::probe_client_failed_text("the HTTP client could not be made"));
        curl_slist* list = nullptr;
        const auto add = [&list](const std::string& line) {
            // On failure curl_slist_append returns null and leaves the list as it was; assigning
            // that null would lose the lines already added. The line is copied by libcurl, so a
            // temporary string is enough.
            if (curl_slist* grown = curl_slist_append(list, line.c_str()))
                list = grown;
        };
        add("content-type: application/json");
        add("accept: application/json, text/event-stream");
        // "Name;" is libcurl's way of sending a header with an empty value.
        for (const auto& [name, value] : headers)
            add(value.empty() ? name + ";" : name + ": " + value);
        // Ownership is taken once the list is complete, because the head is null until the first
        // append. libcurl does not copy the list, so it has to live until the transfer is over.
        const std::unique_ptr<curl_slist, HeadersFree> header_list(list);

        const std::string request = core::mcp_initialize_request().dump();
        // Zeroed so that an empty buffer afterwards means libcurl left no detail, and the general
        // text for the code is used.
        char error_text[CURL_ERROR_SIZE] = {};
        Body body;
        CURL* handle = easy.get();
        curl_easy_setopt(handle, CURLOPT_CURLU, parsed.get());
        // Seconds become milliseconds: 30 gives 30000.
        curl_post_once(handle, header_list.get(), request, static_cast<long>(limit_s) * 1000L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, body_take);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
        const CURLcode code = curl_easy_perform(handle);
        if (code == CURLE_OPERATION_TIMEDOUT)
            return core::probe_timed_out(core::probe_http_timeout_text(written, limit_s));
        // A write error with capped set is our own stop, so the part received is still judged by
        // its status and content below.
        if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && body.capped)) {
            // The sentence names the url as written; the client's own text must not add the
            // expanded one, which may carry a stored key.
            std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
            if (reason.find(address) != std::string::npos)
                reason = curl_easy_strerror(code);
            return core::probe_failed(core::probe_unreachable_text(written, reason));
        }

        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        // The pointer belongs to the handle and stays null when the answer has no content type;
        // the text is then read as UTF-8.
        const char* content_type = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type);
        const auto charset = content_type ? core::content_type_charset(content_type) : std::nullopt;
        const std::string text = platform::text_to_utf8(body.bytes, charset.value_or("utf-8"));

        // 200 to 299 go on to be parsed; 199 or 300 fail with an excerpt of the body.
        if (status < 200 || status > 299)
            return core::probe_failed(core::probe_status_text(written, status), core::probe_excerpt(text));
        // The request accepts plain JSON and an event stream, so the JSON is first taken out of
        // whichever came.
        const std::string payload = core::mcp_http_payload(text);
        // With exceptions off, text that is not JSON comes back as a discarded value instead of
        // throwing.
        core::Json answer = core::Json::parse(payload, nullptr, false);
        if (answer.is_discarded())
            return core::probe_failed(core::probe_not_mcp_text(), core::probe_excerpt(text));
        // A server can refuse the opening request inside a successful HTTP answer, so the status
        // alone does not settle it.
        if (answer.is_object())
            if (const auto error = answer.find("error"); error != answer.end())
                return core::probe_failed(core::probe_refused_text(*error));
        core::ProbeOutcome outcome;
        outcome.state = "ok";
        core::probe_server_info_take(outcome, answer);
        return outcome;
    }
};

}  // namespace

boost::asio::awaitable<core::ProbeOutcome> mcp_probe_http(core::Json entry, core::McpKeyMap keys, int limit_s,
                                                          ProbeClock::time_point start, BlockingRun blocking) {
    const auto url = entry.is_object() ? entry.find("url") : entry.end();
    // The object test comes first: the later tests use url, which is a real member only if the
    // entry is an object that has one.
    if (!entry.is_object() || url == entry.end() || !url->is_string() || url->get_ref<const std::string&>().empty()) {
        core::ProbeOutcome outcome = core::probe_failed(core::probe_no_url_text());
        outcome.elapsed_ms = probe_elapsed_ms(start);
        co_return outcome;
    }
    HttpPost post;
    post.written = url->get<std::string>();
    // Only address gets the stored values. A url ending in ${TOKEN} is still shown with ${TOKEN}
    // in every sentence.
    post.address = core::mcp_vars_expand(post.written, keys, nullptr);
    post.limit_s = limit_s;
    // Headers are optional, and one whose value is not a string, such as the number 5, is left out
    // of the request.
    if (const auto headers = entry.find("headers"); headers != entry.end() && headers->is_object())
        for (const auto& [name, value] : headers->items())
            if (value.is_string())
                post.headers.emplace_back(name, core::mcp_vars_expand(value.get_ref<const std::string&>(), keys, nullptr));
    auto posting = blocking_await<core::ProbeOutcome>(std::move(blocking), std::move(post));
    auto posted = co_await std::move(posting);
    // An error here means the pool could not finish the work, which is told as a failure of the
    // client and not of the server.
    core::ProbeOutcome outcome = posted ? std::move(posted.value()) : core::probe_failed(core::probe_client_failed_text(posted.error()));
    // Set once for every outcome of post(), which leaves the time alone; it includes any wait for
    // the pool.
    outcome.elapsed_ms = probe_elapsed_ms(start);
    co_return outcome;
}

}  // namespace corvanta::host
