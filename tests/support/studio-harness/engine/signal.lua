-- RBXScriptSignal and RBXScriptConnection. A handler runs on a thread of its own, owned by the
-- context that connected it, at once when the signal fires.
local types = require("types")
local S = require("scheduler")

local signal = {}

local Connection = types.kind({
	typename = "RBXScriptConnection",
	fields = {
		Connected = function(d) return d.connected end,
	},
	methods = {
		Disconnect = function(d)
			d.disconnect()
		end,
	},
	tostring = function()
		return "Connection"
	end,
})

local Signal
Signal = types.kind({
	typename = "RBXScriptSignal",
	methods = {
		Connect = function(d, fn)
			return signal.connect(d, fn, false)
		end,
		Once = function(d, fn)
			return signal.connect(d, fn, true)
		end,
		Wait = function(d)
			return S.block(function(token)
				d.waiters[#d.waiters + 1] = token
				if d.on_change then
					d.on_change(#d.connections + #d.waiters)
				end
			end)
		end,
	},
	tostring = function(d)
		return "Signal " .. d.name
	end,
})

function signal.connect(d, fn, once)
	if type(fn) ~= "function" then
		error("Attempt to connect failed: Passed value is not a function", 0)
	end
	local ctx = S.current()
	local conn = { fn = fn, once = once, connected = true, ctx = ctx }
	function conn.disconnect()
		if conn.connected then
			conn.connected = false
			for i, c in ipairs(d.connections) do
				if c == conn then
					table.remove(d.connections, i)
					break
				end
			end
			ctx.connections[conn] = nil
			if d.on_change then
				d.on_change(#d.connections)
			end
		end
	end
	d.connections[#d.connections + 1] = conn
	ctx.connections[conn] = true
	if d.on_change then
		d.on_change(#d.connections)
	end
	return Connection.make(conn)
end

-- A new signal; `name` is for its text. Returns the object the scripts see and its state.
function signal.new(name)
	local d = { name = name, connections = {}, waiters = {} }
	return Signal.make(d), d
end

function signal.state(obj)
	return Signal.of(obj)
end

function signal.fire(d, ...)
	if #d.connections > 0 then
		local list = table.move(d.connections, 1, #d.connections, 1, {})
		for _, conn in ipairs(list) do
			if conn.connected and conn.ctx.alive then
				if conn.once then
					conn.disconnect()
				end
				S.resume(S.new_thread(conn.fn, conn.ctx), ...)
			end
		end
	end
	if #d.waiters > 0 then
		local waiters = d.waiters
		d.waiters = {}
		for _, token in ipairs(waiters) do
			S.wake(token, ...)
		end
	end
end

function signal.listened(d)
	return #d.connections > 0 or #d.waiters > 0
end

function signal.disconnect_all(d)
	local list = table.move(d.connections, 1, #d.connections, 1, {})
	for _, conn in ipairs(list) do
		conn.disconnect()
	end
end

return signal
