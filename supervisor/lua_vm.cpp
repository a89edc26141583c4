// The Lua 5.4 plugin VM. Lua is the C++ build of the library, so its errors unwind as exceptions
// and our frames' destructors run; every call that can raise outside a running coroutine goes
// through `protect`, because an error with no protected call around it would abort the process.
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include "supervisor/plugin_vm.hpp"

namespace corvanta::supervisor {

namespace {

using Clock = std::chrono::steady_clock;

// How many VM instructions pass between two looks at the clock. A smaller number notices the
// deadline sooner but slows all plugin code.
constexpr int k_hook_instructions = 1000;
// Limits both directions of conversion. It is also what stops a table that contains itself, which
// would otherwise recurse without end.
constexpr int k_json_depth = 200;

// `corvanta.null`: where a JSON array holds null, so that the positions after it stay put.
char k_null_marker = 0;

// Appended only when the compiler reports a syntax error, not to runtime errors.
constexpr const char* k_syntax_hint =
    " (plugins run as Lua 5.4: Luau type annotations, compound assignment such as +=, continue and "
    "interpolated strings are not supported)";

// One function per capability kind; the positional arguments become the payload's keys in this
// order. A kind without names takes one table that is the payload itself.
struct CapabilityKind {
    // Handed to the host as the request's kind, and put after "corvanta." in error messages.
    const char* kind;
    const char* table;  // the member of `corvanta` it sits in, or nullptr
    const char* name;
    std::vector<const char*> arguments;
    bool whole_table = false;
};

// Each Lua capability function stores its position in this list and looks its entry up on every
// call, so the list must stay unchanged once a VM is built.
const std::vector<CapabilityKind>& capability_kinds() {
    static const std::vector<CapabilityKind> kinds = {
        {"open", nullptr, "open", {"url"}},
        {"browse", nullptr, "browse", {"url", "tile", "title"}},
        {"wait", nullptr, "wait", {"seconds"}},
        {"randomBytes", nullptr, "randomBytes", {"count"}},
        {"claude.usage", "claude", "usage", {"days"}},
        {"media.state", "media", "state", {}},
        {"media.command", "media", "command", {"name", "value"}},
        {"fetch", nullptr, "fetch", {"url", "options"}},
        {"relay", nullptr, "relay", {}, true},
        {"storage.get", "storage", "get", {"key"}},
        {"storage.set", "storage", "set", {"key", "value"}},
        {"storage.keys", "storage", "keys", {}},
        {"secrets.get", "secrets", "get", {"key"}},
        {"secrets.set", "secrets", "set", {"key", "value"}},
        {"oauth.token", "oauth", "token", {}},
        {"oauth.clear", "oauth", "clear", {}},
        {"oauth.status", "oauth", "status", {}},
        {"oauth.authorize", "oauth", "authorize", {}, true},
        {"assets.open", "assets", "open", {"name"}},
        {"assets.list", "assets", "list", {}},
        {"assets.write", "assets", "write", {"bytes", "mime"}},
        {"assets.close", "assets", "close", {"handle"}},
    };
    return kinds;
}

// Lua value at `index` as JSON: a table whose keys are exactly 1..n is an array (so {} is []),
// any other table an object with its keys sorted; metatables are not consulted.
Json lua_to_json(lua_State* L, int index, int depth) {
    // Problems are thrown as C++ exceptions; callers turn them into Lua errors, either in
    // `trampoline` or in `argument_json`.
    if (depth > k_json_depth)
        throw std::runtime_error("a table nested more than 200 levels deep (one that holds itself?) cannot be sent");
    // The pushes below would shift a relative index such as -1, so it is made absolute first.
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        return nullptr;
    case LUA_TBOOLEAN:
        return static_cast<bool>(lua_toboolean(L, index));
    case LUA_TNUMBER: {
        // Keeps Lua's two number kinds apart: 3 is sent as an integer, 3.0 as a floating-point
        // number.
        if (lua_isinteger(L, index))
            return static_cast<std::int64_t>(lua_tointeger(L, index));
        const double number = lua_tonumber(L, index);
        if (!std::isfinite(number))
            throw std::runtime_error("NaN and infinite numbers cannot be sent");
        return number;
    }
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    case LUA_TLIGHTUSERDATA:
        // Only the address of the marker counts as null; any other light userdata goes on to the
        // error at the end.
        if (lua_touserdata(L, index) == &k_null_marker)
            return nullptr;
        break;
    case LUA_TTABLE: {
        luaL_checkstack(L, 3, "nested too deeply");
        lua_Integer count = 0;
        lua_Integer highest = 0;
        bool sequence = true;
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            ++count;
            if (lua_isinteger(L, -2) && lua_tointeger(L, -2) >= 1)
                highest = std::max(highest, lua_tointeger(L, -2));
            else
                sequence = false;
            lua_pop(L, 1);
        }
        // Keys are distinct, so positive integers whose largest equals their count must be exactly
        // 1..n. Keys 1, 2, 3 give count 3 and highest 3, an array; keys 1, 2, 4 give count 3 and
        // highest 4, an object. An empty table gives 0 and 0, an array.
        if (sequence && highest == count) {
            Json array = Json::array();
            for (lua_Integer at = 1; at <= count; ++at) {
                lua_rawgeti(L, index, at);
                array.push_back(lua_to_json(L, -1, depth + 1));
                lua_pop(L, 1);
            }
            return array;
        }
        std::vector<std::pair<std::string, Json>> members;
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            std::string key;
            // The type is tested before `lua_tolstring`, because that call would turn a number key
            // into a string in place and confuse the next `lua_next`.
            if (lua_type(L, -2) == LUA_TSTRING) {
                std::size_t length = 0;
                const char* text = lua_tolstring(L, -2, &length);
                key.assign(text, length);
            } else if (lua_isinteger(L, -2)) {
                // Integer keys of a table with gaps become text: {[1]="a", [3]="b"} is sent with
                // the members "1" and "3".
                key = std::to_string(lua_tointeger(L, -2));
            } else {
                throw std::runtime_error(std::string("a table key of type ") + luaL_typename(L, -2) +
                                         " cannot be sent");
            }
            members.emplace_back(std::move(key), lua_to_json(L, -1, depth + 1));
            lua_pop(L, 1);
        }
        // Lua walks a table in no fixed order; sorting makes equal tables give the same member
        // order.
        std::sort(members.begin(), members.end(),
                  [](const auto& left, const auto& right) { return left.first < right.first; });
        Json object = Json::object();
        for (auto& [key, value] : members)
            object[key] = std::move(value);
        return object;
    }
    default:
        break;
    }
    throw std::runtime_error(std::string("a ") + luaL_typename(L, index) + " cannot be sent to the host");
}

