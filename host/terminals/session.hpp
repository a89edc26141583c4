// Terminal sessions: a shell on a pseudo-terminal in a job, its scrollback, the window that shows
// it, its size and its end; a reader thread (which also writes the queued input) and a waiter
// thread per session.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "platform/process/job.hpp"
#include "platform/process/pty.hpp"

namespace corvanta::host {

inline constexpr std::size_t scrollback_limit = 262144;

// Where a session's output and end go; called from the session's threads, never under a lock.
class TermSink {
public:
    virtual ~TermSink() = default;
    // `units`: what the session counts `data` as until its view acknowledges it (UTF-16 units).
    virtual void on_data(const std::string& id, const std::optional<std::string>& owner, const std::string& data,
                         std::uint64_t units) = 0;
    virtual void on_exit(const std::string& id, std::optional<std::int32_t> code) = 0;
};

// Output sent to the owner's view and not yet acknowledged as drawn, counted in the characters a
// page counts (UTF-16 code units). Above `high` the session's output is left unread until the
// view is back at `low`; a view that acknowledges nothing for a whole `patience` is not waited for
// again until it acknowledges.
struct TermFlowMarks {
    std::uint64_t high = 1024 * 1024;
    std::uint64_t low = 256 * 1024;
    std::chrono::milliseconds patience{5000};
};

struct TermFlow {
    std::uint64_t unacked = 0;
    std::uint64_t acks = 0;
    std::uint64_t acks_at_hold = 0;
    bool held = false;
    bool heeded = true;
};

struct TermSpawn {
    std::string cwd;
    std::string shell;
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> owner;
    std::optional<std::string> tile_var;
    // Variables whose values depend on the session id, which is only known inside pty_spawn.
    std::function<std::vector<std::pair<std::string, std::string>>(const std::string& id)> id_env;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
    TermFlowMarks flow;
};

struct TermState {
    std::deque<std::string> scrollback;
    std::optional<std::string> owner;
    std::optional<std::int32_t> exit_code;
    std::uint64_t total_bytes = 0;
    std::uint64_t last_output_ms = 0;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    bool exited = false;
};

struct TermSession {
    std::string id;
    std::string project_path;
    std::unique_ptr<platform::Job> job;
    std::unique_ptr<platform::Pty> pty;

    mutable std::mutex state_lock;
    TermState state;
    TermFlowMarks marks;
    std::mutex flow_lock;
    TermFlow flow;
    std::mutex master;
    std::mutex killer;
    // The host ended it: its end reads as exit code 1, whatever signal it took.
    std::atomic<bool> terminated{false};
};

struct TermRegistry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<TermSession>> sessions;
    std::atomic<std::uint64_t> next_id{0};
};

struct TermAttach {
    std::string backlog;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    bool exited = false;
    std::optional<std::int32_t> exit_code;
};

struct TermSpawned {
    std::string id;
    std::string cwd;  // the folder the shell was started in, after the fallbacks
};

core::Result<TermSpawned> pty_spawn(TermRegistry& registry, std::shared_ptr<TermSink> sink, const TermSpawn& spawn);

std::shared_ptr<TermSession> term_session_find(TermRegistry& registry, const std::string& id);
bool term_session_end(TermRegistry& registry, const std::string& id);
void term_session_terminate(TermSession& session);
// Empties the registry and ends every session taken out, all at once; returns when each has ended.
void term_sessions_end_all(TermRegistry& registry);
std::optional<std::string> term_session_owner(TermRegistry& registry, const std::string& id);
// Queues the text for the session and answers at once; Ctrl-C alone goes ahead of queued input.
// Fails, naming the tile, only when the text does not fit beside the input still waiting there.
core::Result<void> term_session_write(TermRegistry& registry, const std::string& id, const std::string& text);
// The same for each id in turn; every session that takes the text gets it, and the refusals of
// the others are answered together.
core::Result<void> term_sessions_write(TermRegistry& registry, const std::vector<std::string>& ids,
                                       const std::string& text);
void term_session_resize(TermSession& session, std::uint16_t cols, std::uint16_t rows);
TermAttach term_session_attach(TermSession& session, const std::string& owner);
std::vector<std::tuple<std::string, std::uint64_t, bool>> term_session_activity(TermRegistry& registry);

// The owner's view drew `count` characters of its output (or will never draw them).
void term_session_ack(TermSession& session, std::uint64_t count);
// Characters as a page counts them: UTF-16 code units of valid UTF-8.
std::uint64_t utf16_length(std::string_view text);

// Appends one chunk under the state lock, trims the scrollback, and answers the owner at that moment.
std::optional<std::string> pty_output_append(TermSession& session, std::string chunk);

// The child's environment: ours, without the variables that would confuse a nested agent, with
// colour on, the extra pairs, those made for the id, and the tile variable last.
std::vector<std::pair<std::string, std::string>> term_environment(
    std::vector<std::pair<std::string, std::string>> base, const TermSpawn& spawn, const std::string& id);

}  // namespace corvanta::host
