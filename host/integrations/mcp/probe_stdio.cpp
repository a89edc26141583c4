// The stdio probe: the server started in a job with three pipes, the handshake spoken on Asio
// descriptors under one timer, everything of the session on one strand, and the whole job ended
// before the answer.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <utility>  // Asio 1.74's awaitable.hpp uses std::exchange without it
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/base/utf8.hpp"
#include "core/integrations/mcp_probe_stdio.hpp"
#include "core/mcp/framing.hpp"
#include "host/integrations/mcp/probe.hpp"
#include "platform/base/self.hpp"
#include "platform/process/job.hpp"
#include "platform/process/piped.hpp"
#include "platform/process/shells.hpp"

namespace corvanta::host {

namespace asio = boost::asio;

namespace {

using Strand = asio::strand<asio::any_io_executor>;
using Descriptor = asio::posix::stream_descriptor;

// After the server has been ended, the stderr pump gets this long to reach the end of its pipe by
// itself before session_run closes the descriptor.
constexpr auto k_pump_grace = std::chrono::milliseconds(500);

// The lookup handed to mcp_vars_expand for commands, arguments and environment values. A variable
// that is unset and one whose bytes are not UTF-8 both give nullopt, while one that is set but
// empty gives an empty string.
std::optional<std::string> environment_lookup(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || !core::utf8_valid(value))
        return std::nullopt;
    return std::string(value);
}

// The reason inside "could not start {program} ({reason})".
std::string start_reason(const std::string& error, const std::string& program) {
    // For program "/bin/x", the error "could not start /bin/x (denied)" loses its prefix and the
    // last ")" and becomes "denied". The prefix ends in "(", so a matching ")" is a separate
    // character and the length cannot go below zero. Any other text comes back whole.
    const std::string prefix = "could not start " + program + " (";
    if (error.starts_with(prefix) && error.ends_with(")"))
        return error.substr(prefix.size(), error.size() - prefix.size() - 1);
    return error;
}

// Filled on the blocking runner and held by shared_ptr, so the closure that later ends the session
// keeps it alive. The job may be null.
struct Started {
    std::unique_ptr<platform::Job> job;
    std::unique_ptr<platform::PipedChild> child;
};

// Owned by the probe's frame and touched only on its strand.
struct Session {
    // All four objects complete on the same strand, which is why the plain flags and the queue
    // below need no lock.
    explicit Session(const Strand& strand)
        : input(strand), output(strand), errors(strand), pump_signal(strand) {}

    Descriptor input;
    Descriptor output;
    Descriptor errors;
    std::string captured;
    // Set by session_run before the pump is spawned and cleared by the pump as it ends.
    bool pump_running = false;
    asio::steady_timer pump_signal;  // cancelled when the pump ends

    // Keeps the unfinished part of a line from one read to the next. Finished lines wait in the
    // queue below, which outlives a single probe_read: lines that arrive behind the first answer
    // are still there for the second.
    core::McpLineSplitter lines{core::probe_line_limit};
    std::deque<core::McpInputLine> ready;
    bool output_ended = false;
    bool abandoned = false;  // the time limit came: start nothing new
    std::array<char, core::probe_output_block> block{};
};

// Runs detached beside the handshake, so a server that writes much to stderr does not stall on a
// full pipe. It refers to the Session in session_run's frame, so that frame must stay until
// pump_running is false.
asio::awaitable<void> stderr_pump(Session& session) {
    std::array<char, core::probe_stderr_chunk> chunk;
    for (;;) {
        boost::system::error_code error;
        auto reading = session.errors.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, error));
        const std::size_t got = co_await std::move(reading);
        if (got > 0)
            core::probe_stderr_append(session.captured, std::string_view(chunk.data(), got));
        if (error || got == 0)
            break;
    }
    // The flag goes first because cancel only wakes a wait that is already pending. A pump that
    // ends earlier is noticed by the flag alone.
    session.pump_running = false;
    session.pump_signal.cancel();
}