// JSON as a Lua value on top of the stack. Null is nil, except inside an array.
void json_push(lua_State* L, const Json& value, int depth) {
    if (depth > k_json_depth)
        throw std::runtime_error("the value is nested more than 200 levels deep");
    // Raises a Lua error when there is no room, so this function must run under a protected call,
    // as its callers arrange through `protect`.
    luaL_checkstack(L, 3, "nested too deeply");
    switch (value.type()) {
    case Json::value_t::boolean:
        lua_pushboolean(L, value.get<bool>());
        return;
    case Json::value_t::number_integer:
        lua_pushinteger(L, static_cast<lua_Integer>(value.get<std::int64_t>()));
        return;
    case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        // Lua integers are signed 64-bit. 9223372036854775807 still fits, while
        // 9223372036854775808 becomes a float and may lose its last digits.
        if (number <= static_cast<std::uint64_t>(LUA_MAXINTEGER))
            lua_pushinteger(L, static_cast<lua_Integer>(number));
        else
            lua_pushnumber(L, static_cast<lua_Number>(number));
        return;
    }
    case Json::value_t::number_float:
        lua_pushnumber(L, value.get<double>());
        return;
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        lua_pushlstring(L, text.data(), text.size());
        return;
    }
    case Json::value_t::array: {
        // The size is only a hint for preallocation, capped at 1048576 entries; a longer array
        // still goes in whole, as the table grows.
        lua_createtable(L, static_cast<int>(std::min<std::size_t>(value.size(), 1 << 20)), 0);
        lua_Integer at = 0;
        for (const Json& element : value) {
            // [1, null, 3] keeps 3 at position 3 because the marker fills position 2.
            // `lua_to_json` turns the marker back into null.
            if (element.is_null())
                lua_pushlightuserdata(L, &k_null_marker);
            else
                json_push(L, element, depth + 1);
            lua_rawseti(L, -2, ++at);
        }
        return;
    }
    case Json::value_t::object: {
        lua_createtable(L, 0, static_cast<int>(std::min<std::size_t>(value.size(), 1 << 20)));
        for (const auto& [key, element] : value.items()) {
            // Lua cannot store nil in a table, and a missing key reads as nil anyway, so the
            // plugin sees the same thing.
            if (element.is_null())
                continue;
            lua_pushlstring(L, key.data(), key.size());
            json_push(L, element, depth + 1);
            lua_rawset(L, -3);
        }
        return;
    }
    default:
        lua_pushnil(L);
        return;
    }
}

// Runs no metamethod and converts nothing in place, so it is usable outside a protected call,
// where a raised error would abort. That is why an error table gives only its type and not its
// `__tostring` text.
std::string error_text(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    case LUA_TNUMBER:
        if (lua_isinteger(L, index))
            return std::to_string(lua_tointeger(L, index));
        return std::to_string(lua_tonumber(L, index));
    default:
        return std::string("an error object of type ") + luaL_typename(L, index);
    }
}

// Whole mebibytes, rounded down: 67108864 bytes reads as 64 MiB.
std::string memory_text(std::size_t bytes) {
    return "the plugin needed more than " + std::to_string(bytes / (1024 * 1024)) +
           " MiB of memory, so it was stopped";
}

class LuaVm;
// Lua copies the main thread's extra space into each new coroutine, so the pointer stored once in
// `open` is found from any thread of the state, including coroutines the plugin makes.
LuaVm* vm_of(lua_State* L) { return *static_cast<LuaVm**>(lua_getextraspace(L)); }

