/*
 * Covers a problem report from the user's input to the sentence shown afterwards. A JSON report is
 * read into a SupportReport, which support_ticket_build either refuses or turns into the ticket.
 * Sending happens elsewhere: its outcome comes back either as a SupportSendFailure or as a status
 * and body, and both become an answer object with "ok" and, on refusal, a "message". The functions
 * share no state.
 */
#include "core/updates/support_ticket.hpp"

#include "core/base/utf8.hpp"
#include "core/log/line.hpp"

namespace corvanta::core {

namespace {

std::string member_text(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so "é" is two bytes but
// counts once.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

Json refusal(std::string_view message) { return Json{{"ok", false}, {"message", std::string(message)}}; }

std::string unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash escapes the next character only inside double quotes: "a\"b" loses the
            // backslash, while single-quoted text is kept as written. A backslash at the very end
            // has nothing to escape and stays.
            if (quote == '"' && value[i] == '\\' && i + 1 < value.size())
                ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

}  // namespace

std::optional<SupportReport> support_report_read(const Json& report) {
    if (!report.is_object())
        return std::nullopt;
    SupportReport read;
    read.kind = member_text(report, "kind");
    read.subject = member_text(report, "subject");
    read.body = member_text(report, "body");
    read.email = member_text(report, "email");
    const auto logs = report.find("includeLogs");
    // Only a JSON true asks for logs; the string "true" or the number 1 leaves them out.
    read.include_logs = logs != report.end() && logs->is_boolean() && logs->get<bool>();
    return read;
}

Result<Json> support_ticket_build(const SupportReport& report, std::string_view os, std::string_view version,
                                  const std::function<std::string()>& logs) {
    const std::string subject = text_clamp_chars(report.subject, support_subject_chars);
    const std::string body = text_clamp_chars(report.body, support_body_chars);
    // Measured after clamping and in characters, not bytes. When both body and email fall short,
    // the user hears about the body.
    if (char_count(body) < 10)
        return fail(std::string(support_refusal_body));
    const std::string& kind = report.kind;
    // An unlisted kind does not refuse the report; it is sent as "other".
    const bool known = kind == "bug" || kind == "other" || kind == "billing" || kind == "feedback";
    const std::string email = text_clamp_chars(report.email, std::string::npos);
    if (email.empty())
        return fail(std::string(support_refusal_email));
    Json ticket = Json::object();
    ticket["kind"] = known ? kind : std::string("other");
    ticket["subject"] = subject;
    ticket["body"] = body;
    ticket["os"] = std::string(os);
    ticket["email"] = email;
    if (report.include_logs)
        ticket["logs"] = logs();
    ticket["appVersion"] = std::string(version);
    ticket["platform"] = std::string(support_platform);
    return ticket;
}

Json support_failure_answer(SupportSendFailure failure) {
    switch (failure) {
    case SupportSendFailure::NotConfigured:
        return refusal("This copy of Corvanta has no support service configured, so the report cannot be sent from "
                       "here.");
    case SupportSendFailure::Unreachable:
        return refusal("Could not reach the support service. Check the connection and try again.");
    case SupportSendFailure::TimedOut:
        return refusal("The support service did not answer in time. Try again in a moment.");
    }
    // Reached only by a value outside the enumerators.
    return refusal(support_not_lost);
}

Json support_reply_answer(long status, std::string_view body) {
    // With exceptions turned off, a body that is not JSON gives a discarded value, which is not an
    // object and so falls into the branches below.
    const Json reply = Json::parse(body, nullptr, false);
    if (status >= 200 && status <= 299) {
        // Success needs a string "reference" as well as the status, so a 200 carrying a web page
        // is not taken for a filed report.
        if (reply.is_object()) {
            const auto reference = reply.find("reference");
            if (reference != reply.end() && reference->is_string())
                return Json{{"ok", true}, {"reference", reference->get<std::string>()}};
        }
        return refusal(support_not_lost);
    }
    // Tested before the body is looked at, so a 5xx gets this sentence whatever came with it.
    if (status >= 500)
        return refusal("The support service is having a problem right now. Try again later.");
    const std::string error = reply.is_object() ? member_text(reply, "error") : std::string();
    // An answer without an "error" string is not treated as the service's own, so even a 429 ends
    // here if its body lacks one. Past this point the reply is known to be an object.
    if (error.empty())
        return refusal("Something other than the support service answered. Check the connection and try again.");
    if (status == 429 || error == "rate_limited")
        return refusal("Too many reports in a short time. Try again in a minute.");
    if (status == 401 || status == 407 || status == 408 || status == 413)
        return refusal("Something between this machine and the support service refused the report.");
    // For the remaining errors the user sees the service's own message, unless it is empty.
    const auto message = reply.find("message");
    if (message != reply.end() && message->is_string())
        return refusal(message->get<std::string>().empty() ? std::string(support_not_lost) : message->get<std::string>());
    return refusal("The support service did not take the report.");
}

std::string os_description(const std::optional<std::string>& os_release) {
    std::string name;
    if (os_release) {
        std::string_view text = *os_release;
        while (!text.empty()) {
            const std::size_t feed = text.find('\n');
            std::string_view line = text.substr(0, feed);
            text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
            if (line.starts_with("PRETTY_NAME=")) {
                // 12 is the length of "PRETTY_NAME=". The loop runs on after a match, so the last
                // such line wins.
                name = text_clamp_chars(unquoted(text_clamp_chars(line.substr(12), std::string::npos)), 200);
            }
        }
    }
    if (name.empty() || !utf8_valid(name))
        name = "Linux";
    return "linux " + name;
}

}  // namespace corvanta::core
