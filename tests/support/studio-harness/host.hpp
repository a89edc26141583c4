// The seam between the C++ host and the Lua engine: the `host` table the engine calls, and the
// engine's entry points the event loop calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http.hpp"

struct lua_State;

namespace corvanta::studio_harness {

// One embedded engine file; the name is its path under engine/.
struct EngineFile {
    std::string_view name;
    std::string_view text;
};

// Generated at build time from engine/**/*.lua, sorted by name.
std::span<const EngineFile> engine_files();

struct Options {
    std::string plugins;
    std::string peer = "edit";
    std::string place = "Place1";
    long long place_id = 0;
    long long game_id = 0;
    std::optional<long long> player_id;
    double scale = 1;
    bool no_test_service = false;
    bool no_loadstring = false;
    long long history = 0;
};

// What the engine's calls ask of the process around it. An error text is raised in the engine.
class HostActions {
public:
    virtual ~HostActions() = default;
    virtual void emit(std::string_view line) = 0;
    virtual void http(std::uint64_t ticket, HttpRequest request) = 0;
    struct Spawned {
        int pid = -1;
        std::string error;  // empty when the child runs
    };
    virtual Spawned spawn(const std::string& name, const std::vector<std::string>& args) = 0;
    // False when no child has that name.
    virtual bool send(const std::string& name, std::string_view line) = 0;
    virtual bool kill(const std::string& name) = 0;
    virtual void exit(int code) = 0;
};

class Engine {
public:
    Engine(const Options& options, HostActions& actions);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Compiles the embedded files and runs main.lua; false (the reason on stderr) when that fails.
    [[nodiscard]] bool load();

    // Each entry point reports an error raised in the engine on stderr, with its traceback.
    void start();
    void control(std::string_view line);
    void http_done(const HttpOutcome& outcome);
    void peer_line(const std::string& name, std::string_view line);
    void peer_exit(const std::string& name, int code);
    // Real seconds until the engine's next due thread; none when nothing is due.
    [[nodiscard]] std::optional<double> step();

private:
    friend struct HostCalls;

    bool call(const char* function, int arguments, int results);

    const Options& m_options;
    HostActions& m_actions;
    lua_State* m_lua;
    int m_engine_ref;
    std::uint64_t m_next_ticket = 1;
    std::map<std::uint64_t, int> m_http_ids;  // ticket → registry reference to the engine's id
};

}  // namespace corvanta::studio_harness
