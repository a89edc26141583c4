-- The task scheduler: every script's code runs on coroutines that the engine resumes when what
-- they wait for has come (a time, an HTTP answer, a signal). Each thread belongs to a context
-- (the plugin, one game script, the command bar), so a context can be stopped as a whole.
local S = {}

local host_now = os.clock
local scale = 1
local start_real = 0
local start_wall = 0

S.owner = setmetatable({}, { __mode = "k" })     -- thread -> context
local waits = setmetatable({}, { __mode = "k" }) -- thread -> token it is blocked on
local timers = {}                                 -- {due, fire, cancelled}
local ready = {}                                  -- tokens to wake on the next step

S.engine_context = { kind = "engine", name = "engine", alive = true,
	threads = setmetatable({}, { __mode = "k" }), connections = {} }

-- Called with (message, traceback, context) when a thread the engine runs ends in an error.
S.on_error = function(message, traceback)
	io.stderr:write(traceback, "\n")
end

function S.init(now, wall, s)
	host_now = now
	scale = s or 1
	start_real = now()
	start_wall = wall()
end

function S.scale()
	return scale
end

function S.real()
	return host_now()
end

-- Seconds the plugin sees since the engine started: real time divided by the scale.
function S.elapsed()
	return (host_now() - start_real) / scale
end

function S.tick()
	return start_wall + S.elapsed()
end

function S.context(kind, name)
	return { kind = kind, name = name, alive = true, on_kill = {},
		threads = setmetatable({}, { __mode = "k" }), connections = setmetatable({}, { __mode = "k" }) }
end

function S.current()
	local co, main = coroutine.running()
	if main then
		return S.engine_context
	end
	return S.owner[co] or S.engine_context
end

function S.adopt(co, ctx)
	ctx = ctx or S.current()
	S.owner[co] = ctx
	ctx.threads[co] = true
	return co
end

function S.new_thread(fn, ctx)
	return S.adopt(coroutine.create(fn), ctx)
end

-- Resumes a thread the engine manages and reports its error the way Studio does.
function S.resume(co, ...)
	local ctx = S.owner[co]
	if ctx and not ctx.alive then
		if coroutine.status(co) == "suspended" then
			coroutine.close(co)
		end
		return false
	end
	if coroutine.status(co) ~= "suspended" then
		return false
	end
	local ok, err = coroutine.resume(co, ...)
	if not ok then
		local unalias = require("chunks").unalias
		local text = unalias(tostring(err))
		S.on_error(text, unalias(debug.traceback(co, text)), ctx or S.engine_context)
	end
	return ok
end

