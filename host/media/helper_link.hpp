// The dashboard's side of the media helper: the program started on first use and kept, one JSON
// line per request, answers matched to requests by id, the last state it reported, and every way
// the link can fail turned into a short sentence.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/posix/stream_descriptor.hpp>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/pending_replies.hpp"
#include "host/base/permit_queue.hpp"
#include "platform/process/job.hpp"
#include "platform/process/piped.hpp"

namespace corvanta::host {

inline constexpr std::chrono::milliseconds media_answer_limit{6000};
inline constexpr std::chrono::seconds media_restart_pause{60};

struct MediaHelperProcess {
    // The job is declared before the child so that the child goes first: the job then reaps what
    // nobody waits for any more.
    std::unique_ptr<platform::Job> job;
    std::unique_ptr<platform::PipedChild> child;
    std::unique_ptr<boost::asio::posix::stream_descriptor> input;  // none: not running
    std::optional<std::chrono::steady_clock::time_point> stopped_at;
};

struct MediaHelper {
    using Clock = std::chrono::steady_clock;

    std::filesystem::path program;
    std::uint32_t own_pid = 0;

    PermitQueue process_lock{1};  // asynchronous: held across the start and each write
    MediaHelperProcess process;   // under process_lock

    std::mutex pending_lock;
    std::map<std::uint64_t, std::shared_ptr<AnswerSlot>> pending;
    std::atomic<std::uint64_t> next_id{0};  // never reset, also not when the helper restarts

    std::mutex state_lock;
    core::Json last_state;  // null until the helper reports

    // What the pause after a stop is measured on; tests move it on instead of waiting a minute.
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
};

// The helper below `resources` and the pid whose players it leaves out.
void media_helper_describe(MediaHelper& helper, const std::filesystem::path& resources, std::uint32_t own_pid);

// What the media capabilities answer: "state" from the last state line, any other name the
// helper's answer or a failure object. Never fails.
boost::asio::awaitable<core::Json> media_service(std::shared_ptr<MediaHelper> helper, std::string name,
                                                 core::Json value);

// Ok when the helper runs or has just been started, else the sentence why not.
boost::asio::awaitable<core::Result<void>> media_helper_start(std::shared_ptr<MediaHelper> helper);

// At exit, once: the quit line, then the helper is ended and awaited.
boost::asio::awaitable<void> media_helper_quit(std::shared_ptr<MediaHelper> helper);

}  // namespace corvanta::host