// One plugin's Lua state and its runs. `load` and `call` put a function on a new coroutine with
// `thread_make` and drive it with `step`. A capability call yields, `step` reports Waiting, and
// `resume` later feeds the answer in and steps again. Any other outcome makes `step` drop the
// coroutine. `open` must have succeeded before any of this.
class LuaVm final : public PluginVm {
public:
    LuaVm(PluginHost& host, const VmLimits& limits) : m_host(host), m_limits(limits) {}

    // `lua_close` frees its blocks through `allocate`, which still uses this object's members;
    // they are alive because the destructor body runs before they are destroyed.
    ~LuaVm() override {
        if (m_state != nullptr)
            lua_close(m_state);
    }

    // The Lua state holds this object's address, as allocator data and in its extra space, so the
    // object must never be copied elsewhere.
    LuaVm(const LuaVm&) = delete;
    LuaVm& operator=(const LuaVm&) = delete;

    bool open(const PluginInfo& info, std::string& error) {
        m_state = lua_newstate(&LuaVm::allocate, this);
        if (m_state == nullptr) {
            error = "could not make a Lua state for the plugin";
            return false;
        }
        *static_cast<LuaVm**>(lua_getextraspace(m_state)) = this;
        // Coroutines inherit the hook from the thread that creates them, so it is set before
        // anything else can run. While the sandbox is built `m_running` is null and the hook does
        // nothing.
        lua_sethook(m_state, &LuaVm::hook, LUA_MASKCOUNT, k_hook_instructions);
        const int status = protect(0, [&](lua_State* L) { sandbox_build(L, info); }, &error);
        return status == LUA_OK;
    }

    RunOutcome load(RunId run, std::string_view source, std::string_view chunk_name) override {
        // Editors on some systems put a byte-order mark in front; Lua would read it as code.
        if (source.substr(0, 3) == "\xEF\xBB\xBF")
            source.remove_prefix(3);
        // Both are set before any plugin code runs, because `api_every` accepts timers only while
        // they describe the run in progress.
        m_load_run = run;
        m_loading = true;
        // The leading "=" makes Lua show the rest as it is in messages, such as "main.lua:3:",
        // instead of wrapping it as a piece of source.
        const std::string name = "=" + std::string(chunk_name);
        std::string syntax_error;
        int load_status = LUA_OK;
        lua_State* thread = nullptr;
        std::string error;
        const int status = protect(0, [&](lua_State* L) {
            // Mode "t" accepts source text only and refuses precompiled chunks. The status is
            // returned rather than raised, so a compile error can be told from a failure of the
            // call around it.
            load_status = luaL_loadbufferx(L, source.data(), source.size(), name.c_str(), "t");
            if (load_status != LUA_OK) {
                syntax_error = error_text(L, -1);
                lua_pop(L, 1);
                return;
            }
            thread = thread_make(L, run, 1);
        }, &error);
        RunOutcome outcome;
        // Checked first, because when the protected call itself failed, `load_status` may never
        // have been set and `thread` may still be null.
        if (status != LUA_OK)
            outcome = setup_failure(status, error);
        else if (load_status == LUA_ERRMEM)
            outcome = ended(memory_text(m_limits.memory_bytes));
        else if (load_status != LUA_OK)
            outcome = failed(syntax_error + (load_status == LUA_ERRSYNTAX ? k_syntax_hint : ""));
        else
            outcome = step(run, thread, 0);
        // A file that waits on a capability at its top level is still loading, so the flag stays
        // set and `resume` clears it when that run is over.
        if (outcome.state != RunOutcome::State::Waiting)
            m_loading = false;
        return outcome;
    }

    // Starts a new run for a registered handler. An empty optional means that nothing is
    // registered for it, which is not a failure; no coroutine is made then.
    std::optional<RunOutcome> call(RunId run, const Handler& handler, const Json& argument) override {
        int function = LUA_NOREF;
        bool with_argument = false;
        switch (handler.kind) {
        case HandlerKind::Action:
            function = m_action;
            with_argument = true;
            break;
        case HandlerKind::Tool:
            // Looked up with `find`, so asking for an unknown tool adds no entry to the map.
            if (auto found = m_tools.find(handler.tool); found != m_tools.end())
                function = found->second;
            with_argument = true;
            break;
        case HandlerKind::Timer:
            // `handler.timer` is the position of the `corvanta.every` call in the file, counted
            // from 0, the same index as in `timer_periods`.
            if (handler.timer < m_timers.size())
                function = m_timers[handler.timer];
            break;
        case HandlerKind::Dispose:
            function = m_dispose;
            break;
        }
        if (function == LUA_NOREF)
            return std::nullopt;
        lua_State* thread = nullptr;
        std::string error;
        const int status = protect(0, [&](lua_State* L) {
            // The function goes below its argument, the order `lua_resume` expects on a fresh
            // coroutine. With an argument two values move over and `step` is told 1, since the
            // function itself is not counted.
            lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            if (with_argument)
                json_push(L, argument, 0);
            thread = thread_make(L, run, with_argument ? 2 : 1);
        }, &error);
        if (status != LUA_OK)
            return setup_failure(status, error);
        return step(run, thread, with_argument ? 1 : 0);
    }