// Sends one message as a line. The body starts only when the awaitable is awaited, so the message
// behind the reference must live until then; handshake keeps its messages as named locals for
// this.
asio::awaitable<core::Result<void>> probe_write(Session& session, const core::Json& message) {
    if (session.abandoned)
        co_return core::fail(core::probe_input_closed_text("the check was given up"));
    // Held in the coroutine's frame because async_write uses the buffer until the whole line is
    // out or an error ends it.
    const std::string line = core::mcp_message_line(message);
    boost::system::error_code error;
    auto writing = asio::async_write(session.input, asio::buffer(line), asio::redirect_error(asio::use_awaitable, error));
    const std::size_t written = co_await std::move(writing);
    if (error)
        co_return core::fail(core::probe_input_closed_text(error.message()));
    if (written == 0)
        co_return core::fail(core::probe_input_closed_text("nothing could be written"));
    co_return core::Result<void>();
}

// Returns the first line that answers the request with this id. Queued lines are used up before
// the pipe is read again, and lines that do not match are dropped.
asio::awaitable<core::Result<core::Json>> probe_read(Session& session, std::int64_t id) {
    for (;;) {
        while (!session.ready.empty()) {
            core::McpInputLine line = std::move(session.ready.front());
            session.ready.pop_front();
            // An overlong line is passed over and the search goes on, whereas invalid UTF-8 below
            // ends the read with a failure.
            if (line.too_long)
                continue;
            if (!core::utf8_valid(line.text))
                co_return core::fail(core::probe_read_failed_text("its output is not valid UTF-8"));
            if (auto answer = core::mcp_answer_match(line.text, id))
                co_return std::move(*answer);
        }
        // Tested only once the queue is empty, so an answer written just before the server exits
        // is still found.
        if (session.output_ended)
            co_return core::fail(core::probe_exited_text());
        if (session.abandoned)
            co_return core::fail(core::probe_read_failed_text("the check was given up"));
        boost::system::error_code error;
        auto reading = session.output.async_read_some(asio::buffer(session.block),
                                                      asio::redirect_error(asio::use_awaitable, error));
        const std::size_t got = co_await std::move(reading);
        for (auto& line : session.lines.feed(std::string_view(session.block.data(), got)))
            session.ready.push_back(std::move(line));
        // The end of output does not return at once. A last line without a line break joins the
        // queue, and the next turn of the loop examines it before reporting that the server has
        // exited.
        if (error == asio::error::eof) {
            session.output_ended = true;
            if (auto last = session.lines.finish())
                session.ready.push_back(std::move(*last));
        } else if (error) {
            co_return core::fail(core::probe_read_failed_text(error.message()));
        }
    }
}

// Each step only after the one before it succeeded.
asio::awaitable<core::ProbeOutcome> handshake(Session& session) {
    const core::Json initialize = core::mcp_initialize_request();
    const core::Json initialized_note = core::mcp_initialized_notification();
    const core::Json tools = core::mcp_tools_request();
    auto opening = probe_write(session, initialize);
    if (auto sent = co_await std::move(opening); !sent)
        co_return core::probe_failed(sent.error());
    // The ids 1 and 2 passed to probe_read must be the ones the two request builders put into
    // their messages.
    auto first_read = probe_read(session, 1);
    auto initialized = co_await std::move(first_read);
    if (!initialized)
        co_return core::probe_failed(initialized.error());
    if (const auto error = initialized->find("error"); error != initialized->end())
        co_return core::probe_failed(core::probe_refused_text(*error));
    core::ProbeOutcome outcome;
    core::probe_server_info_take(outcome, initialized.value());
    // A notification gets no answer, so the tools request follows without a read in between.
    auto noting = probe_write(session, initialized_note);
    if (auto sent = co_await std::move(noting); !sent)
        co_return core::probe_failed(sent.error());
    auto asking = probe_write(session, tools);
    if (auto sent = co_await std::move(asking); !sent)
        co_return core::probe_failed(sent.error());
    auto second_read = probe_read(session, 2);
    auto listed = co_await std::move(second_read);
    if (!listed)
        co_return core::probe_failed(listed.error());
    outcome.state = "ok";
    outcome.tool_names = core::mcp_tool_names(listed.value());
    outcome.tool_count = outcome.tool_names.size();
    co_return outcome;
}

// Kills the server and its job and waits for its end, which the kill makes immediate.
core::Result<bool> session_end(Started& started) {
    // The kills must come before wait, which could otherwise block on a server that keeps running.
    // Both members end up null, so a second call would do nothing.
    if (started.child)
        started.child->kill();
    if (started.job)
        started.job->terminate();
    if (started.child)
        started.child->wait();
    started.child.reset();
    started.job.reset();
    return true;
}

