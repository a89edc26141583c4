// A chat's process and its life: the start, the two readers and their end, and the close.
#include "host/chat/session.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <variant>

#include "core/base/utf8.hpp"
#include "core/chat/cli_find.hpp"
#include "core/chat/frame_parse.hpp"
#include "core/chat/lines.hpp"
#include "core/terminals/agent_env.hpp"
#include "host/chat/input.hpp"
#include "host/chat/line_reader.hpp"
#include "host/log/log.hpp"
#include "platform/base/self.hpp"
#include "platform/files/folder_list.hpp"
#include "platform/files/folders.hpp"
#include "platform/process/shells.hpp"

namespace corvanta::host {

namespace {

constexpr const char* k_target = "corvanta_host::chat";
constexpr std::size_t k_stderr_keep = 4096;
// How long a closed chat's agent has to take its denials and its input's end and exit by itself.
constexpr auto k_close_grace = std::chrono::seconds(1);

struct CollectedErrors {
    std::mutex lock;
    std::condition_variable drained_signal;
    std::string text;
    bool drained = false;
};

// How long the exit report waits for the error output to reach its end after the agent has gone:
// a process it left behind may hold the pipe open for ever.
constexpr auto k_stderr_drain_wait = std::chrono::seconds(2);

std::vector<std::pair<std::string, std::string>> chat_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    auto env = core::agent_env_inherited(platform::process_environment());
    for (const auto& [name, value] : extra)
        core::env_set(env, name, value);
    return env;
}

std::vector<std::string> chat_arguments(const ChatSpawn& spawn) {
    std::vector<std::string> args = {"-p",        "--input-format",           "stream-json", "--output-format",
                                     "stream-json", "--include-partial-messages", "--verbose",
                                     "--permission-prompt-tool", "stdio"};
    if (spawn.resume)
        args.insert(args.end(), {"--resume", *spawn.resume});
    if (spawn.model)
        args.insert(args.end(), {"--model", *spawn.model});
    if (spawn.permission_mode)
        args.insert(args.end(), {"--permission-mode", *spawn.permission_mode});
    return args;
}

void stderr_read_loop(std::shared_ptr<CollectedErrors> collected, std::unique_ptr<platform::PipeReader> errors) {
    chat_lines_read(
        *errors,
        [&](std::string_view line) {
            std::lock_guard guard(collected->lock);
            if (collected->text.size() < k_stderr_keep) {
                collected->text.append(line);
                collected->text.push_back('\n');
            }
        },
        [](std::size_t) {});
    std::lock_guard guard(collected->lock);
    collected->drained = true;
    collected->drained_signal.notify_all();
}

void stdout_read_loop(std::shared_ptr<ChatSession> session, std::shared_ptr<ChatSink> sink,
                      std::shared_ptr<CollectedErrors> collected, std::unique_ptr<platform::PipeReader> output) {
    chat_lines_read(
        *output,
        [&](std::string_view line) {
            auto frame = core::chat_frame_parse(line);
            if (!frame)
                return;
            std::optional<std::string> owner;
            {
                std::lock_guard guard(session->state_lock);
                if (auto* ready = std::get_if<core::ChatReadyFrame>(&*frame))
                    session->state.agent_session_id = ready->session_id;
                // Stored before the frame leaves, so that the page's answer always finds its ask.
                if (auto* ask = std::get_if<core::ChatAsk>(&*frame))
                    session->state.pending_asks[ask->request_id] = PendingAsk{ask->input, ask->choices};
                owner = session->state.owner;
            }
            sink->on_frame(session->id, owner, core::chat_frame_json(*frame));
        },
        [&](std::size_t size) {
            log_warn(k_target, "{}: a line of {} bytes from the agent was dropped", session->id, size);
        });
    output.reset();

    std::unique_ptr<platform::PipedChild> child;
    {
        std::lock_guard guard(session->child_lock);
        child = std::move(session->child);
    }
    std::optional<std::int32_t> code;
    // This reader's own thread: the wait holds nothing shared.
    if (child)
        if (auto status = child->wait())
            code = static_cast<std::int32_t>(*status);
    child.reset();
    {
        std::lock_guard guard(session->state_lock);
        session->state.ended = true;
    }
    session->ended_signal.notify_all();
    std::optional<std::string> errors;
    {
        // The agent's last words are often still in the pipe when its exit is seen.
        std::unique_lock guard(collected->lock);
        collected->drained_signal.wait_for(guard, k_stderr_drain_wait, [&] { return collected->drained; });
        if (auto trimmed = core::unicode_trim(collected->text); !trimmed.empty())
            errors = std::string(trimmed);
    }
    sink->on_exit(session->id, code, errors);
}

}  // namespace

ChatSession::ChatSession() = default;

ChatSession::~ChatSession() {
    if (input)
        input->close_now();
    if (child)
        child->kill();
}

