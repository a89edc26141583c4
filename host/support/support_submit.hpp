// Sending a problem report: kept on disk first, then posted to the support service.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/base/json.hpp"
#include "core/updates/support_ticket.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/base/services.hpp"

namespace corvanta::host {

// "linux " and this system's PRETTY_NAME from os-release.
std::string os_description();

// Writes the ticket to `support_folder` as "report-<unix ms>.json" (0600, the newest 20 kept), then
// posts it. The answer is {"ok": true, "reference"} or {"ok": false, "message"}, the latter with
// "kept" (the copy's path) when the copy was written; a refused report is neither written nor sent.
boost::asio::awaitable<core::Json> support_submit(std::shared_ptr<SupportService> service, BlockingRun blocking,
                                                  core::SupportReport report, std::filesystem::path support_folder);

// The copy kept before sending; the path written, or the reason.
core::Result<std::filesystem::path> support_report_keep(const std::filesystem::path& folder, const core::Json& ticket);

}  // namespace corvanta::host