// Owns the Session that the pump and the handshake refer to, so it reaches its co_return only
// after both have ended. The order is: take the pipes, start the pump, run the handshake against
// the deadline, end the server, let the pump finish, then build the outcome.
asio::awaitable<core::ProbeOutcome> session_run(Strand strand, std::shared_ptr<Started> started, int limit_s,
                                                BlockingRun blocking) {
    Session session(strand);
    const int input = started->child->input_take();
    auto output = started->child->output_take();
    auto errors = started->child->errors_take();
    // Assigned even when the output pipe is missing, so that the close further down releases this
    // descriptor too.
    if (input >= 0)
        session.input.assign(input);
    if (errors) {
        session.errors.assign(errors->release());
        // Set here and not inside the pump: if the pump had not run yet, a false flag would let
        // this frame go while the pump still refers to it.
        session.pump_running = true;
        asio::co_spawn(strand, stderr_pump(session), asio::detached);
    }

    // Stays empty until the handshake has ended, which is how the code after the deadline wait
    // tells an expired timer from a cancelled one.
    std::optional<core::ProbeOutcome> handshook;
    bool timed_out = false;
    if (input < 0 || !output) {
        handshook = core::probe_failed(core::probe_no_pipe_text());
    } else {
        session.output.assign(output->release());
        asio::steady_timer deadline(strand, std::chrono::seconds(limit_s));
        // Never expires; only the completion handler's cancel ends a wait on it.
        asio::steady_timer finished(strand, asio::steady_timer::time_point::max());
        // Runs on the strand when the handshake returns or throws. It cancels both timers because
        // it does not know which of them is being waited for. An exception becomes a failed
        // outcome here instead of leaving the probe.
        asio::co_spawn(strand, handshake(session), [&](std::exception_ptr thrown, core::ProbeOutcome outcome) {
            handshook = thrown ? core::probe_failed(core::probe_read_failed_text("the check failed inside the host"))
                               : std::move(outcome);
            deadline.cancel();
            finished.cancel();
        });
        boost::system::error_code ignored;
        auto waiting = deadline.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_await std::move(waiting);
        if (!handshook) {
            // Closing cancels the pending read or write; the flag stops the next one.
            timed_out = true;
            session.abandoned = true;
            session.input.close(ignored);
            session.output.close(ignored);
            // The handshake still refers to the session, and its handler to the timers of this
            // block, so both must be done before the block is left. No suspension lies between the
            // test of handshook and this wait, so the cancel cannot slip in before it.
            auto winding_down = finished.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            co_await std::move(winding_down);
        }
    }

    boost::system::error_code ignored;
    session.input.close(ignored);
    session.output.close(ignored);
    // Waiting for a process blocks a thread, so it goes to the blocking runner and the strand
    // stays free for the pump to read the last of stderr.
    auto ending = blocking_await<bool>(blocking, [started] { return session_end(*started); });
    (void)co_await std::move(ending);
    // Ending the server normally closes the far end of stderr; the pump then sees the end of the
    // pipe and cancels this wait early.
    if (session.pump_running) {
        session.pump_signal.expires_after(k_pump_grace);
        auto grace = session.pump_signal.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_await std::move(grace);
    }
    if (session.pump_running) {
        // Something outside the job still holds the pipe; the check does not wait for it.
        session.errors.close(ignored);
        // Closing aborts the pending read, so the pump ends and cancels the timer. This wait has
        // no limit because the Session must not go before the pump does.
        session.pump_signal.expires_at(asio::steady_timer::time_point::max());
        auto closing = session.pump_signal.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_await std::move(closing);
    }

    core::ProbeOutcome outcome = std::move(*handshook);
    // An answer that had already arrived when the limit struck can still complete the handshake,
    // and that "ok" is kept. A failure after the limit is mostly the echo of our own close, so the
    // timeout text replaces it.
    if (timed_out && outcome.state != "ok")
        outcome = core::probe_timed_out(core::probe_handshake_timeout_text(limit_s));
    if (outcome.state != "ok") {
        outcome.server_name.reset();
        outcome.server_version.reset();
    }
    // Read only now, when the pump has ended and nothing more is appended.
    outcome.stderr_text = std::string(core::unicode_trim(session.captured));
    co_return outcome;
}

}  // namespace

