// The updater's and the support form's requests over libcurl: blocking, for the blocking pool.
// https only; plain http to a loopback address only where a test's own server is allowed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "host/base/http_client.hpp"

namespace corvanta::host {

struct FetchRules {
    bool loopback_http = false;
    long redirects = 0;  // followed, at most this many
    std::optional<std::chrono::milliseconds> timeout;
    std::string user_agent;  // empty: the header is not sent
    std::string ca_file;
};

struct Fetched {
    enum class Outcome { Answered, Refused, Unreachable, TimedOut, Interrupted, TooLarge, WriteFailed };
    Outcome outcome = Outcome::Unreachable;
    long status = 0;
    std::string body;      // for text answers
    std::string reason;    // WriteFailed: the system's reason
    std::string sha256;    // for a download: the digest of what arrived, lower-case hexadecimal
    bool timed_out = false;  // the time-out ended it, before or after an answer began
};

// A GET whose body is kept in memory, at most `limit` bytes.
Fetched fetch_text(const std::string& url, const FetchRules& rules, std::size_t limit);

// A POST of JSON text whose answer is kept in memory, at most `limit` bytes.
Fetched post_json(const std::string& url, const std::string& json, const FetchRules& rules, std::size_t limit);

// A GET streamed into `file` (created, never there before) while hashed; at most `limit` bytes.
// The file is flushed to disk before this returns; removing it is the caller's.
Fetched fetch_to_file(const std::string& url, const FetchRules& rules, const std::filesystem::path& file,
                      std::uint64_t limit);

}  // namespace corvanta::host