function S.timer(delay_real, fire)
	local t = { due = host_now() + math.max(0, delay_real), fire = fire }
	timers[#timers + 1] = t
	return t
end

function S.cancel_timer(t)
	if t then
		t.cancelled = true
	end
end

-- Blocks the running thread; setup(token) arranges for S.wake(token, ...) to be called, which
-- resumes the thread with those values. token.cleanup runs when the wait ends either way.
function S.block(setup)
	local co, main = coroutine.running()
	if main then
		error("attempt to yield from outside a coroutine", 0)
	end
	if not coroutine.isyieldable() then
		error("attempt to yield across a C-call boundary", 0)
	end
	local token = { thread = co }
	waits[co] = token
	setup(token)
	if token.done then
		return table.unpack(token.values, 1, token.values.n)
	end
	return coroutine.yield()
end

-- A wait ends once, whether its thread is woken or cancelled, and its cleanup runs either way.
local function end_wait(token)
	token.done = true
	if waits[token.thread] == token then
		waits[token.thread] = nil
	end
	if token.cleanup then
		token.cleanup()
	end
end

function S.wake(token, ...)
	if token.done then
		return
	end
	end_wait(token)
	local status = coroutine.status(token.thread)
	if status == "running" or status == "normal" then
		token.values = table.pack(...)
		return
	end
	S.resume(token.thread, ...)
end

-- Wakes the token on the next step rather than inside the caller.
function S.wake_later(token, ...)
	token.later = table.pack(...)
	ready[#ready + 1] = token
end

function S.waiting(co)
	return waits[co]
end

-- task.wait: sleeps seconds of plugin time; answers the plugin time that passed.
local FRAME = 1 / 60
function S.sleep(seconds)
	if type(seconds) ~= "number" or seconds ~= seconds or seconds < FRAME then
		seconds = FRAME
	end
	local began = S.elapsed()
	S.block(function(token)
		local t = S.timer(math.max(seconds * scale, 0.001), function()
			S.wake(token)
		end)
		token.cleanup = function()
			S.cancel_timer(t)
		end
	end)
	return S.elapsed() - began
end

local function as_thread(f, fname)
	if type(f) == "thread" then
		if not S.owner[f] then
			S.adopt(f)
		end
		return f
	elseif type(f) == "function" then
		return S.new_thread(f)
	end
	error(string.format("invalid argument #1 to '%s' (function or thread expected)", fname), 0)
end

function S.spawn(f, ...)
	local co = as_thread(f, "spawn")
	S.resume(co, ...)
	return co
end

function S.defer(f, ...)
	local co = as_thread(f, "defer")
	local token = { thread = co }
	waits[co] = token
	S.wake_later(token, ...)
	return co
end

function S.delay(seconds, f, ...)
	if type(seconds) ~= "number" then
		seconds = 0
	end
	local co = as_thread(f, "delay")
	local token = { thread = co }
	waits[co] = token
	local args = table.pack(...)
	local t = S.timer(math.max(seconds, 0) * scale, function()
		S.wake(token, table.unpack(args, 1, args.n))
	end)
	token.cleanup = function()
		S.cancel_timer(t)
	end
	return co
end

function S.cancel(co)
	if type(co) ~= "thread" then
		error("invalid argument #1 to 'cancel' (thread expected)", 0)
	end
	local token = waits[co]
	if token then
		end_wait(token)
	end
	local status = coroutine.status(co)
	if status == "suspended" then
		coroutine.close(co)
	elseif status == "running" or status == "normal" then
		error("cannot cancel a thread that is running", 0)
	end
end

-- Ends every thread of a context and cuts its connections; a thread of it that is running now
-- is never resumed again once it yields.
function S.kill(ctx)
	ctx.alive = false
	for co in pairs(ctx.threads) do
		if coroutine.status(co) == "suspended" then
			local token = waits[co]
			if token then
				end_wait(token)
			end
			coroutine.close(co)
		end
	end
	for conn in pairs(ctx.connections) do
		conn.disconnect()
	end
	for fn in pairs(ctx.on_kill or {}) do
		fn()
	end
	ctx.on_kill = {}
end

-- Runs what is due; answers the real seconds until the next timer, or nil when none is set.
function S.step()
	for _ = 1, 100 do
		local batch = ready
		ready = {}
		for _, token in ipairs(batch) do
			local values = token.later
			S.wake(token, table.unpack(values, 1, values.n))
		end
		local now = host_now()
		local due = {}
		local keep = {}
		for _, t in ipairs(timers) do
			if not t.cancelled then
				if t.due <= now then
					due[#due + 1] = t
				else
					keep[#keep + 1] = t
				end
			end
		end
		timers = keep
		table.sort(due, function(a, b)
			return a.due < b.due
		end)
		for _, t in ipairs(due) do
			if not t.cancelled then
				t.cancelled = true
				t.fire()
			end
		end
		if #ready == 0 then
			break
		end
	end
	if #ready > 0 then
		return 0
	end
	local next_due
	for _, t in ipairs(timers) do
		if not t.cancelled and (next_due == nil or t.due < next_due) then
			next_due = t.due
		end
	end
	if next_due then
		return math.max(0, next_due - host_now())
	end
	return nil
end

-- The `task` library of one environment.
function S.task_library()
	return {
		spawn = S.spawn,
		defer = S.defer,
		delay = S.delay,
		wait = S.sleep,
		cancel = S.cancel,
	}
end

-- A `coroutine` library whose new threads belong to the creator's context.
function S.coroutine_library()
	local lib = {}
	for k, v in pairs(coroutine) do
		lib[k] = v
	end
	lib.create = function(f)
		return S.adopt(coroutine.create(f))
	end
	lib.resume = require("chunks").resume
	lib.wrap = function(f)
		local co = S.adopt(coroutine.create(f))
		return function(...)
			local results = table.pack(lib.resume(co, ...))
			if not results[1] then
				error(results[2], 0)
			end
			return table.unpack(results, 2, results.n)
		end
	end
	return lib
end

return S
