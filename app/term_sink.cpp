// The terminal sink: "term:data" to the owner, "term:exit" to all, and the dev-server sniffing
// while a browser tile is open.
#include "app/term_sink.hpp"

#include "core/terminals/output_sniff.hpp"

namespace corvanta::app {

namespace {

class AppTermSink final : public host::TermSink {
public:
    explicit AppTermSink(Application& app) : m_app(app) {}

    void on_data(const std::string& id, const std::optional<std::string>& owner, const std::string& data,
                 std::uint64_t units) override {
        if (m_app.state->browser_tiles_open.load() > 0)
            sniff(id, data);
        if (!owner)
            return;
        // Output no page took (its window closed or is loading) will never be acknowledged; the
        // session counts it back at once instead of waiting for a view that is not there.
        m_app.events.emit_stream(*owner, "term:data", id, data, units,
                                 [app = &m_app](const std::string& id, std::uint64_t count) {
                                     if (auto session = host::term_session_find(app->state->terminals, id))
                                         host::term_session_ack(*session, count);
                                 });
    }

    void on_exit(const std::string& id, std::optional<std::int32_t> code) override {
        {
            auto& table = m_app.state->terminal_sniff;
            std::lock_guard guard(table.lock);
            table.value.erase(id);
        }
        m_app.events.stream_drain("term:data");
        m_app.events.emit_all("term:exit", core::Json{{"id", id}, {"exitCode", code ? core::Json(*code) : core::Json()}});
    }

private:
    void sniff(const std::string& id, const std::string& data) {
        std::optional<core::Json> found;
        {
            auto& table = m_app.state->terminal_sniff;
            std::lock_guard guard(table.lock);
            // The last tile may have closed since the count was read; its clear holds this lock.
            if (m_app.state->browser_tiles_open.load() == 0)
                return;
            std::string& line = table.value[id];
            found = core::terminal_output_sniff(id, line, data);
        }
        if (found)
            m_app.events.emit_main("browser:terminal", *found);
    }

    Application& m_app;
};

}  // namespace

std::shared_ptr<host::TermSink> term_sink_make(Application& app) { return std::make_shared<AppTermSink>(app); }

}  // namespace corvanta::app
