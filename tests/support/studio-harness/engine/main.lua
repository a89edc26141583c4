-- The fake engine's entry points for the host: builds this process's DataModel, loads the plugin
-- into it, and hands stdin lines, HTTP answers, child lines and wake-ups to the right module.
local S = require("scheduler")
local state = require("state")
require("classes")
require("gui")
require("plugin_api")
local services = require("services")
local vm = require("game_vm")
local peers = require("peers")
local control = require("control")

local engine = {}

local function prefill_history(count)
	local wall = state.host.wall()
	local message_type = require("enums").item("MessageType", "MessageOutput")
	local first = math.max(1, count - 10000 + 1)
	for i = first, count do
		state.log[#state.log + 1] = { message = "history line " .. i, messageType = message_type,
			timestamp = wall - (count - i) * 0.001 }
	end
end

function engine.start()
	local host = _G.host
	state.host = host
	state.args = host.args or {}
	local a = state.args
	state.peer = a.peer or "edit"
	S.init(host.now, host.wall, tonumber(a.scale) or 1)
	local player_id = tonumber(a["player-id"]) or -1
	state.peer_label = state.peer == "client" and ("client " .. player_id) or state.peer
	S.on_error = function(message, traceback)
		services.log(message, "MessageError")
		io.stderr:write(traceback, "\n")
	end
	services.build({
		name = a.place or "Place1",
		place_id = tonumber(a["place-id"]) or 0,
		game_id = tonumber(a["game-id"]) or 0,
		no_test_service = a["no-test-service"],
	})
	prefill_history(tonumber(a.history) or 0)
	if state.peer == "client" then
		local n = player_id < 0 and -player_id or 1
		services.add_player(player_id, "Player" .. n, true)
	end
	if state.peer ~= "edit" then
		state.run.running = true
		vm.game_start()
	end
	local ok, err = vm.load_plugin()
	if ok then
		control.emit({ event = "ready" })
	else
		services.log(err, "MessageError")
		control.emit({ event = "ready", error = err })
	end
end

engine.control = control.handle

function engine.http_done(id, result)
	services.http_done(id, result)
end

engine.peer_line = peers.line
engine.peer_exit = peers.exit
engine.step = S.step

return engine
