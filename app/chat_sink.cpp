// The chat sink: "chat:frame" to the owner only, "chat:exit" to all; sends that fail are dropped.
#include "app/chat_sink.hpp"

namespace corvanta::app {

namespace {

// Holds a plain reference to the application, so the sink must not be used after the application
// is gone.
class AppChatSink final : public host::ChatSink {
public:
    explicit AppChatSink(Application& app) : m_app(app) {}

    void on_frame(const std::string& id, const std::optional<std::string>& owner, const core::Json& frame) override {
        // A frame without an owner has no window to go to; it is dropped and not broadcast.
        if (!owner)
            return;
        core::Json payload = core::Json::object();
        payload["id"] = id;
        payload["frame"] = frame;
        m_app.events.emit_to_window(*owner, "chat:frame", payload);
    }

    void on_exit(const std::string& id, std::optional<std::int32_t> code,
                 const std::optional<std::string>& stderr_text) override {
        core::Json payload = core::Json::object();
        payload["id"] = id;
        // Both keys are present even when nothing is known, then as null, so an exit code of 0
        // stays distinct from no exit code.
        payload["exitCode"] = code ? core::Json(*code) : core::Json();
        payload["stderr"] = stderr_text ? core::Json(*stderr_text) : core::Json();
        m_app.events.emit_all("chat:exit", payload);
    }

private:
    Application& m_app;
};

}  // namespace

std::shared_ptr<host::ChatSink> chat_sink_make(Application& app) { return std::make_shared<AppChatSink>(app); }

}  // namespace corvanta::app