// Checks the entry, resolves the program and starts it on the blocking runner, then awaits
// session_run. Failures before the session leave through done_at_once, so they carry an elapsed
// time as well.
asio::awaitable<core::ProbeOutcome> mcp_probe_stdio(core::Json entry, core::McpKeyMap keys, int limit_s,
                                                    std::optional<std::string> project, ProbeClock::time_point start,
                                                    BlockingRun blocking) {
    const auto done_at_once = [&start](core::ProbeOutcome outcome) {
        outcome.elapsed_ms = probe_elapsed_ms(start);
        return outcome;
    };
    const auto command = entry.is_object() ? entry.find("command") : entry.end();
    if (!entry.is_object() || command == entry.end() || !command->is_string() ||
        command->get_ref<const std::string&>().empty())
        co_return done_at_once(core::probe_failed(core::probe_no_command_text()));

    const std::string wanted = core::mcp_vars_expand(command->get_ref<const std::string&>(), keys, environment_lookup);
    platform::ExeFound found = platform::exe_find_on_path(wanted, {});
    if (auto* missing = std::get_if<core::ExeNotFound>(&found))
        co_return done_at_once(core::probe_failed(core::probe_lookup_failed_text(core::exe_not_found_text(*missing))));

    platform::PipedSpawn spawn;
    spawn.program = std::get<std::string>(found);
    // Arguments that are not strings are left out: ["-y", 3, "x"] starts the server with "-y" and
    // "x".
    if (const auto args = entry.find("args"); args != entry.end() && args->is_array())
        for (const auto& arg : *args)
            if (arg.is_string())
                spawn.args.push_back(core::mcp_vars_expand(arg.get_ref<const std::string&>(), keys, environment_lookup));
    // The server inherits this process's environment, and the entry's values go on top. An
    // inherited PATH is overwritten in place, so the name does not appear twice.
    spawn.env = platform::process_environment();
    if (const auto env = entry.find("env"); env != entry.end() && env->is_object())
        for (const auto& [name, value] : env->items()) {
            if (!value.is_string())
                continue;
            // The lookup reads this process's environment and not spawn.env, so a value does not
            // see another one set by the same entry.
            std::string expanded = core::mcp_vars_expand(value.get_ref<const std::string&>(), keys, environment_lookup);
            auto same = std::find_if(spawn.env.begin(), spawn.env.end(), [&](const auto& pair) { return pair.first == name; });
            if (same != spawn.env.end())
                same->second = std::move(expanded);
            else
                spawn.env.emplace_back(name, std::move(expanded));
        }
    // The error_code form does not throw; a project folder that is missing or cannot be examined
    // leaves cwd unset.
    std::error_code folder_error;
    if (project && std::filesystem::is_directory(*project, folder_error))
        spawn.cwd = *project;

    // A server that has gone must make the next write fail, not end the dashboard.
    platform::broken_pipe_ignore();
    // Captures spawn by copy, as the closure runs elsewhere and spawn.program is needed again for
    // the failure text.
    auto starting = blocking_await<std::shared_ptr<Started>>(blocking, [spawn]() -> core::Result<std::shared_ptr<Started>> {
        auto started = std::make_shared<Started>();
        // Without a job the server itself is still ended; only what it started might not be.
        started->job = platform::Job::create();
        auto child = platform::PipedChild::spawn(spawn, started->job.get());
        if (!child)
            return core::fail(child.error());
        started->child = std::move(child.value());
        return started;
    });
    auto started = co_await std::move(starting);
    if (!started)
        co_return done_at_once(core::probe_failed(
            core::probe_start_failed_text(spawn.program, start_reason(started.error(), spawn.program))));

    const auto executor = co_await asio::this_coro::executor;
    Strand strand = asio::make_strand(executor);
    // Spawned onto the strand because a plain co_await would run session_run on this coroutine's
    // own executor.
    auto running = asio::co_spawn(strand, session_run(strand, std::move(started.value()), limit_s, blocking),
                                  asio::use_awaitable);
    core::ProbeOutcome outcome = co_await std::move(running);
    outcome.elapsed_ms = probe_elapsed_ms(start);
    co_return outcome;
}

}  // namespace corvanta::host
