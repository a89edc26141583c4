// The `host` table the engine calls, and the calls into the engine: every call into Lua is
// protected, and an error in it is reported on stderr with its traceback without ending the process.
#include "host.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <lua.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "rbxmx.hpp"

namespace corvanta::studio_harness {
namespace {

// Looked up in the directory given as the plugins option.
constexpr const char* k_plugin_file_name = "Corvanta.rbxmx";

// The message handler of every protected call: the error with the stack it unwound.
int traceback(lua_State* lua) {
    // Gives text for strings and numbers; any other error value comes back null and is described
    // below.
    const char* message = lua_tostring(lua, 1);
    if (!message) {
        // An error object may describe itself through __tostring; the result counts only if it is
        // a string.
        if (luaL_callmeta(lua, 1, "__tostring") && lua_type(lua, -1) == LUA_TSTRING)
            message = lua_tostring(lua, -1);
        else
            message = lua_pushfstring(lua, "(error object is a %s value)", luaL_typename(lua, 1));
    }
    // Level 1 leaves this handler itself out of the printed stack.
    luaL_traceback(lua, lua, message, 1);
    return 1;
}

// Runs a host call's body in a frame of its own, so that its C++ locals are gone before a Lua
// error unwinds (a longjmp) past the C function. The body pushes an error text and gives -1 to raise.
template <class Body>
int guarded(lua_State* lua, Body body) {
    // Zero or more is the number of results the body left on the stack. By the time lua_error runs
    // the body has returned, so its strings and vectors are destroyed.
    const int results = body();
    return results < 0 ? lua_error(lua) : results;
}

// Copies the text into Lua, so it outlives the C++ string; the -1 is meant to be returned straight
// from a guarded body.
int raise_text(lua_State* lua, const std::string& text) {
    lua_pushlstring(lua, text.data(), text.size());
    return -1;
}

// Joins the two parts into one number: 12 s and 500000000 ns give 12.5.
double clock_seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Returns the file's bytes unaltered. reason is written only on failure, when the result is empty;
// an empty file is a success with empty text.
std::optional<std::string> file_read(const std::string& path, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // The message is built straight after the failure, while errno still belongs to it; in the
        // read loop below that means before close.
        reason = "could not read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = "could not read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(block, std::size_t(got));
    }
    ::close(fd);
    return text;
}

// Passes the length along, so text with zero bytes in it arrives whole.
void push_string(lua_State* lua, std::string_view text) {
    lua_pushlstring(lua, text.data(), text.size());
}

// Declared ahead because push_node and push_items call each other, one pair of calls for each
// level of the tree.
void push_items(lua_State* lua, const std::vector<ModelItem>& items);

// A node is {class, referent, properties = {name → {type, value}}, children = {…}}.
void push_node(lua_State* lua, const ModelItem* item, const std::vector<ModelItem>& children) {
    // Leaves exactly one table on the stack. A null item makes the root, which has empty
    // properties and the children but neither class nor referent.
    lua_createtable(lua, 0, 4);
    if (item) {
        push_string(lua, item->class_name);
        lua_setfield(lua, -2, "class");
        // Without a referent the field is left out, so Lua reads nil and not an empty text.
        if (!item->referent.empty()) {
            push_string(lua, item->referent);
            lua_setfield(lua, -2, "referent");
        }
    }
    lua_newtable(lua);
    if (item)
        for (const ModelProperty& property : item->properties) {
            lua_createtable(lua, 0, 2);
            push_string(lua, property.type);
            lua_setfield(lua, -2, "type");
            // A simple property has its text as value; one made of fields gets a table from field
            // name to text.
            if (property.fields.empty()) {
                push_string(lua, property.text);
            } else {
                lua_createtable(lua, 0, int(property.fields.size()));
                for (const auto& [name, text] : property.fields) {
                    push_string(lua, text);
                    lua_setfield(lua, -2, name.c_str());
                }
            }
            lua_setfield(lua, -2, "value");
            // Stored by name, so if a name occurs twice the later property replaces the earlier.
            lua_setfield(lua, -2, property.name.c_str());
        }
    lua_setfield(lua, -2, "properties");
    push_items(lua, children);
    lua_setfield(lua, -2, "children");
}

void push_items(lua_State* lua, const std::vector<ModelItem>& items) {
    // Sized in advance for the sequence; the entries keep the vector's order and start at 1, as
    // Lua sequences do.
    lua_createtable(lua, int(items.size()), 0);
    for (std::size_t at = 0; at < items.size(); ++at) {
        push_node(lua, &items[at], items[at].children);
        lua_rawseti(lua, -2, lua_Integer(at + 1));
    }
}

// The module name an engine file is preloaded under: "services/players.lua" → "services.players".
std::string module_name(std::string_view file) {
    std::string name(file.substr(0, file.size() - std::string_view(".lua").size()));
    for (char& c : name)
        if (c == '/')
            c = '.';
    return name;
}

}  // namespace

