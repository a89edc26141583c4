// Problem reports: the checks on what the user wrote, the ticket sent, the sentence for each way
// the support service can fail, and how the operating system is named.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr std::string_view support_tickets_path = "/v1/support/tickets";
inline constexpr std::string_view support_platform = "linux";
inline constexpr std::size_t support_subject_chars = 200;
inline constexpr std::size_t support_body_chars = 8000;
inline constexpr std::size_t support_reports_kept = 20;

inline constexpr std::string_view support_refusal_body =
    "Describe what happened in a sentence or two so there is something to go on.";
inline constexpr std::string_view support_refusal_email = "Add an email address so there is somewhere to send the answer.";
inline constexpr std::string_view support_not_lost =
    "Could not send the report. It has not been lost — try again in a moment.";

// The members of a report that shape the ticket, read leniently: a member of another type reads
// as missing.
struct SupportReport {
    std::string kind;
    std::string subject;
    std::string body;
    std::string email;
    bool include_logs = false;
};

// Nothing when `report` is not an object; unknown members are ignored.
std::optional<SupportReport> support_report_read(const Json& report);

// The ticket, members in the order the service expects; `logs` is called only for a report that
// passes and wants them. A refusal is the user's sentence.
Result<Json> support_ticket_build(const SupportReport& report, std::string_view os, std::string_view version,
                                  const std::function<std::string()>& logs);

// What went wrong on the way to the service.
enum class SupportSendFailure { NotConfigured, Unreachable, TimedOut };

// The answer object for a failed send: {"ok": false, "message"}.
Json support_failure_answer(SupportSendFailure failure);

// The answer object for an answer the service (or something in between) gave.
Json support_reply_answer(long status, std::string_view body);

// "linux " and the PRETTY_NAME of os-release's text; "linux Linux" without one.
std::string os_description(const std::optional<std::string>& os_release);

}  // namespace corvanta::core