    // Continues a run that `step` reported as Waiting. What is pushed here becomes the return
    // values of the capability call in the plugin: the value alone on success, nil and a text on
    // failure.
    RunOutcome resume(RunId run, bool ok, const Json& value) override {
        auto found = m_waiting.find(run);
        if (found == m_waiting.end())
            return failed("that run is not waiting");
        lua_State* thread = found->second.thread;
        std::string error;
        int given = 0;
        const int status = protect(0, [&](lua_State* L) {
            if (ok) {
                json_push(L, value, 0);
                given = 1;
            } else {
                lua_pushnil(L);
                // A string is passed without JSON quotes; any other error value is passed as its
                // JSON text.
                const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
                lua_pushlstring(L, text.data(), text.size());
                given = 2;
            }
            // `lua_xmove` does not check the room on the receiving side. The error is raised on
            // `L`, since the waiting coroutine is not running and has no protected call of its
            // own.
            if (!lua_checkstack(thread, given))
                luaL_error(L, "the plugin's stack is full");
            lua_xmove(L, thread, given);
        }, &error);
        RunOutcome outcome = status == LUA_OK ? step(run, thread, given) : setup_failure(status, error);
        // `step` drops a finished run itself, but after a failure here it was never called, so the
        // run has to be dropped at this point or its coroutine would stay referenced.
        if (status != LUA_OK)
            run_forget(run);
        if (run == m_load_run && outcome.state != RunOutcome::State::Waiting)
            m_loading = false;
        return outcome;
    }

    Json timer_periods() const override { return m_periods; }

private:
    // A run's coroutine together with the registry reference that keeps it from being collected;
    // `thread` is valid only while `ref` is held.
    struct Waiting {
        lua_State* thread = nullptr;
        int ref = LUA_NOREF;
    };

    // Nothing sets this back to None: once a run has overstayed its time, every later `step` of
    // this VM reports Ended.
    enum class Kill { None, Time };

    static void* allocate(void* data, void* block, std::size_t old_size, std::size_t new_size) {
        auto* vm = static_cast<LuaVm*>(data);
        // For a new block Lua passes a type code in `old_size` rather than a size, so it must not
        // be counted.
        const std::size_t old = block != nullptr ? old_size : 0;
        if (new_size == 0) {
            std::free(block);
            vm->m_used -= old;
            return nullptr;
        }
        // Only growth can be refused, because Lua relies on shrinking to succeed. With a limit of
        // 100 and 90 in use, growing a block from 10 to 30 would make 90 - 10 + 30 = 110 and is
        // refused. Lua then collects garbage and tries again before it raises a memory error.
        if (new_size > old && vm->m_used - old + new_size > vm->m_limits.memory_bytes)
            return nullptr;
        void* moved = std::realloc(block, new_size);
        // A failed `realloc` leaves the old block as it was, so the count must not change either.
        if (moved == nullptr)
            return nullptr;
        vm->m_used = vm->m_used - old + new_size;
        return moved;
    }

    // Past the deadline every instruction raises, so a plugin that catches the error with pcall
    // only meets it again at its next instruction, until nothing of the run is left.
    static void hook(lua_State* L, lua_Debug*) {
        LuaVm* vm = vm_of(L);
        if (vm->m_kill == Kill::None) {
            // Only the time inside `step` is limited; between runs there is no running coroutine
            // and the deadline is stale.
            if (vm->m_running == nullptr || Clock::now() < vm->m_deadline)
                return;
            vm->m_kill = Kill::Time;
            lua_Debug where{};
            std::string place;
            // Level 0 is the function being run. Its line is -1 when it has no line information,
            // and then the message goes without a position.
            if (lua_getstack(L, 0, &where) && lua_getinfo(L, "Sl", &where) && where.currentline > 0)
                place = std::string(where.short_src) + ":" + std::to_string(where.currentline) + ": ";
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(vm->m_limits.slice).count();
            vm->m_kill_message = place + "ran for " + std::to_string(seconds) +
                                 " seconds without returning, so the plugin was stopped (use corvanta.every "
                                 "for work that repeats)";
        }
        // The hook setting belongs to one coroutine. If the error ends a coroutine the plugin
        // made, the one that resumed it still has the longer interval, meets the hook there, and
        // is switched to 1 in turn.
        lua_sethook(L, &LuaVm::hook, LUA_MASKCOUNT, 1);
        lua_pushstring(L, vm->m_kill_message.c_str());
        lua_error(L);
    }

    // Runs `work` on the main thread inside a protected call, with the `arguments` values on top of
    // the stack passed along (at indices 2 and up); our own exceptions become Lua errors there.
    template <typename Work>
    int protect(int arguments, Work&& work, std::string* error) {
        lua_State* L = m_state;
        // `lua_checkstack` reports failure instead of raising, which matters here because no
        // protected call is active yet.
        if (!lua_checkstack(L, 3)) {
            *error = "the plugin's stack is full";
            return LUA_ERRRUN;
        }
        lua_pushcfunction(L, &LuaVm::trampoline<std::remove_reference_t<Work>>);
        lua_pushlightuserdata(L, &work);
        // Moves the function and the pointer below the arguments: with one value v the stack goes
        // from v, f, p to f, p, v. Inside the call the pointer is then at index 1 and v at index
        // 2.
        lua_rotate(L, -(arguments + 2), 2);
        // Asks for no results, so `work` hands its results back through the variables it captured,
        // and the main stack returns to its height without the arguments.
        const int status = lua_pcall(L, arguments + 1, 0, 0);
        if (status != LUA_OK) {
            *error = error_text(L, -1);
            lua_pop(L, 1);
        }
        return status;
    }