// The functions of the host table. Each checks its arguments with luaL_check calls first, which
// may jump out of the function, and creates C++ objects with destructors only inside guarded. New
// calls have to keep to that order.
struct HostCalls {
    // Reads the pointer that load binds as the first upvalue, so it works only in functions
    // registered there.
    static Engine& engine(lua_State* lua) { return *static_cast<Engine*>(lua_touserdata(lua, lua_upvalueindex(1))); }

    // Monotonic, so differences between two readings are not upset when the system clock is set;
    // its zero point has no meaning of its own.
    static int now(lua_State* lua) {
        lua_pushnumber(lua, clock_seconds(CLOCK_MONOTONIC));
        return 1;
    }

    // Seconds since the Unix epoch, which can jump when the system clock is changed.
    static int wall(lua_State* lua) {
        lua_pushnumber(lua, clock_seconds(CLOCK_REALTIME));
        return 1;
    }

    static int emit(lua_State* lua) {
        std::size_t size = 0;
        const char* line = luaL_checklstring(lua, 1, &size);
        // Searches the full length, past any zero bytes. The check comes before the line is handed
        // on, because a break inside it would read as two control lines.
        if (std::memchr(line, '\n', size))
            return luaL_error(lua, "host.emit: a control line cannot hold a line break");
        engine(lua).m_actions.emit({line, size});
        return 0;
    }

    // Starts a request and returns nothing; the answer comes later through Engine::http_done. The
    // first argument is the script's own id for the request, which may be any Lua value and is
    // handed back with the outcome.
    static int http(lua_State* lua) {
        luaL_checkany(lua, 1);
        luaL_checkstring(lua, 2);
        luaL_checkstring(lua, 3);
        if (!lua_isnoneornil(lua, 4)) {
            luaL_checktype(lua, 4, LUA_TTABLE);
            lua_pushnil(lua);
            while (lua_next(lua, 4)) {
                // Keys must be real strings, but a number passes as a value. lua_tostring converts
                // in place, and a converted key would break the lua_next walk in the second pass.
                if (lua_type(lua, -2) != LUA_TSTRING || !lua_isstring(lua, -1))
                    return luaL_error(lua, "host.http: headers must map texts to texts");
                lua_pop(lua, 1);
            }
        }
        if (!lua_isnoneornil(lua, 5))
            luaL_checkstring(lua, 5);
        Engine& self = engine(lua);
        // The C++ side knows the request by this number only. The registry reference keeps the
        // script's id from being collected until http_done releases it.
        const std::uint64_t ticket = self.m_next_ticket++;
        lua_pushvalue(lua, 1);
        self.m_http_ids[ticket] = luaL_ref(lua, LUA_REGISTRYINDEX);
        return guarded(lua, [&] {
            HttpRequest request{lua_tostring(lua, 2), lua_tostring(lua, 3), {}, {}};
            if (lua_istable(lua, 4)) {
                lua_pushnil(lua);
                while (lua_next(lua, 4)) {
                    // A copy, so that turning a number into text leaves the key lua_next needs alone.
                    lua_pushvalue(lua, -1);
                    std::size_t size = 0;
                    const char* value = lua_tolstring(lua, -1, &size);
                    // With the copy on top, the value is at -2 and the key at -3.
                    request.headers.emplace_back(lua_tostring(lua, -3), std::string(value, size));
                    // Removes the copy and the value; the key stays for the next lua_next.
                    lua_pop(lua, 2);
                }
            }
            // An absent body leaves the optional unset, which keeps it distinct from an empty
            // text.
            if (lua_isstring(lua, 5)) {
                std::size_t size = 0;
                const char* body = lua_tolstring(lua, 5, &size);
                request.body.emplace(body, size);
            }
            self.m_actions.http(ticket, std::move(request));
            return 0;
        });
    }

