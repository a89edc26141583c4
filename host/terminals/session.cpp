// Terminal sessions on the pseudo-terminal and job layers.
#include "host/terminals/session.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "core/terminals/agent_env.hpp"
#include "core/terminals/utf8_stream.hpp"
#include "host/log/log.hpp"
#include "platform/base/self.hpp"
#include "platform/base/thread.hpp"
#include "platform/files/folder_list.hpp"
#include "platform/files/folders.hpp"
#include "platform/process/shells.hpp"

namespace corvanta::host {

namespace {

// Runs shells on pseudo-terminals and carries their output to a sink. pty_spawn starts the child,
// registers its session and starts two detached threads: one reads, decodes, stores and forwards
// output, the other waits for the end and reports it. Output sent to an owner counts as
// unacknowledged; too much of it holds reading until term_session_ack or a new attach clears the
// hold, or the patience runs out. In each session state_lock guards scrollback, owner, size and
// end, flow_lock the counting, master resizing and killer termination; the registry lock guards
// the map of sessions.
constexpr const char* k_target = "corvanta_host::pty";
constexpr std::size_t k_read_block = 65536;
constexpr char k_interrupt = '\x03';

std::uint64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Only PowerShell gets an argument, chosen by the file name alone: "/opt/Pwsh.exe" becomes
// "pwsh.exe", loses its last four characters and matches "pwsh". A bare ".exe" is not shortened to
// nothing.
std::vector<std::string> shell_arguments(const std::string& shell) {
    std::string name = core::ascii_lowered(
        shell.substr(shell.find_last_of('/') == std::string::npos ? 0 : shell.find_last_of('/') + 1));
    if (name.size() > 4 && name.ends_with(".exe"))
        name.resize(name.size() - 4);
    if (name == "powershell" || name == "pwsh")
        return {"-NoLogo"};
    return {};
}

// Counted before the sink sends it, so an acknowledgement can never arrive ahead of its count.
void flow_sent(TermSession& session, std::uint64_t count) {
    std::lock_guard guard(session.flow_lock);
    TermFlow& flow = session.flow;
    flow.unacked += count;
    // The hold starts strictly above `high` and only for a view that is still waited for. The
    // acknowledgement count is noted so flow_after_read can tell later whether one arrived during
    // the hold.
    if (flow.heeded && !flow.held && flow.unacked > session.marks.high && session.pty) {
        flow.held = true;
        flow.acks_at_hold = flow.acks;
        session.pty->hold(session.marks.patience);
    }
}

// A read that returns while the session counts itself held means the hold ran out: with no
// acknowledgement during all of it, the view is not drawing (closed, reloading, or deaf to the
// protocol), and waiting for it again would only stall the program.
void flow_after_read(TermSession& session) {
    std::lock_guard guard(session.flow_lock);
    TermFlow& flow = session.flow;
    if (!flow.held)
        return;
    flow.held = false;
    // An acknowledgement came, just not enough of them to reach `low`: with acks 7 at the hold and
    // 8 now, the view stays heeded and the next output above `high` holds again.
    if (flow.acks != flow.acks_at_hold)
        return;
    flow.heeded = false;
    flow.unacked = 0;
    log_debug(k_target, "{}: its view acknowledged nothing for {} ms; its output is read on", session.id,
              session.marks.patience.count());
}

void flow_reset(TermSession& session) {
    std::lock_guard guard(session.flow_lock);
    // `acks` is left alone, since only its change during a hold is compared. Releasing here lets
    // the reader go on at once instead of sitting out the old view's patience.
    session.flow.unacked = 0;
    session.flow.heeded = true;
    if (session.flow.held && session.pty) {
        session.flow.held = false;
        session.pty->release();
    }
}

void read_loop(std::shared_ptr<TermSession> session, std::shared_ptr<TermSink> sink) {
    platform::thread_name_set("pty-read-" + session->id);
    std::vector<char> buffer(k_read_block);
    std::string carry;
    for (;;) {
        auto got = session->pty->read(buffer);
        if (!got || *got == 0)
            break;
        // Must run before this block is counted: flow_after_read may set `unacked` to zero, and
        // the new units would be lost with it.
        flow_after_read(*session);
        std::string chunk = core::utf8_decode_block(carry, std::string_view(buffer.data(), *got));
        if (chunk.empty())
            continue;
        // A session no window shows is never held: its scrollback keeps the output for a later attach.
        auto owner = pty_output_append(*session, chunk);
        const std::uint64_t units = utf16_length(chunk);
        if (owner)
            flow_sent(*session, units);
        sink->on_data(session->id, owner, chunk, units);
    }
    std::string rest = core::utf8_decode_rest(carry);
    if (!rest.empty()) {
        auto owner = pty_output_append(*session, rest);
        const std::uint64_t units = utf16_length(rest);
        if (owner)
            flow_sent(*session, units);
        sink->on_data(session->id, owner, rest, units);
    }
}

void wait_loop(std::shared_ptr<TermSession> session, std::shared_ptr<TermSink> sink) {
    platform::thread_name_set("pty-wait-" + session->id);
    std::optional<int> code = session->pty->wait();
    // The wait's answer is replaced only when there is one; an unknown code stays empty even for a
    // session the host ended.
    if (code && session->terminated)
        code = 1;
    {
        // The end is recorded before on_exit, so an attach made in answer to it already sees
        // `exited`. The block drops the lock first because the sink is called without one.
        std::lock_guard guard(session->state_lock);
        session->state.exited = true;
        session->state.exit_code = code;
    }
    platform::job_orphans_reap();
    sink->on_exit(session->id, code);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> term_environment(
    std::vector<std::pair<std::string, std::string>> inherited, const TermSpawn& spawn, const std::string& id) {
    auto env = core::agent_env_inherited(std::move(inherited));
    core::env_set(env, "FORCE_COLOR", "1");
    core::env_set(env, "TERM", "xterm-256color");
    for (const auto& [name, value] : spawn.env)
        core::env_set(env, name, value);
    if (spawn.id_env)
        for (const auto& [name, value] : spawn.id_env(id))
            core::env_set(env, name, value);
    if (spawn.tile_var)
        core::env_set(env, *spawn.tile_var, id);
    return env;
}

core::Result<TermSpawned> pty_spawn(TermRegistry& registry, std::shared_ptr<TermSink> sink, const TermSpawn& spawn) {
    // fetch_add answers the value before the addition, so the first session is "t1". A number is
    // used up even when the spawn below fails, and ids do not repeat within a registry.
    std::string id = "t" + std::to_string(registry.next_id.fetch_add(1) + 1);
    std::string cwd = platform::folder_exists(spawn.cwd) ? spawn.cwd : platform::profile_dir();
    std::string program = platform::executable_find(spawn.shell).value_or(spawn.shell);

    platform::PtySpawn request;
    request.program = program;
    request.args = shell_arguments(spawn.shell);
    request.env = term_environment(platform::process_environment(), spawn, id);
    request.cwd = platform::folder_exists(cwd) ? cwd : "/";
    request.cols = std::max<std::uint16_t>(spawn.cols, 1);
    request.rows = std::max<std::uint16_t>(spawn.rows, 1);

    // A missing job does not stop the spawn; term_session_terminate then kills through the
    // pseudo-terminal instead.
    auto job = platform::Job::create();
    if (!job)
        log_warn(k_target, "{}: the shell could not be put in a job object", id);
    auto pty = platform::Pty::spawn(request, job.get());
    if (!pty)
        return core::fail(pty.error());

    auto session = std::make_shared<TermSession>();
    session->id = id;
    session->project_path = spawn.cwd;
    session->job = std::move(job);
    session->pty = std::move(*pty);
    session->state.owner = spawn.owner;
    session->marks = spawn.flow;
    session->state.cols = request.cols;
    session->state.rows = request.rows;
    {
        // Registered before the threads start, so a sink reached by the first output can already
        // find the id.
        std::lock_guard guard(registry.lock);
        registry.sessions[id] = session;
    }
    try {
        std::thread(read_loop, session, sink).detach();
        std::thread(wait_loop, session, sink).detach();
    } catch (const std::system_error& error) {
        log_error(k_target, "{}: the session's threads could not start: {}", id, error.what());
    }
    return TermSpawned{id, request.cwd};
}

std::uint64_t utf16_length(std::string_view text) {
    std::uint64_t units = 0;
    // The bytes 61, C3 A9, F0 9F 98 80 give 1, 1 and 2 units: 4 in all for 7 bytes.
    for (unsigned char byte : text) {
        // Every lead byte starts one unit; a four-byte sequence is a surrogate pair, one more.
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

void term_session_ack(TermSession& session, std::uint64_t count) {
    std::lock_guard guard(session.flow_lock);
    TermFlow& flow = session.flow;
    // Counted even when `count` is 0: any acknowledgement shows that the view is alive and makes
    // it heeded again.
    flow.acks++;
    flow.heeded = true;
    // Clamped at zero, because a view may acknowledge output counted before a reset: 500 against
    // 300 gives 0, not a wrapped number.
    flow.unacked = count >= flow.unacked ? 0 : flow.unacked - count;
    // With the default marks, 1,050,000 unacknowledged units hold the output; acknowledging
    // 700,000 leaves 350,000, still above 262,144, and 100,000 more leaves 250,000 and releases
    // it. The gap keeps the reader from stopping and starting at each acknowledgement.
    if (flow.held && flow.unacked <= session.marks.low && session.pty) {
        flow.held = false;
        session.pty->release();
    }
}

std::optional<std::string> pty_output_append(TermSession& session, std::string chunk) {
    std::lock_guard guard(session.state_lock);
    TermState& state = session.state;
    state.last_output_ms = now_ms();
    state.total_bytes += chunk.size();
    state.scrollback.push_back(std::move(chunk));
    // Whole chunks go, oldest first, and the newest stays even if it alone exceeds the limit. Five
    // chunks of 65,536 bytes make 327,680; dropping one brings the total to 262,144, which is
    // allowed.
    while (state.total_bytes > scrollback_limit && state.scrollback.size() > 1) {
        state.total_bytes -= state.scrollback.front().size();
        state.scrollback.pop_front();
    }
    // Read under the same lock as the append: a chunk is either in the backlog of an attach or
    // goes to the new owner, never both.
    return state.owner;
}

std::shared_ptr<TermSession> term_session_find(TermRegistry& registry, const std::string& id) {
    std::lock_guard guard(registry.lock);
    auto found = registry.sessions.find(id);
    return found == registry.sessions.end() ? nullptr : found->second;
}

void term_session_terminate(TermSession& session) {
    std::lock_guard guard(session.killer);
    // Set before the kill, so wait_loop finds it when the process ends.
    session.terminated = true;
    if (session.job)
        session.job->terminate();
    else
        session.pty->kill();
}

bool term_session_end(TermRegistry& registry, const std::string& id) {
    std::shared_ptr<TermSession> session;
    {
        std::lock_guard guard(registry.lock);
        auto found = registry.sessions.find(id);
        if (found == registry.sessions.end())
            return false;
        session = std::move(found->second);
        registry.sessions.erase(found);
    }
    // Outside the registry lock, as ending can take long and would block every other lookup.
    term_session_terminate(*session);
    return true;
}

void term_sessions_end_all(TermRegistry& registry) {
    std::map<std::string, std::shared_ptr<TermSession>> taken;
    {
        std::lock_guard guard(registry.lock);
        taken.swap(registry.sessions);
    }
    // A job whose processes will not stop (a parent in vfork, a read from a dead mount) holds its
    // ender for the whole stop budget: side by side, the caller waits for the slowest job, not for
    // the sum of them.
    std::vector<std::thread> enders;
    for (auto& [id, session] : taken) {
        try {
            enders.emplace_back([session] { term_session_terminate(*session); });
        } catch (const std::system_error&) {
            term_session_terminate(*session);
        }
    }
    for (std::thread& ender : enders)
        ender.join();
}

std::optional<std::string> term_session_owner(TermRegistry& registry, const std::string& id) {
    auto session = term_session_find(registry, id);
    if (!session)
        return std::nullopt;
    std::lock_guard guard(session->state_lock);
    return session->state.owner;
}

core::Result<void> term_session_write(TermRegistry& registry, const std::string& id, const std::string& text) {
    auto session = term_session_find(registry, id);
    // Input for a session already gone is dropped without an error, like Closed below.
    if (!session)
        return {};
    const bool interrupt = text.size() == 1 && text[0] == k_interrupt;
    switch (interrupt ? session->pty->interrupt() : session->pty->write(text)) {
    case platform::PtyInput::Queued:
        return {};
    case platform::PtyInput::Closed:
        log_debug(k_target, "{}: write failed: {}", id, "the terminal has ended");
        return {};
    case platform::PtyInput::Full:
        break;
    }
    std::string refusal = fmt::format(
        "Terminal {} is not reading its input; this input was not sent because more than {} MiB would be waiting.",
        id, platform::pty_input_limit / (1024 * 1024));
    log_debug(k_target, "{}: write failed: {}", id, refusal);
    return core::fail(std::move(refusal));
}

core::Result<void> term_sessions_write(TermRegistry& registry, const std::vector<std::string>& ids,
                                       const std::string& text) {
    std::string refusals;
    // One refusal does not stop the round: if t1 and t3 are full, t2 still gets the text and the
    // error holds both sentences, joined by a space.
    for (const auto& id : ids) {
        if (auto written = term_session_write(registry, id, text); !written)
            refusals += (refusals.empty() ? "" : " ") + written.error();
    }
    if (!refusals.empty())
        return core::fail(std::move(refusals));
    return {};
}

void term_session_resize(TermSession& session, std::uint16_t cols, std::uint16_t rows) {
    {
        std::lock_guard guard(session.state_lock);
        session.state.cols = cols;
        session.state.rows = rows;
    }
    std::lock_guard guard(session.master);
    if (auto resized = session.pty->resize(cols, rows); !resized)
        log_debug(k_target, "{}: resize failed: {}", session.id, resized.error());
}

TermAttach term_session_attach(TermSession& session, const std::string& owner) {
    TermAttach attached;
    {
        std::lock_guard guard(session.state_lock);
        session.state.owner = owner;
        attached.backlog.reserve(session.state.total_bytes);
        for (const auto& chunk : session.state.scrollback)
            attached.backlog += chunk;
        attached.cols = session.state.cols;
        attached.rows = session.state.rows;
        attached.exited = session.state.exited;
        attached.exit_code = session.state.exit_code;
    }
    // The new view starts from the scrollback; what the old one had not drawn is nobody's to wait for.
    flow_reset(session);
    return attached;
}

std::vector<std::tuple<std::string, std::uint64_t, bool>> term_session_activity(TermRegistry& registry) {
    std::vector<std::tuple<std::string, std::uint64_t, bool>> activity;
    // The registry lock is taken first, then each state lock. Code that needs both must keep this
    // order or risk a deadlock.
    std::lock_guard guard(registry.lock);
    for (const auto& [id, session] : registry.sessions) {
        std::lock_guard state(session->state_lock);
        activity.emplace_back(id, session->state.last_output_ms, session->state.exited);
    }
    return activity;
}

}  // namespace corvanta::host