    template <typename Work>
    static int trampoline(lua_State* L) {
        auto& work = *static_cast<Work*>(lua_touserdata(L, 1));
        std::string failure;
        // Only `std::exception` is caught. Lua's own errors are thrown as another type and must
        // pass through to `lua_pcall` untouched.
        try {
            work(L);
            return 0;
        } catch (const std::exception& problem) {
            failure = problem.what();
        }
        // Raised after the handler has ended, from a copy of the text, so the Lua error does not
        // start inside a `catch` block.
        lua_pushlstring(L, failure.data(), failure.size());
        return lua_error(L);
    }

    // A new coroutine for `run`, given the `values` on top of the main stack (its function, then its
    // arguments); it is held in the registry until the run is over.
    lua_State* thread_make(lua_State* L, RunId run, int values) {
        lua_State* thread = lua_newthread(L);
        // `lua_newthread` leaves the new thread above the values; the rotation puts it below them,
        // from f, a, T to T, f, a. The values can then move over, leaving T on top for `luaL_ref`
        // to pop.
        lua_rotate(L, -(values + 1), 1);
        if (!lua_checkstack(thread, values + LUA_MINSTACK))
            luaL_error(L, "the plugin's stack is full");
        lua_xmove(L, thread, values);
        const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        // The entry exists from here on, while the run executes as well as while it waits. The run
        // id must not be in use, because the entry under it is replaced.
        m_waiting[run] = Waiting{thread, ref};
        return thread;
    }

    // After this the collector may free the coroutine, so its stack must not be read any more. An
    // unknown run is ignored.
    void run_forget(RunId run) {
        auto found = m_waiting.find(run);
        if (found == m_waiting.end())
            return;
        luaL_unref(m_state, LUA_REGISTRYINDEX, found->second.ref);
        m_waiting.erase(found);
    }

    // Runs the coroutine until it finishes, fails or waits, and turns that into an outcome.
    // `arguments` counts the values on the coroutine's stack, without the function on a first
    // start.
    RunOutcome step(RunId run, lua_State* thread, int arguments) {
        m_running = thread;
        m_running_run = run;
        m_requested = false;
        // Set anew on every step, so time spent waiting for the host does not count: a run may
        // last long in total as long as each stretch stays within the slice.
        m_deadline = Clock::now() + m_limits.slice;
        int results = 0;
        const int status = lua_resume(thread, m_state, arguments, &results);
        m_running = nullptr;
        RunOutcome outcome;
        // Looked at before the status, because the plugin may have caught the error and then
        // yielded or returned as if nothing had happened.
        if (m_kill == Kill::Time) {
            outcome = ended(m_kill_message);
        } else if (status == LUA_YIELD) {
            lua_pop(thread, results);
            // Tells a capability's yield from a plain `coroutine.yield`. The early return skips
            // `run_forget`, which keeps the coroutine alive for `resume`.
            if (m_requested) {
                outcome.state = RunOutcome::State::Waiting;
                return outcome;
            }
            outcome = failed("a handler gave up control without waiting on a capability (coroutine.yield "
                             "outside a coroutine of the plugin's own)");
        } else if (status == LUA_OK) {
            outcome.state = RunOutcome::State::Finished;
            if (results > 0) {
                // Only the first result is sent: for `return a, b` there are 2 results, one is
                // popped, and a is left on top.
                lua_pop(thread, results - 1);
                std::string error;
                if (!lua_checkstack(m_state, 1)) {
                    outcome = failed("the plugin's stack is full");
                } else {
                    lua_xmove(thread, m_state, 1);
                    // Conversion can throw or raise, so it runs under `protect` on the main state.
                    // Index 1 there is the pointer to the lambda, which puts the value at index 2.
                    const int converted = protect(1, [&](lua_State* L) {
                        outcome.value = lua_to_json(L, 2, 0);
                    }, &error);
                    if (converted != LUA_OK)
                        outcome = setup_failure(converted, "its result cannot be sent to the host: " + error);
                }
            }
        } else if (status == LUA_ERRMEM) {
            outcome = ended(memory_text(m_limits.memory_bytes));
        } else if (status < LUA_OK) {
            // Something other than a Lua error unwound the run; the state cannot be trusted.
            outcome = ended("the plugin's code stopped in an unexpected way");
        } else {
            // `lua_resume` leaves the error object on top of the coroutine's stack; it has to be
            // read before `run_forget` lets the coroutine go.
            outcome = failed(error_text(thread, -1));
        }
        run_forget(run);
        return outcome;
    }

    // Running out of memory ends the plugin's VM as an outcome, while any other error only fails
    // the one run.
    RunOutcome setup_failure(int status, const std::string& error) {
        if (status == LUA_ERRMEM)
            return ended(memory_text(m_limits.memory_bytes));
        return failed(error);
    }

    static RunOutcome failed(std::string error) {
        RunOutcome outcome;
        outcome.state = RunOutcome::State::Failed;
        outcome.error = std::move(error);
        return outcome;
    }

