// RequestAsync on libcurl's multi interface, with Studio's error texts for failed requests.
#include "http.hpp"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace corvanta::studio_harness {
namespace {

// Runs HTTP requests side by side on one curl multi handle. start() builds a heap-allocated
// Transfer that owns what curl points into and adds its easy handle to the multi handle; perform()
// moves the transfers forward, while curl's callbacks fill in headers and body. When curl reports
// one done, its results move into an HttpOutcome carrying the caller's ticket and the Transfer is
// destroyed. Requests that failed inside start() wait in m_failed_starts and leave through the
// same perform().
constexpr long k_timeout_seconds = 60;

// Line endings are stripped only at the back, because curl hands over header lines with their CR
// LF: " text/html\r\n" becomes "text/html". The result is a view into the argument, so callers
// copy it before that buffer goes.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

// curl keeps raw pointers to this object and to the strings in its request, so its address must
// not change while the easy handle is in use; the map therefore holds it through a unique_ptr.
struct HttpClient::Transfer {
    std::uint64_t ticket = 0;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    HttpRequest request;
    long status = 0;
    std::string message;
    HttpHeaders headers;
    std::string body;

    // The easy handle must be off the multi handle by now: perform() and ~HttpClient() remove it
    // first, and a failed start() never got it on.
    ~Transfer() {
        curl_slist_free_all(header_list);
        curl_easy_cleanup(easy);
    }

    // curl passes 1 as the first size and the byte count as the second. Returning anything but
    // that count would make curl abort the transfer.
    static size_t on_body(char* data, size_t, size_t size, void* self) {
        static_cast<Transfer*>(self)->body.append(data, size);
        return size;
    }

    static size_t on_header(char* data, size_t, size_t size, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::string_view line(data, size);
        if (line.starts_with("HTTP/")) {
            // A new response begins (after a 100 Continue, say): only the last one counts.
            transfer.headers.clear();
            transfer.message.clear();
            // "HTTP/1.1 404 Not Found" has its spaces at 8 and 12, so the message is "Not Found".
            // A status line without a second space, such as "HTTP/2 200", leaves it empty.
            const auto code_at = line.find(' ');
            const auto reason_at = code_at == std::string_view::npos ? code_at : line.find(' ', code_at + 1);
            if (reason_at != std::string_view::npos)
                transfer.message = trimmed(line.substr(reason_at + 1));
            return size;
        }
        // The blank line that ends the headers has no colon and is skipped here.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return size;
        const std::string name(trimmed(line.substr(0, colon)));
        const std::string value(trimmed(line.substr(colon + 1)));
        // Repeated headers fold into one entry: "Vary: a" then "Vary: b" gives "a, b". Names are
        // compared exactly, so spellings that differ in case stay apart.
        for (auto& [known, known_value] : transfer.headers)
            if (known == name) {
                known_value += ", " + value;
                return size;
            }
        transfer.headers.emplace_back(name, value);
        return size;
    }
};

HttpClient::HttpClient() : m_multi(curl_multi_init()) {
    if (!m_multi) {
        std::fputs("studio-harness: curl_multi_init failed\n", stderr);
        std::abort();
    }
}

HttpClient::~HttpClient() {
    // Handles leave the multi handle before clear() cleans them up, and the multi handle goes
    // last, as libcurl requires.
    for (auto& [easy, transfer] : m_transfers)
        curl_multi_remove_handle(m_multi, easy);
    m_transfers.clear();
    curl_multi_cleanup(m_multi);
}

void HttpClient::start(std::uint64_t ticket, HttpRequest request) {
    auto transfer = std::make_unique<Transfer>();
    transfer->ticket = ticket;
    // The request moves in before any option is set, because curl does not copy the body it is
    // pointed at below.
    transfer->request = std::move(request);
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
        m_failed_starts.push_back({ticket, "HttpError: could not create a request"});
        return;
    }
    CURL* easy = transfer->easy;
    const HttpRequest& wanted = transfer->request;
    curl_easy_setopt(easy, CURLOPT_URL, wanted.url.c_str());
    // "*" turns proxies off for every host, including those named in environment variables.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, k_timeout_seconds);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());

    // Studio sends a body at once; curl would otherwise wait for a 100 Continue on larger ones.
    transfer->header_list = curl_slist_append(transfer->header_list, "Expect:");
    // Nor does a body get curl's form type unless the caller asks for one.
    bool typed = false;
    for (const auto& [name, value] : wanted.headers)
        typed = typed || strcasecmp(name.c_str(), "Content-Type") == 0;
    // A header name with a colon and no value tells curl to leave out the header it would add
    // itself.
    if (!typed)
        transfer->header_list = curl_slist_append(transfer->header_list, "Content-Type:");
    for (const auto& [name, value] : wanted.headers) {
        // "Name;" is curl's way to send a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        transfer->header_list = curl_slist_append(transfer->header_list, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->header_list);

    if (wanted.body || (wanted.method != "GET" && wanted.method != "HEAD")) {
        // Without a body, a POST still says Content-Length: 0, as Studio's does.
        const std::string_view body = wanted.body ? std::string_view(*wanted.body) : std::string_view("");
        // The explicit size lets a body contain zero bytes; without it curl would measure the body
        // with strlen.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }
    // NOBODY keeps curl from waiting for a body that a HEAD response never has. For a GET with a
    // body, POSTFIELDS has switched curl to POST, so CUSTOMREQUEST puts the verb back.
    if (wanted.method == "HEAD")
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else if (wanted.method != "GET" || wanted.body)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, wanted.method.c_str());

    if (const CURLMcode added = curl_multi_add_handle(m_multi, easy); added != CURLM_OK) {
        m_failed_starts.push_back({ticket, std::string("HttpError: ") + curl_multi_strerror(added)});
        return;
    }
    m_transfers.emplace(easy, std::move(transfer));
}

void HttpClient::wait(std::vector<curl_waitfd>& extra, int timeout_ms) {
    // A failed start has no socket to wake the poll, so the wait is cut to zero and the next
    // perform() reports it at once.
    if (!m_failed_starts.empty())
        timeout_ms = 0;
    int ready = 0;
    curl_multi_poll(m_multi, extra.data(), unsigned(extra.size()), timeout_ms, &ready);
}

std::vector<HttpOutcome> HttpClient::perform() {
    std::vector<HttpOutcome> ended = std::move(m_failed_starts);
    m_failed_starts.clear();
    int running = 0;
    curl_multi_perform(m_multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        // The result is copied out now, since the message does not survive
        // curl_multi_remove_handle().
        const CURLcode code = message->data.result;
        auto found = m_transfers.find(easy);
        if (found == m_transfers.end())
            continue;
        Transfer& transfer = *found->second;
        HttpOutcome outcome{transfer.ticket};
        // Only transport failures set an error. A 404 is still CURLE_OK here and comes back with
        // its status, headers and body.
        if (code == CURLE_OK) {
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.status);
            outcome.message = std::move(transfer.message);
            outcome.headers = std::move(transfer.headers);
            outcome.body = std::move(transfer.body);
        } else if (code == CURLE_COULDNT_CONNECT) {
            outcome.error = "HttpError: ConnectFail";
        } else {
            outcome.error = std::string("HttpError: ") + curl_easy_strerror(code);
        }
        curl_multi_remove_handle(m_multi, easy);
        m_transfers.erase(found);
        ended.push_back(std::move(outcome));
    }
    return ended;
}

}  // namespace corvanta::studio_harness
