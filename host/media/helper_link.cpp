// The link's start under its asynchronous lock, the requests and their deadline, the reader of
// the helper's output and the quit at exit.
#include "host/media/helper_link.hpp"

#include <array>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/base/utf8.hpp"
#include "core/mcp/framing.hpp"
#include "core/media/helper_lines.hpp"
#include "host/base/answer_wait.hpp"
#include "host/base/callback_await.hpp"
#include "host/base/permit_held.hpp"
#include "host/log/log.hpp"
#include "platform/base/self.hpp"
#include "platform/process/shells.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;

// Runs a media helper as a child process and turns service calls into JSON replies. Each call
// first makes sure the helper is running; "state" is then answered from the last state line
// received, while other names are written to the helper under a fresh id and wait for the answer
// with that id. The read loop delivers both kinds of line and, once the output ends, clears the
// process and starts the restart pause. The process fields change only under process_lock, which
// is also held across a write; two mutexes guard the waiting slots and the last state.
constexpr const char* k_target = "corvanta_host::media";
constexpr std::size_t k_read_block = 8192;


// Turns the callback of answer_wait into something a coroutine can await. An empty result means
// that no answer came, and media_service then replies with a failure.
asio::awaitable<std::optional<core::Json>> answer_await(std::shared_ptr<AnswerSlot> slot) {
    auto executor = co_await asio::this_coro::executor;
    auto waiting = callback_await<std::optional<core::Json>>([executor, slot = std::move(slot)](auto done) {
        answer_wait(executor, slot, media_answer_limit, std::move(done));
    });
    co_return co_await std::move(waiting);
}

// Forgets a request that failed or gave up. Erasing does nothing if line_take has already removed
// the entry.
void pending_drop(MediaHelper& helper, std::uint64_t id) {
    std::lock_guard guard(helper.pending_lock);
    helper.pending.erase(id);
}

// The platform puts the program's name around the system's reason; the sentence wants the reason.
std::string start_reason(const std::string& error, const std::string& program) {
    // For program "/a/b" the prefix has 22 characters; from "could not start /a/b (denied)", 29
    // long, the cut keeps 29 - 22 - 1 = 6 characters, "denied". An error of another shape is
    // returned whole.
    const std::string prefix = "could not start " + program + " (";
    if (error.starts_with(prefix) && error.ends_with(")"))
        return error.substr(prefix.size(), error.size() - prefix.size() - 1);
    return error;
}

// Kills the helper and what it started and waits for its end, which a kill makes immediate.
void process_end(std::unique_ptr<platform::PipedChild> child, std::unique_ptr<platform::Job> job) {
    // Either pointer may be null: when media_helper_quit has already moved them out, the read loop
    // still comes through here.
    if (child)
        child->kill();
    if (job)
        job->terminate();
    if (child)
        child->wait();
    child.reset();
    job.reset();
}

// Hands an answer to the request waiting under its id and keeps a state line as the newest state;
// lines of other kinds are ignored.
void line_take(MediaHelper& helper, std::string_view line) {
    auto sorted = core::media_line_classify(line);
    if (auto* answer = std::get_if<core::MediaAnswerLine>(&sorted)) {
        std::shared_ptr<AnswerSlot> slot;
        {
            std::lock_guard guard(helper.pending_lock);
            auto found = helper.pending.find(answer->id);
            if (found == helper.pending.end())
                return;  // its request has given up
            // The entry is removed under the lock, so a second answer with the same id finds
            // nothing. The slot is sent to after the lock is released, so waking the waiter does
            // not hold up other requests.
            slot = std::move(found->second);
            helper.pending.erase(found);
        }
        slot->send(std::move(answer->answer));
    } else if (auto* state = std::get_if<core::MediaStateLine>(&sorted)) {
        std::lock_guard guard(helper.state_lock);
        helper.last_state = std::move(state->state);
    }
}

// Reads until the output ends, fails or carries a line that is not UTF-8, then takes the process
// down. It holds the helper by shared pointer because it runs detached.
asio::awaitable<void> media_helper_read_loop(std::shared_ptr<MediaHelper> helper,
                                             std::shared_ptr<asio::posix::stream_descriptor> output) {
    core::McpLineSplitter lines(core::media_line_limit);
    std::array<char, k_read_block> block;
    // False for a line that is not UTF-8, which ends the reading like a read error.
    auto take = [&](const core::McpInputLine& line) {
        // An overlong line costs only itself: returning true keeps the reading going.
        if (line.too_long) {
            log_warn(k_target, "a line of the media helper longer than {} bytes was dropped", core::media_line_limit);
            return true;
        }
        if (!core::utf8_valid(line.text))
            return false;
        line_take(*helper, line.text);
        return true;
    };
    bool broken = false;
    while (!broken) {
        boost::system::error_code error;
        auto reading = output->async_read_some(asio::buffer(block), asio::redirect_error(asio::use_awaitable, error));
        const std::size_t got = co_await std::move(reading);
        if (error || got == 0)
            break;
        for (const auto& line : lines.feed(std::string_view(block.data(), got))) {
            if (!take(line)) {
                broken = true;
                break;
            }
        }
    }
    // An unterminated last line still counts when the stream ended by itself, but not after a bad
    // line stopped the loop.
    if (!broken)
        if (auto last = lines.finish())
            take(*last);
    boost::system::error_code ignored;
    output->close(ignored);

    // Waits for the permit because media_service may be in the middle of a write to the input that
    // is reset next.
    auto taking = permit_take(helper->process_lock);
    PermitHeld lock = co_await std::move(taking);
    // An empty input is what marks the helper as not running, both for media_helper_start and for
    // the check before a write.
    helper->process.input.reset();
    process_end(std::move(helper->process.child), std::move(helper->process.job));
    helper->process.stopped_at = helper->clock();
    log_info(k_target, "the media helper stopped");
}

}  // namespace

