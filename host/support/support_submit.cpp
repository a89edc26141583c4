// Neither a report's text nor the service's address reaches the log: only what failed.
#include "host/support/support_submit.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/base/product.hpp"
#include "host/log/log.hpp"
#include "host/log/ring.hpp"
#include "host/updates/fetch.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folder_list.hpp"

namespace corvanta::host {

namespace {

using core::Json;
namespace fs = std::filesystem;

// Turns a report into a ticket, keeps a copy on disk and posts it to the support service.
// support_submit runs the three in that order, so the copy is there before the network is tried
// and a failed send can point to it. The copy is a help, not a condition: when it cannot be kept,
// that is logged and the ticket still goes out. Disk and network work runs on the blocking pool,
// and old copies are pruned after a new one is written.
constexpr const char* k_target = "corvanta_host::support";
constexpr std::size_t k_reply_limit = 64 * 1024;

// The prefix is 7 characters and the ending 5, so a name of 12 has no digits and is refused. In
// report-1700000000000.json, 25 characters long, the 13 from position 7 are checked.
bool report_name(const std::string& name) {
    if (!name.starts_with("report-") || !name.ends_with(".json") || name.size() <= 12)
        return false;
    const std::string digits = name.substr(7, name.size() - 12);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void reports_prune(const fs::path& folder) {
    auto listed = platform::folder_list(folder);
    if (!listed)
        return;
    std::vector<std::pair<std::uint64_t, std::string>> reports;
    // Files with other names in the folder are neither counted nor removed.
    for (const auto& entry : *listed)
        if (entry.kind == platform::EntryKind::File && report_name(entry.name))
            reports.emplace_back(std::stoull(entry.name.substr(7, entry.name.size() - 12)), entry.name);
    if (reports.size() <= core::support_reports_kept)
        return;
    // The pairs sort by number first, so the oldest leads and 999 goes before 1000, which sorting
    // by name would reverse.
    std::sort(reports.begin(), reports.end());
    // With 5 reports and a limit of 3 this removes indexes 0 and 1. A removal that fails is
    // ignored, and the file is met again at the next prune.
    for (std::size_t i = 0; i + core::support_reports_kept < reports.size(); ++i)
        (void)platform::name_remove(folder / reports[i].second);
}

}  // namespace

std::string os_description() {
    auto text = platform::read_file("/etc/os-release");
    if (!text)
        text = platform::read_file("/usr/lib/os-release");
    return core::os_description(text);
}

core::Result<fs::path> support_report_keep(const fs::path& folder, const Json& ticket) {
    if (auto made = platform::create_private_dirs(folder); !made)
        return core::fail(made.error());
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Two reports within one millisecond keep both.
    for (int attempt = 0; attempt < 1000; ++attempt, ++milliseconds) {
        const fs::path path = folder / ("report-" + std::to_string(milliseconds) + ".json");
        // Invalid UTF-8 in the ticket is replaced instead of making dump throw.
        auto written = platform::write_atomic_new(path, ticket.dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                                                  0600);
        if (!written)
            return core::fail(written.error());
        // False means the name was taken: the next round tries one millisecond later.
        if (*written) {
            reports_prune(folder);
            return path;
        }
    }
    return core::fail("every report name of this moment is taken");
}

boost::asio::awaitable<Json> support_submit(std::shared_ptr<SupportService> service, BlockingRun blocking,
                                            core::SupportReport report, fs::path support_folder) {
    auto building = blocking_await<Json>(blocking, [report = std::move(report)]() -> core::Result<Json> {
        return core::support_ticket_build(report, os_description(), core::product_version,
                                          [] { return support_log_text(); });
    });
    auto ticket = co_await std::move(building);
    if (!ticket)
        co_return Json{{"ok", false}, {"message", ticket.error()}};

    auto keeping = blocking_await<fs::path>(blocking, [support_folder, ticket = *ticket] {
        return support_report_keep(support_folder, ticket);
    });
    auto kept = co_await std::move(keeping);
    if (!kept)
        log_warn(k_target, "the report could not be kept on this machine: {}", kept.error());
    // A report that did not go says where its copy is, so that the user can still hand it on.
    auto unsent = [&kept](Json answer) {
        // The path is added only when a copy exists and the answer is not ok; a missing ok counts
        // as a failure.
        if (kept && answer.value("ok", false) != true)
            answer["kept"] = kept->string();
        return answer;
    };

    // Comes after the keeping, so a copy can be there even when no service is configured.
    if (service->base_address.empty())
        co_return unsent(core::support_failure_answer(core::SupportSendFailure::NotConfigured));
    FetchRules rules;
    rules.loopback_http = service->loopback_http;
    if (service->client.timeout)
        rules.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(*service->client.timeout);
    rules.user_agent = service->client.user_agent;
    rules.ca_file = service->client.ca_file;
    const std::string address = service->base_address + std::string(core::support_tickets_path);
    auto sending = blocking_await<Fetched>(blocking, [address, rules, body = ticket->dump(-1, ' ', false,
                                                                                          Json::error_handler_t::replace)] {
        return post_json(address, body, rules, k_reply_limit);
    });
    auto sent = co_await std::move(sending);
    if (!sent || sent->outcome == Fetched::Outcome::Unreachable || sent->outcome == Fetched::Outcome::Refused) {
        log_warn(k_target, "the support service could not be reached");
        co_return unsent(core::support_failure_answer(core::SupportSendFailure::Unreachable));
    }
    // Tested before the general case below, so an answer cut short by the time limit is reported
    // as late, not as broken off.
    if (sent->timed_out) {
        log_warn(k_target, "the support service did not answer in time");
        co_return unsent(core::support_failure_answer(core::SupportSendFailure::TimedOut));
    }
    if (sent->outcome != Fetched::Outcome::Answered) {
        log_warn(k_target, "the support service's answer broke off (status {})", sent->status);
        // A success status is passed on with an empty body, and anything else becomes 502: a
        // broken 200 stays 200, a broken 404 turns into 502.
        co_return unsent(core::support_reply_answer(sent->status >= 200 && sent->status <= 299 ? sent->status : 502, ""));
    }
    if (sent->status < 200 || sent->status > 299)
        log_warn(k_target, "the support service answered status {}", sent->status);
    co_return unsent(core::support_reply_answer(sent->status, sent->body));
}

}  // namespace corvanta::host