    static int spawn(lua_State* lua) {
        luaL_checkstring(lua, 1);
        luaL_checktype(lua, 2, LUA_TTABLE);
        const lua_Integer count = luaL_len(lua, 2);
        // A first pass that only checks, because luaL_error would jump past the destructor of a
        // vector already being filled. The second pass below can then convert without a test.
        for (lua_Integer at = 1; at <= count; ++at) {
            lua_geti(lua, 2, at);
            if (!lua_isstring(lua, -1))
                return luaL_error(lua, "host.spawn: argument %d is not a text", int(at));
            lua_pop(lua, 1);
        }
        return guarded(lua, [&] {
            std::vector<std::string> args;
            for (lua_Integer at = 1; at <= count; ++at) {
                lua_geti(lua, 2, at);
                args.emplace_back(lua_tostring(lua, -1));
                lua_pop(lua, 1);
            }
            // A failed start becomes a Lua error with the reason; a successful one returns the
            // process id.
            const auto spawned = engine(lua).m_actions.spawn(lua_tostring(lua, 1), args);
            if (!spawned.error.empty())
                return raise_text(lua, "host.spawn: " + spawned.error);
            lua_pushinteger(lua, spawned.pid);
            return 1;
        });
    }

    static int send(lua_State* lua) {
        luaL_checkstring(lua, 1);
        std::size_t size = 0;
        const char* line = luaL_checklstring(lua, 2, &size);
        // As in emit, one call carries one line, so a break within it is refused.
        if (std::memchr(line, '\n', size))
            return luaL_error(lua, "host.send: a control line cannot hold a line break");
        return guarded(lua, [&] {
            // Reports the action's outcome as a boolean rather than raising, so the script decides
            // what a false means.
            lua_pushboolean(lua, engine(lua).m_actions.send(lua_tostring(lua, 1), {line, size}));
            return 1;
        });
    }

    static int kill(lua_State* lua) {
        luaL_checkstring(lua, 1);
        return guarded(lua, [&] {
            lua_pushboolean(lua, engine(lua).m_actions.kill(lua_tostring(lua, 1)));
            return 1;
        });
    }

    static int exit(lua_State* lua) {
        // Without an argument the code is 0.
        const lua_Integer code = luaL_optinteger(lua, 1, 0);
        engine(lua).m_actions.exit(int(code));
        return 0;
    }

    // Returns the file's text, or nil and the reason, as Lua's own io functions do, so a script
    // can handle a missing file without pcall.
    static int plugin_file(lua_State* lua) {
        return guarded(lua, [&] {
            std::string reason;
            const auto text = file_read(engine(lua).m_options.plugins + "/" + k_plugin_file_name, reason);
            if (!text) {
                lua_pushnil(lua);
                push_string(lua, reason);
                return 2;
            }
            push_string(lua, *text);
            return 1;
        });
    }

    // Returns a root node whose children are the model's top-level items, or nil and the parse
    // error. The text is parsed in full before anything is pushed.
    static int parse_model(lua_State* lua) {
        std::size_t size = 0;
        const char* text = luaL_checklstring(lua, 1, &size);
        return guarded(lua, [&] {
            const ModelParse model = model_parse({text, size});
            if (!model.ok) {
                lua_pushnil(lua);
                push_string(lua, model.error);
                return 2;
            }
            push_node(lua, nullptr, model.items);
            return 1;
        });
    }
};

// Only creates the Lua state. Until load has succeeded there is no engine table to call into, so
// load has to come before start and the rest.
Engine::Engine(const Options& options, HostActions& actions)
    : m_options(options), m_actions(actions), m_lua(luaL_newstate()), m_engine_ref(LUA_NOREF) {}

// Closing the state also frees the registry references, including ids of requests that were never
// answered.
Engine::~Engine() {
    lua_close(m_lua);
}