// Must run before the first media_helper_start, which reads both fields.
void media_helper_describe(MediaHelper& helper, const std::filesystem::path& resources, std::uint32_t own_pid) {
    helper.program = resources / core::media_helper_folder / core::media_helper_name;
    helper.own_pid = own_pid;
}

// Succeeds at once when the helper already runs. Callers arriving together queue for the permit,
// so the later ones find the input set and do not spawn a second helper.
asio::awaitable<core::Result<void>> media_helper_start(std::shared_ptr<MediaHelper> helper) {
    auto taking = permit_take(helper->process_lock);
    PermitHeld lock = co_await std::move(taking);
    MediaHelperProcess& process = helper->process;
    if (process.input)
        co_return core::Result<void>();
    if (process.stopped_at) {
        const auto now = helper->clock();
        // A clock reading earlier than the stop counts as still inside the pause.
        if (now < *process.stopped_at || now - *process.stopped_at < media_restart_pause)
            co_return core::fail(std::string(core::media_no_session_text));
    }
    const auto program = platform::executable_find(helper->program.string());
    if (!program) {
        // A missing program starts the pause too, so the search is not repeated on every call.
        process.stopped_at = helper->clock();
        co_return core::fail(std::string(core::media_missing_text));
    }

    // A helper that has gone must make the next write fail, not end the dashboard.
    platform::broken_pipe_ignore();
    platform::PipedSpawn spawn;
    spawn.program = *program;
    spawn.args = {"--exclude-pid", std::to_string(helper->own_pid)};
    spawn.env = platform::process_environment();
    spawn.errors_discarded = true;
    // Without a holder the helper itself is still killed when dropped; only its own children are not.
    auto job = platform::Job::create();
    auto child = platform::PipedChild::spawn(spawn, job.get());
    if (!child) {
        log_warn(k_target, "the media helper would not start: {}", child.error());
        co_return core::fail(core::media_start_failure_text(start_reason(child.error(), *program)));
    }
    auto output = (*child)->output_take();
    if (!output) {
        // A helper without readable output could never answer. It is ended before anything is
        // stored, so the process still counts as not running.
        process_end(std::move(*child), std::move(job));
        co_return core::fail(std::string(core::media_silent_text));
    }

    auto executor = co_await asio::this_coro::executor;
    process.input = std::make_unique<asio::posix::stream_descriptor>(executor, (*child)->input_take());
    // release gives up the descriptor, leaving the stream as its one owner and closer.
    auto reading = std::make_shared<asio::posix::stream_descriptor>(executor, output->release());
    process.job = std::move(job);
    process.child = std::move(*child);
    process.stopped_at.reset();
    // Given back before the reader is spawned, since the reader needs the same permit when it
    // ends.
    lock.release();
    asio::co_spawn(executor, media_helper_read_loop(helper, std::move(reading)), asio::detached);
    co_return core::Result<void>();
}

asio::awaitable<core::Json> media_service(std::shared_ptr<MediaHelper> helper, std::string name, core::Json value) {
    auto starting = media_helper_start(helper);
    const auto started = co_await std::move(starting);
    if (name == "state") {
        // For "state", a helper that cannot run is reported as no session and not as a failure.
        if (!started)
            co_return core::media_no_session_reply();
        core::Json last;
        {
            std::lock_guard guard(helper->state_lock);
            last = helper->last_state;
        }
        co_return core::media_state_reply(last);
    }
    if (!started)
        co_return core::media_failure_reply(started.error());

    // fetch_add returns the value before the addition: with the counter at 4, this request gets 5
    // and the counter holds 5.
    const std::uint64_t id = helper->next_id.fetch_add(1) + 1;
    auto slot = std::make_shared<AnswerSlot>();
    {
        std::lock_guard guard(helper->pending_lock);
        // Registered before the line is written, so even an immediate answer finds its slot.
        helper->pending[id] = slot;
    }
    const std::string line = core::media_request_line(id, name, value);
    {
        auto taking = permit_take(helper->process_lock);
        PermitHeld lock = co_await std::move(taking);
        // Tested again because the helper may have stopped after media_helper_start gave the
        // permit back.
        if (!helper->process.input) {
            pending_drop(*helper, id);
            co_return core::media_failure_reply(core::media_not_running_text);
        }
        boost::system::error_code error;
        auto writing = asio::async_write(*helper->process.input, asio::buffer(line),
                                         asio::redirect_error(asio::use_awaitable, error));
        const std::size_t written = co_await std::move(writing);
        if (error || written == 0) {
            pending_drop(*helper, id);
            co_return core::media_failure_reply(core::media_not_listening_text);
        }
    }

    // The permit has been released by now, so other requests can be written while this one waits.
    auto waiting = answer_await(slot);
    auto answer = co_await std::move(waiting);
    if (answer)
        co_return std::move(*answer);
    pending_drop(*helper, id);
    co_return core::media_failure_reply(core::media_no_answer_text);
}

// Asks the helper to quit and then ends it without waiting for a reaction. The input stays set
// here; the read loop resets it once the output has ended.
asio::awaitable<void> media_helper_quit(std::shared_ptr<MediaHelper> helper) {
    auto taking = permit_take(helper->process_lock);
    PermitHeld lock = co_await std::move(taking);
    MediaHelperProcess& process = helper->process;
    if (process.input) {
        // One attempt on the non-blocking pipe: a helper that stopped reading must not hold up the exit.
        boost::system::error_code ignored;
        process.input->non_blocking(true, ignored);
        asio::write(*process.input, asio::buffer(core::media_quit_line), ignored);
    }
    process_end(std::move(process.child), std::move(process.job));
}

}  // namespace corvanta::host
