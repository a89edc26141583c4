// Chats: the Claude Code CLI in its streaming JSON mode behind a chat tile, one process tree in a
// job per chat, its two reader threads, the registry of live chats and the close that ends them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/chat/ask.hpp"
#include "platform/process/job.hpp"
#include "platform/process/piped.hpp"

namespace corvanta::host {

class ChatInput;

// Where a chat's frames and its end go; called from the chat's output reader, never under a lock.
class ChatSink {
public:
    virtual ~ChatSink() = default;
    virtual void on_frame(const std::string& id, const std::optional<std::string>& owner, const core::Json& frame) = 0;
    virtual void on_exit(const std::string& id, std::optional<std::int32_t> code,
                         const std::optional<std::string>& stderr_text) = 0;
};

struct ChatSpawn {
    std::string project_path;  // as the page gave it; may be empty
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> owner;
    std::optional<std::string> resume;
    std::optional<std::string> model;
    std::optional<std::string> permission_mode;
};

// What an answer to an open ask needs: the input to send back, and the suggestions the agent
// offered, the only ones an "always" may carry.
struct PendingAsk {
    core::Json input;
    std::vector<core::PermissionChoice> choices;
};

struct ChatState {
    std::optional<std::string> agent_session_id;
    std::optional<std::string> owner;
    std::map<std::string, PendingAsk> pending_asks;
    bool ended = false;
};

struct ChatSession {
    ChatSession();
    ~ChatSession();  // what is left of the child and the job goes with the last reference

    std::string id;
    std::string project_path;
    std::unique_ptr<platform::Job> job;

    std::mutex state_lock;
    ChatState state;
    std::condition_variable ended_signal;  // with state_lock, when `ended` is set

    std::shared_ptr<ChatInput> input;  // locks itself

    std::mutex child_lock;
    std::unique_ptr<platform::PipedChild> child;

    std::atomic<std::uint64_t> interrupt_counter{0};
};

struct ChatRegistry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<ChatSession>> sessions;
    std::atomic<std::uint64_t> counter{0};
};

struct ChatStarted {
    std::string id;
    std::string cwd;
};

// Finds the CLI, starts it in a job with its input written from `executor`, registers the chat,
// starts its readers and queues the initialize request; answers before the agent replies, and
// also when it has already gone: its end comes through the sink like any other.
core::Result<ChatStarted> chat_session_start(ChatRegistry& registry, std::shared_ptr<ChatSink> sink,
                                             ChatSpawn spawn, const boost::asio::any_io_executor& executor);

std::shared_ptr<ChatSession> chat_session_find(ChatRegistry& registry, const std::string& id);

// Removes the chat, denies its open asks, closes its input and ends its whole process tree.
// Blocks for a moment: the agent is given up to a second to take the denials and exit by itself.
void chat_session_close(ChatRegistry& registry, const std::string& id);

// Every registered chat closed side by side; blocks for the slowest.
void chat_sessions_close_all(ChatRegistry& registry);

}  // namespace corvanta::host