namespace {

// Leaves one table on the stack, which load stores as host.args. The keys contain hyphens, so
// scripts have to write args["place-id"].
void args_push(lua_State* lua, const Options& options) {
    lua_newtable(lua);
    push_string(lua, options.plugins);
    lua_setfield(lua, -2, "plugins");
    push_string(lua, options.peer);
    lua_setfield(lua, -2, "peer");
    push_string(lua, options.place);
    lua_setfield(lua, -2, "place");
    lua_pushinteger(lua, options.place_id);
    lua_setfield(lua, -2, "place-id");
    lua_pushinteger(lua, options.game_id);
    lua_setfield(lua, -2, "game-id");
    // Left out when not given, so the script sees nil and can tell it from an id of 0.
    if (options.player_id) {
        lua_pushinteger(lua, *options.player_id);
        lua_setfield(lua, -2, "player-id");
    }
    lua_pushnumber(lua, options.scale);
    lua_setfield(lua, -2, "scale");
    lua_pushboolean(lua, options.no_test_service);
    lua_setfield(lua, -2, "no-test-service");
    lua_pushboolean(lua, options.no_loadstring);
    lua_setfield(lua, -2, "no-loadstring");
    lua_pushinteger(lua, options.history);
    lua_setfield(lua, -2, "history");
}

}  // namespace

// Prepares the state in a fixed order: libraries, the host table, the preloaded modules, then
// main.lua, which may use all of them as it runs. On failure it prints the cause and returns
// false, and the engine must not be used.
bool Engine::load() {
    lua_State* lua = m_lua;
    luaL_openlibs(lua);

    static const luaL_Reg calls[] = {
        {"now", &HostCalls::now},
        {"wall", &HostCalls::wall},
        {"emit", &HostCalls::emit},
        {"http", &HostCalls::http},
        {"spawn", &HostCalls::spawn},
        {"send", &HostCalls::send},
        {"kill", &HostCalls::kill},
        {"exit", &HostCalls::exit},
        {"plugin_file", &HostCalls::plugin_file},
        {"parse_model", &HostCalls::parse_model},
        {nullptr, nullptr},
    };
    lua_newtable(lua);
    lua_pushlightuserdata(lua, this);
    // Takes the pointer off the stack and gives it to every function as its one upvalue.
    luaL_setfuncs(lua, calls, 1);
    args_push(lua, m_options);
    lua_setfield(lua, -2, "args");
    lua_setglobal(lua, "host");

    const EngineFile* main_file = nullptr;
    lua_getglobal(lua, "package");
    lua_getfield(lua, -1, "preload");
    // The modules are only compiled here and run when first required, so their order in the list
    // does not matter. main.lua is set aside to run last.
    for (const EngineFile& file : engine_files()) {
        if (file.name == "main.lua") {
            main_file = &file;
            continue;
        }
        // The leading @ tells Lua the chunk's name is a file name, so errors read like
        // "engine/services/players.lua:12:".
        const std::string chunk = "@engine/" + std::string(file.name);
        if (luaL_loadbuffer(lua, file.text.data(), file.text.size(), chunk.c_str()) != LUA_OK) {
            std::fprintf(stderr, "studio-harness: %s\n", lua_tostring(lua, -1));
            return false;
        }
        // require looks in package.preload first, so modules are found there without touching the
        // disk.
        lua_setfield(lua, -2, module_name(file.name).c_str());
    }
    lua_pop(lua, 2);
    if (!main_file) {
        std::fputs("studio-harness: the engine has no main.lua\n", stderr);
        return false;
    }

    // Placed below the chunk, so that at lua_pcall the handler is at index -2.
    lua_pushcfunction(lua, traceback);
    if (luaL_loadbuffer(lua, main_file->text.data(), main_file->text.size(), "@engine/main.lua") != LUA_OK) {
        std::fprintf(stderr, "studio-harness: %s\n", lua_tostring(lua, -1));
        return false;
    }
    if (lua_pcall(lua, 0, 1, -2) != LUA_OK) {
        std::fprintf(stderr, "studio-harness: engine/main.lua: %s\n", lua_tostring(lua, -1));
        return false;
    }
    if (!lua_istable(lua, -1)) {
        std::fputs("studio-harness: engine/main.lua does not return the engine table\n", stderr);
        return false;
    }
    // Takes the engine table off the stack and keeps it alive in the registry; the handler is then
    // on top and is popped next.
    m_engine_ref = luaL_ref(lua, LUA_REGISTRYINDEX);
    lua_pop(lua, 1);
    return true;
}