    static RunOutcome ended(std::string error) {
        RunOutcome outcome;
        outcome.state = RunOutcome::State::Ended;
        outcome.error = std::move(error);
        return outcome;
    }

    // The base library without its ways to load code or reach the process, string, table, math,
    // utf8, coroutine, three functions of os, and `corvanta`.
    void sandbox_build(lua_State* L, const PluginInfo& info) {
        luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
        lua_pop(L, 1);
        const std::pair<const char*, lua_CFunction> libraries[] = {
            {LUA_STRLIBNAME, luaopen_string}, {LUA_TABLIBNAME, luaopen_table}, {LUA_MATHLIBNAME, luaopen_math},
            {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_COLIBNAME, luaopen_coroutine}};
        for (const auto& [name, opener] : libraries) {
            luaL_requiref(L, name, opener, 1);
            lua_pop(L, 1);
        }
        // Opened without becoming a global (the last argument is 0); three of its functions are
        // copied into a fresh table, which is the one plugins see as `os`.
        luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 0);
        lua_createtable(L, 0, 3);
        for (const char* name : {"time", "date", "clock"}) {
            // The fetched function is pushed on top, so for the `setfield` that follows the new
            // table is at -2, just as the full one was for this call.
            lua_getfield(L, -2, name);
            lua_setfield(L, -2, name);
        }
        lua_setglobal(L, "os");
        lua_pop(L, 1);
        for (const char* name : {"dofile", "loadfile", "load", "print", "collectgarbage", "warn", "require"}) {
            lua_pushnil(L);
            lua_setglobal(L, name);
        }
        lua_getglobal(L, "string");
        lua_pushnil(L);
        // String methods look in this same table, so ("x"):dump() is gone along with string.dump.
        lua_setfield(L, -2, "dump");
        lua_pop(L, 1);
        // A finalizer runs with the hooks off, so one that loops would hang every plugin.
        lua_getglobal(L, "setmetatable");
        // The original function, on top of the stack, becomes upvalue 1 of the replacement, which
        // calls it after its own check.
        lua_pushcclosure(L, &LuaVm::api_setmetatable, 1);
        lua_setglobal(L, "setmetatable");

