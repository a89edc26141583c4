// The one reader that inspecting and adding a plugin call with the user's source text: a folder or
// zip on this machine, or a public GitHub repository downloaded as a zip archive with no
// credential of any kind.
#pragma once

#include <string>

#include "core/base/result.hpp"
#include "core/plugins/plugin_files.hpp"
#include "core/plugins/plugin_source.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/base/http_client.hpp"

namespace corvanta::host {

// The site's API address; tests put their own server in CORVANTA_REPOSITORY_API, which is taken
// only when it is https or plain http to a loopback host.
std::string repository_api_base();

// True when the text, as given, names anything on disk (links followed).
bool source_exists(std::string_view text);

// Blocking: the archive asked for at `api_base`, read into memory up to 32 MiB and read as a
// plugin. Redirects go only to https, or, for a loopback API base, back to that same origin.
core::Result<core::LoadedPlugin> repository_download(const core::RepositorySource& source, const HttpClient& client,
                                                     const std::string& api_base);

// Parses the text, then reads the folder or zip, or downloads the repository, on the blocking pool.
boost::asio::awaitable<core::Result<core::LoadedPlugin>> github_download(std::string source, HttpClient client,
                                                                         BlockingRun blocking);

}  // namespace corvanta::host