// Expects the arguments on the stack; calls engine[function] with them and leaves its results there.
bool Engine::call(const char* function, int arguments, int results) {
    lua_State* lua = m_lua;
    // The stack height without the arguments. A failed call returns to it, arguments removed; a
    // successful one leaves just the results above it.
    const int base = lua_gettop(lua) - arguments;
    lua_pushcfunction(lua, traceback);
    lua_rawgeti(lua, LUA_REGISTRYINDEX, m_engine_ref);
    lua_getfield(lua, -1, function);
    lua_remove(lua, -2);
    if (lua_type(lua, -1) != LUA_TFUNCTION) {
        // Each missing function is reported once per process, since step and the line calls may
        // come again and again.
        static std::set<std::string> reported;
        if (reported.insert(function).second)
            std::fprintf(stderr, "studio-harness: engine.%s is not a function\n", function);
        lua_settop(lua, base);
        return false;
    }
    // Under them, the handler and the function, in that order.
    lua_rotate(lua, base + 1, 2);
    // With base 0 and two arguments the stack went from a, b, handler, function to handler,
    // function, a, b: the handler is at base + 1 and the function directly below its arguments, as
    // lua_pcall requires.
    if (lua_pcall(lua, arguments, results, base + 1) != LUA_OK) {
        std::fprintf(stderr, "studio-harness: engine.%s: %s\n", function, lua_tostring(lua, -1));
        lua_settop(lua, base);
        return false;
    }
    // Takes the handler out from under the results, which move down to start at base + 1.
    lua_remove(lua, base + 1);
    return true;
}

void Engine::start() {
    call("start", 0, 0);
}

void Engine::control(std::string_view line) {
    push_string(m_lua, line);
    call("control", 1, 0);
}

// Delivers an outcome at most once: the ticket is erased before the script is called, and an
// unknown ticket is ignored.
void Engine::http_done(const HttpOutcome& outcome) {
    lua_State* lua = m_lua;
    const auto found = m_http_ids.find(outcome.ticket);
    if (found == m_http_ids.end())
        return;
    // The id is pushed before its reference is released, so the stack keeps it alive.
    lua_rawgeti(lua, LUA_REGISTRYINDEX, found->second);
    luaL_unref(lua, LUA_REGISTRYINDEX, found->second);
    m_http_ids.erase(found);
    lua_newtable(lua);
    // The script gets either error alone or status, message, headers and body, so testing for
    // error is enough to tell them apart.
    if (!outcome.error.empty()) {
        push_string(lua, outcome.error);
        lua_setfield(lua, -2, "error");
    } else {
        lua_pushinteger(lua, outcome.status);
        lua_setfield(lua, -2, "status");
        push_string(lua, outcome.message);
        lua_setfield(lua, -2, "message");
        lua_newtable(lua);
        for (const auto& [name, value] : outcome.headers) {
            push_string(lua, value);
            // Headers are keyed by name as received; of two with the same name the later one
            // remains.
            lua_setfield(lua, -2, name.c_str());
        }
        lua_setfield(lua, -2, "headers");
        push_string(lua, outcome.body);
        lua_setfield(lua, -2, "body");
    }
    call("http_done", 2, 0);
}

void Engine::peer_line(const std::string& name, std::string_view line) {
    push_string(m_lua, name);
    push_string(m_lua, line);
    call("peer_line", 2, 0);
}

void Engine::peer_exit(const std::string& name, int code) {
    push_string(m_lua, name);
    lua_pushinteger(m_lua, code);
    call("peer_exit", 2, 0);
}

// Returns the number the script's step gives, or nothing if it returned something else or failed;
// the caller cannot tell those two apart.
std::optional<double> Engine::step() {
    if (!call("step", 0, 1))
        return std::nullopt;
    std::optional<double> wait;
    // Checks the actual type, so a text such as "5" is not taken for a number.
    if (lua_type(m_lua, -1) == LUA_TNUMBER)
        wait = lua_tonumber(m_lua, -1);
    lua_pop(m_lua, 1);
    return wait;
}

}  // namespace corvanta::studio_harness