        lua_newtable(L);
        const std::pair<const char*, lua_CFunction> functions[] = {
            {"render", &LuaVm::api_render}, {"patch", &LuaVm::api_patch},     {"onAction", &LuaVm::api_on_action},
            {"onTool", &LuaVm::api_on_tool}, {"every", &LuaVm::api_every},    {"log", &LuaVm::api_log},
            {"notify", &LuaVm::api_notify},  {"onDispose", &LuaVm::api_on_dispose}};
        for (const auto& [name, function] : functions) {
            lua_pushcfunction(L, function);
            lua_setfield(L, -2, name);
        }
        const auto& kinds = capability_kinds();
        for (std::size_t at = 0; at < kinds.size(); ++at) {
            const CapabilityKind& kind = kinds[at];
            if (kind.table != nullptr) {
                // The first kind of a group makes the table and later ones find it: "storage.get"
                // creates `corvanta.storage`, "storage.set" reuses it. The extra copy is needed
                // because `lua_setfield` pops the value it stores.
                if (lua_getfield(L, -1, kind.table) != LUA_TTABLE) {
                    lua_pop(L, 1);
                    lua_newtable(L);
                    lua_pushvalue(L, -1);
                    lua_setfield(L, -3, kind.table);
                }
            }
            // One C function serves all kinds; this position, kept as its upvalue, tells it which
            // entry it was called for.
            lua_pushinteger(L, static_cast<lua_Integer>(at));
            lua_pushcclosure(L, &LuaVm::api_capability, 1);
            // At -2 lies the group's table, or `corvanta` itself for a kind without a group; only
            // a group's table is popped afterwards.
            lua_setfield(L, -2, kind.name);
            if (kind.table != nullptr)
                lua_pop(L, 1);
        }
        lua_pushlightuserdata(L, &k_null_marker);
        lua_setfield(L, -2, "null");
        lua_pushlstring(L, info.id.data(), info.id.size());
        lua_setfield(L, -2, "id");
        lua_pushlstring(L, info.slot.data(), info.slot.size());
        lua_setfield(L, -2, "slot");
        // Anything but an array becomes an empty table, so plugins can loop over `corvanta.tiles`
        // without checking; `settings` is treated likewise for objects.
        json_push(L, info.tiles.is_array() ? info.tiles : Json::array(), 0);
        lua_setfield(L, -2, "tiles");
        json_push(L, info.settings.is_object() ? info.settings : Json::object(), 0);
        lua_setfield(L, -2, "settings");
        lua_setglobal(L, "corvanta");
    }

    // A value for the host, or a Lua error naming the function that was given it.
    static Json argument_json(lua_State* L, int index, const char* function) {
        std::string failure;
        try {
            return lua_to_json(L, index, 0);
        } catch (const std::exception& problem) {
            failure = problem.what();
        }
        luaL_error(L, "%s: %s", function, failure.c_str());
        // Never reached, since `luaL_error` does not return; it is there because the function must
        // end with a value.
        return nullptr;
    }

    // Hands an event to the host. `type` is also the name of the Lua function, so a refusal to
    // render reads "corvanta.render: ..." and reaches the plugin as an error it can catch with
    // pcall.
    static int event_send(lua_State* L, const char* type, Json fields) {
        std::optional<std::string> refused;
        std::string failure;
        try {
            refused = vm_of(L)->m_host.plugin_event(type, std::move(fields));
        } catch (const std::exception& problem) {
            failure = problem.what();
        }
        if (!failure.empty())
            return luaL_error(L, "corvanta.%s: %s", type, failure.c_str());
        if (refused)
            return luaL_error(L, "corvanta.%s: %s", type, refused->c_str());
        return 0;
    }

    static int api_render(lua_State* L) {
        // A string or nil is refused here, before conversion. An empty table passes and is sent as
        // [].
        luaL_checktype(L, 1, LUA_TTABLE);
        const char* tile = luaL_optstring(L, 2, nullptr);
        Json fields = Json::object();
        fields["tree"] = argument_json(L, 1, "corvanta.render");
        if (tile != nullptr)
            fields["tile"] = tile;
        return event_send(L, "render", std::move(fields));
    }

    static int api_patch(lua_State* L) {
        luaL_checktype(L, 1, LUA_TTABLE);
        const char* tile = luaL_optstring(L, 2, nullptr);
        Json fields = Json::object();
        fields["patches"] = argument_json(L, 1, "corvanta.patch");
        if (tile != nullptr)
            fields["tile"] = tile;
        return event_send(L, "patch", std::move(fields));
    }

    static int api_log(lua_State* L) {
        const int count = lua_gettop(L);
        std::string message;
        for (int at = 1; at <= count; ++at) {
            std::size_t length = 0;
            const char* text = luaL_tolstring(L, at, &length);
            // `luaL_tolstring` honours `__tostring` and pushes its result, hence the pop in each
            // round. log("a", nil, 3) gives "a nil 3".
            if (at > 1)
                message.push_back(' ');
            message.append(text, length);
            lua_pop(L, 1);
        }
        Json fields = Json::object();
        fields["message"] = std::move(message);
        return event_send(L, "log", std::move(fields));
    }

    static int api_notify(lua_State* L) {
        const char* title = luaL_checkstring(L, 1);
        const char* body = luaL_optstring(L, 2, "");
        Json fields = Json::object();
        fields["title"] = title;
        fields["body"] = body;
        return event_send(L, "notify", std::move(fields));
    }

    // A handler slot holds one function; a later call replaces it and nil clears it.
    static void handler_set(lua_State* L, int& slot, int index) {
        if (!lua_isnoneornil(L, index))
            luaL_checktype(L, index, LUA_TFUNCTION);
        // The new reference is taken before the old one is released: if `luaL_ref` runs out of
        // memory and raises, the slot still holds the old handler.
        int ref = LUA_NOREF;
        if (!lua_isnoneornil(L, index)) {
            lua_pushvalue(L, index);
            ref = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        if (slot != LUA_NOREF)
            luaL_unref(L, LUA_REGISTRYINDEX, slot);
        slot = ref;
    }

    // May be called from any run. A handler that replaces itself keeps going, because its function
    // is already on its own coroutine; the new one serves the next call.
    static int api_on_action(lua_State* L) {
        handler_set(L, vm_of(L)->m_action, 1);
        return 0;
    }

    static int api_on_dispose(lua_State* L) {
        handler_set(L, vm_of(L)->m_dispose, 1);
        return 0;
    }

    static int api_on_tool(lua_State* L) {
        std::size_t length = 0;
        const char* name = luaL_checklstring(L, 1, &length);
        if (length == 0)
            return luaL_argerror(L, 1, "a tool needs a name");
        LuaVm* vm = vm_of(L);
        const std::string key(name, length);
        // Works on a local copy of the reference and stores the outcome afterwards, so the map
        // never holds an entry without a function: passing nil removes the tool.
        int slot = LUA_NOREF;
        if (auto found = vm->m_tools.find(key); found != vm->m_tools.end())
            slot = found->second;
        handler_set(L, slot, 2);
        if (slot == LUA_NOREF)
            vm->m_tools.erase(key);
        else
            vm->m_tools[key] = slot;
        return 0;
    }

    static int api_every(lua_State* L) {
        LuaVm* vm = vm_of(L);
        const lua_Number seconds = luaL_checknumber(L, 1);
        luaL_checktype(L, 2, LUA_TFUNCTION);
        // Both tests are needed: while the load waits on a capability `m_loading` is still true,
        // but another run may be the one calling.
        if (!vm->m_loading || vm->m_running_run != vm->m_load_run)
            return luaL_error(L, "corvanta.every: timers are set while the plugin loads, at the top of its file");
        // Written as a negation because every comparison with NaN is false, so NaN is refused here
        // too.
        if (!(seconds > 0) || !std::isfinite(seconds))
            return luaL_error(L, "corvanta.every: the period must be a number of seconds above 0");
        if (vm->m_timers.size() >= vm->m_limits.timers)
            return luaL_error(L, "corvanta.every: a plugin may set at most %d timers",
                              static_cast<int>(vm->m_limits.timers));
        // Room first: nothing may throw once the function is referenced.
        std::string failure;
        try {
            vm->m_timers.reserve(vm->m_timers.size() + 1);
            vm->m_periods.get_ref<Json::array_t&>().reserve(vm->m_timers.size() + 1);
        } catch (const std::exception& problem) {
            failure = problem.what();
        }
        if (!failure.empty())
            return luaL_error(L, "corvanta.every: %s", failure.c_str());
        lua_pushvalue(L, 2);
        const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        // The reference and the period are appended together, so the same index in `m_timers` and
        // `m_periods` means the same timer.
        vm->m_timers.push_back(ref);
        // Keeps a whole number whole for the host: every(5, f) is listed as 5 and every(0.5, f) as
        // 0.5.
        if (lua_isinteger(L, 1))
            vm->m_periods.push_back(static_cast<std::int64_t>(lua_tointeger(L, 1)));
        else
            vm->m_periods.push_back(seconds);
        return 0;
    }

    // Queues the request and waits: the run is resumed with the value, or with nil and the
    // failure text.
    static int api_capability(lua_State* L) {
        LuaVm* vm = vm_of(L);
        const CapabilityKind& kind = capability_kinds()[static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(1)))];
        const std::string function = std::string("corvanta.") + kind.kind;
        // A yield from a coroutine the plugin made would return to the plugin's own
        // `coroutine.resume` and not to `step`, so the request would never be seen as waiting.
        if (vm->m_running != L)
            return luaL_error(L, "%s: capabilities are called from the plugin's handlers, not from inside a "
                                 "coroutine the plugin made", function.c_str());
        Json payload = Json::object();
        if (kind.whole_table) {
            if (!lua_isnoneornil(L, 1)) {
                luaL_checktype(L, 1, LUA_TTABLE);
                Json given = argument_json(L, 1, function.c_str());
                // An empty table converts to [], not to an object; it is passed over here, and the
                // payload stays {}.
                if (given.is_object())
                    payload = std::move(given);
            }
        } else {
            for (std::size_t at = 0; at < kind.arguments.size(); ++at) {
                const int index = static_cast<int>(at) + 1;
                // A skipped argument leaves its key out and does not shift the others: browse("u",
                // nil, "t") sends `url` and `title` only.
                if (lua_isnoneornil(L, index))
                    continue;
                payload[kind.arguments[at]] = argument_json(L, index, function.c_str());
            }
        }
        std::string failure;
        try {
            // The coroutine is still running during this call, so the host can resume the run only
            // after the yield below has brought control back to `step`.
            vm->m_host.capability_request(vm->m_running_run, kind.kind, std::move(payload));
        } catch (const std::exception& problem) {
            failure = problem.what();
        }
        if (!failure.empty())
            return luaL_error(L, "%s: %s", function.c_str(), failure.c_str());
        // Set only once the host has accepted the request; after a failure the plugin gets an
        // error instead and goes on running.
        vm->m_requested = true;
        // Yields no values. Whatever `resume` pushes is what this call returns to the plugin's
        // code.
        return lua_yield(L, 0);
    }

    static int api_setmetatable(lua_State* L) {
        if (lua_type(L, 2) == LUA_TTABLE) {
            // Read with `lua_rawget`, so an `__index` of the metatable cannot hide the field.
            // Checking at this moment is enough, because Lua marks an object for finalization only
            // if `__gc` is present when the metatable is set.
            lua_pushliteral(L, "__gc");
            if (lua_rawget(L, 2) != LUA_TNIL)
                return luaL_error(L, "setmetatable: plugins cannot use __gc");
            lua_pop(L, 1);
        }
        // Drops extra arguments and fills a missing second one with nil, so that exactly two
        // values lie above the function once it is inserted below them. Wrong types are reported
        // by the original function.
        lua_settop(L, 2);
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, 2, 1);
        return 1;
    }

    PluginHost& m_host;
    VmLimits m_limits;
    lua_State* m_state = nullptr;
    // Bytes now held by the Lua state, kept by `allocate` alone and compared there with the memory
    // limit.
    std::size_t m_used = 0;

    lua_State* m_running = nullptr;  // the coroutine of the run in progress
    RunId m_running_run = 0;
    // Cleared at the start of each step and set by `api_capability` just before it yields.
    bool m_requested = false;
    Clock::time_point m_deadline{};
    Kill m_kill = Kill::None;
    std::string m_kill_message;

    // Every run that has a coroutine, from `thread_make` until `run_forget`.
    std::map<RunId, Waiting> m_waiting;
    RunId m_load_run = 0;
    bool m_loading = false;

    // The handler fields hold registry references, with `LUA_NOREF` for a handler that is not set.
    int m_action = LUA_NOREF;
    int m_dispose = LUA_NOREF;
    std::map<std::string, int> m_tools;
    std::vector<int> m_timers;
    Json m_periods = Json::array();
};

}  // namespace

std::unique_ptr<PluginVm> lua_vm_create(PluginHost& host, const PluginInfo& info, const VmLimits& limits,
                                        std::string& error) {
    // Created on the heap before `open`, so that the address given to Lua stays the same for the
    // VM's whole life. If `open` fails, the destructor closes whatever state was made and `error`
    // says why.
    auto vm = std::make_unique<LuaVm>(host, limits);
    if (!vm->open(info, error))
        return nullptr;
    return vm;
}

}  // namespace corvanta::supervisor
