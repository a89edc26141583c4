-- The JSON-lines control channel: one answer per request line, by id.
local I = require("instances")
local types = require("types")
local json = require("json")
local S = require("scheduler")
local state = require("state")
local services = require("services")
local history = require("history")
local gui = require("gui")
local plugin_api = require("plugin_api")
local vm = require("game_vm")
local peers = require("peers")

local control = {}

-- Engine values in answers are written as their text.
local function other(v)
	if types.is_engine(v) then
		return tostring(v)
	end
	return nil
end

function control.emit(obj)
	state.host.emit(json.encode(obj, { is_engine = types.is_engine, other = other }))
end

local kinds = { out = "MessageOutput", info = "MessageInfo", warn = "MessageWarning", err = "MessageError" }

local ops = {}

function ops.print(msg, reply)
	local kind = kinds[msg.kind or "out"]
	if not kind then
		error("kind must be out, info, warn or err", 0)
	end
	local text = msg.text
	if type(text) ~= "string" then
		text = tostring(text)
	end
	local count = math.floor(tonumber(msg.count) or 1)
	if count > 1 then
		for i = 1, count do
			services.log(text .. " " .. i, kind)
		end
	else
		services.log(text, kind)
	end
	reply({})
end

function ops.rename(msg, reply)
	I.assign(state.game, "Name", msg.name)
	reply({})
end

function ops.command(msg, reply, fail)
	if type(msg.code) ~= "string" then
		error("command needs code", 0)
	end
	local chunk, err, ctx = vm.command(msg.code)
	if not chunk then
		error(err, 0)
	end
	S.resume(S.new_thread(function()
		local r = table.pack(pcall(chunk))
		if r[1] then
			local ok, err = pcall(function()
				json.encode(r[2], { is_engine = types.is_engine, other = other })
			end)
			if ok then
				reply({ value = r[2] })
			else
				fail(err)
			end
		else
			fail(tostring(r[2]))
		end
	end, ctx))
end

function ops.play(msg, reply, fail)
	local players = math.floor(tonumber(msg.players) or 1)
	peers.start_test(players > 1 and "multiplayer" or "play", players, function(ok, err)
		if ok then
			reply({ peers = peers.list() })
		else
			fail(err)
		end
	end)
end

function ops.run(msg, reply)
	if not peers.run_start() then
		error("Run mode is already on", 0)
	end
	reply({})
end

function ops.stop(msg, reply)
	reply({})
	peers.stop()
end

function ops.peers(msg, reply)
	reply({ peers = peers.list() })
end

function ops.peer(msg, reply, fail)
	peers.forward(msg.peer, msg.msg, function(answer, err)
		if answer then
			reply({ answer = answer })
		else
			fail(err)
		end
	end)
end

local function panel()
	local widget = plugin_api.widget()
	if not widget then
		error("the plugin has made no dock widget", 0)
	end
	local p, err, reconnect = gui.read_panel(widget, plugin_api.button())
	if not p then
		error(err, 0)
	end
	return p, reconnect
end

function ops.panel(msg, reply)
	reply({ panel = (panel()) })
end

function ops.click(msg, reply)
	if msg.target == "toolbar" then
		local button = plugin_api.button()
		if not button then
			error("the plugin has made no toolbar button", 0)
		end
		I.fire(button, "Click")
	elseif msg.target == "reconnect" then
		local _, button = panel()
		I.fire(button, "MouseButton1Click")
		I.fire(button, "Activated", nil, 1)
	else
		error("target must be toolbar or reconnect", 0)
	end
	reply({})
end

function ops.http(msg, reply)
	reply({ requests = state.http_log })
end

function ops.input(msg, reply)
	reply({ calls = state.input_calls })
end

function ops.history(msg, reply)
	reply({ records = history.list() })
end

function ops.undo(msg, reply)
	local name = history.undo()
	if not name then
		error("nothing to undo", 0)
	end
	reply({ name = name })
end

function ops.unload(msg, reply)
	local p = state.plugin.object
	if p then
		I.fire(p, "Unloading")
	end
	if state.plugin.ctx then
		S.kill(state.plugin.ctx)
	end
	reply({})
end

function ops.quit(msg, reply)
	reply({})
	state.host.exit(0)
end

-- The copy of the edit place a playtest's DataModel starts from.
function ops.place(msg, reply)
	peers.load_place(msg)
	reply({})
end

function control.handle(line)
	local ok, msg = pcall(json.decode, line)
	if not ok or type(msg) ~= "table" then
		control.emit({ ok = false, error = "not a JSON object: " .. tostring(ok and line or msg) })
		return
	end
	local id = msg.id
	local answered = false
	local function reply(fields)
		if answered then
			return
		end
		answered = true
		local out = { id = id, ok = true }
		for k, v in pairs(fields) do
			out[k] = v
		end
		local sent, err = pcall(control.emit, out)
		if not sent then
			control.emit({ id = id, ok = false, error = tostring(err) })
		end
	end
	local function fail(err)
		if answered then
			return
		end
		answered = true
		control.emit({ id = id, ok = false, error = tostring(err) })
	end
	local op = ops[msg.op]
	if not op then
		fail("unknown op: " .. tostring(msg.op))
		return
	end
	local done, err = pcall(op, msg, reply, fail)
	if not done then
		fail(err)
	end
end

return control