core::Result<ChatStarted> chat_session_start(ChatRegistry& registry, std::shared_ptr<ChatSink> sink, ChatSpawn spawn,
                                             const boost::asio::any_io_executor& executor) {
    // A write to an agent that has gone must fail with its reason, not end the dashboard.
    platform::broken_pipe_ignore();
    const std::string id = "c" + std::to_string(registry.counter.fetch_add(1) + 1);
    std::string cwd = spawn.project_path;
    if (!platform::folder_exists(cwd))
        cwd = platform::folder_exists(platform::profile_dir()) ? platform::profile_dir() : "/";

    const char* npm_prefix = std::getenv("NPM_CONFIG_PREFIX");
    auto found = platform::exe_find_on_path(core::chat_cli_name,
                                            core::chat_cli_folders(platform::profile_dir(), npm_prefix ? npm_prefix : ""));
    if (auto* missing = std::get_if<core::ExeNotFound>(&found))
        return core::fail(core::chat_cli_missing_text(*missing));

    platform::PipedSpawn request;
    request.program = std::get<std::string>(found);
    request.args = chat_arguments(spawn);
    request.env = chat_environment(spawn.env);
    request.cwd = cwd;

    auto job = platform::Job::create();
    if (!job)
        log_warn(k_target, "{}: the chat process could not be put in a job object", id);
    auto child = platform::PipedChild::spawn(request, job.get());
    if (!child)
        return core::fail(child.error());

    auto session = std::make_shared<ChatSession>();
    session->id = id;
    session->project_path = std::move(spawn.project_path);
    session->job = std::move(job);
    session->state.owner = std::move(spawn.owner);
    session->input = ChatInput::create(executor, (*child)->input_take());
    auto output = (*child)->output_take();
    auto errors = (*child)->errors_take();
    session->child = std::move(*child);
    {
        std::lock_guard guard(registry.lock);
        registry.sessions[id] = session;
    }

    auto collected = std::make_shared<CollectedErrors>();
    try {
        std::thread(stderr_read_loop, collected, std::move(errors)).detach();
        std::thread(stdout_read_loop, session, sink, collected, std::move(output)).detach();
    } catch (const std::system_error& error) {
        log_error(k_target, "{}: the chat's readers could not start: {}", id, error.what());
        chat_session_close(registry, id);
        return core::fail(fmt::format("could not start the chat's readers ({})", error.what()));
    }

    // Queued first, so it is the agent's first line, and not waited for: an agent that exits at
    // once may have closed its input already, and its end, with the reason it gave, is what the
    // page must see, not a failed start.
    session->input->send(core::chat_initialize_request(), [id](core::Result<void> written) {
        if (!written)
            log_info(k_target, "{}: the initialize request was not written: {}", id, written.error());
    });
    return ChatStarted{id, cwd};
}

std::shared_ptr<ChatSession> chat_session_find(ChatRegistry& registry, const std::string& id) {
    std::lock_guard guard(registry.lock);
    auto found = registry.sessions.find(id);
    return found == registry.sessions.end() ? nullptr : found->second;
}

void chat_session_close(ChatRegistry& registry, const std::string& id) {
    std::shared_ptr<ChatSession> session;
    {
        std::lock_guard guard(registry.lock);
        auto found = registry.sessions.find(id);
        if (found == registry.sessions.end())
            return;
        session = std::move(found->second);
        registry.sessions.erase(found);
    }
    std::map<std::string, PendingAsk> asks;
    {
        std::lock_guard guard(session->state_lock);
        asks.swap(session->state.pending_asks);
    }
    for (const auto& [request_id, ask] : asks)
        session->input->send(core::chat_deny_answer(request_id, core::chat_closed_text), [](core::Result<void>) {});
    // The denials go out ahead of the input's end; an agent that takes them and its end exits.
    session->input->close_after_queued(nullptr);
    {
        std::unique_lock guard(session->state_lock);
        session->ended_signal.wait_for(guard, k_close_grace, [&] { return session->state.ended; });
    }
    session->input->close_now();

    std::unique_ptr<platform::PipedChild> child;
    {
        std::lock_guard guard(session->child_lock);
        child = std::move(session->child);
    }
    if (child)
        child->kill();
    if (session->job)
        session->job->terminate();
}

void chat_sessions_close_all(ChatRegistry& registry) {
    std::vector<std::string> ids;
    {
        std::lock_guard guard(registry.lock);
        for (const auto& [id, session] : registry.sessions)
            ids.push_back(id);
    }
    std::vector<std::thread> closers;
    for (const auto& id : ids) {
        try {
            closers.emplace_back([&registry, id] { chat_session_close(registry, id); });
        } catch (const std::system_error&) {
            chat_session_close(registry, id);
        }
    }
    for (std::thread& closer : closers)
        closer.join();
}

}  // namespace corvanta::host
