-- The DataModel and its services: Workspace, Players, the containers, HttpService, RunService,
-- LogService, ChangeHistoryService, CollectionService, StudioTestService, UserInputService.
local I = require("instances")
local types = require("types")
local enums = require("enums")
local json = require("json")
local signal = require("signal")
local S = require("scheduler")
local state = require("state")
local history = require("history")

local E = enums.item

local services = {}

local HISTORY_CAP = 10000

-- LogService ------------------------------------------------------------------------------------
local kind_names = {
	MessageOutput = "out", MessageInfo = "info", MessageWarning = "warn", MessageError = "err",
}

function services.log(message, type_name)
	message = tostring(message)
	local item = E("MessageType", type_name or "MessageOutput")
	local entry = { message = message, messageType = item, timestamp = state.host.wall() }
	local log = state.log
	log[#log + 1] = entry
	if #log > HISTORY_CAP then
		table.remove(log, 1)
	end
	io.stderr:write("[", state.peer_label or state.peer, " ", kind_names[type_name or "MessageOutput"], "] ",
		message, "\n")
	local ls = state.services.LogService
	if ls then
		I.fire(ls, "MessageOut", message, item)
	end
end

I.warn = function(text)
	services.log(text, "MessageWarning")
end

-- Classes ------------------------------------------------------------------------------------
local service_names = {}
local function service(name, super, def)
	def = def or {}
	def.service = true
	service_names[#service_names + 1] = name
	return I.define(name, super or "Instance", def)
end

I.define("DataModel", "Instance", {
	creatable = false,
	props = {
		PlaceId = { type = "int64", readonly = true, default = 0 },
		GameId = { type = "int64", readonly = true, default = 0 },
		CreatorId = { type = "int64", readonly = true, default = 0 },
		PlaceVersion = { type = "int", readonly = true, default = 0 },
		JobId = { type = "string", readonly = true, default = "" },
	},
	methods = {
		GetService = function(d, name)
			local s = type(name) == "string" and state.services[name]
			if not s then
				error(string.format("'%s' is not a valid Service name", tostring(name)), 0)
			end
			return s.proxy
		end,
		FindService = function(d, name)
			local s = type(name) == "string" and state.services[name]
			return s and s.proxy
		end,
		IsLoaded = function()
			return true
		end,
		BindToClose = function(d, fn)
			d.close_callbacks = d.close_callbacks or {}
			d.close_callbacks[#d.close_callbacks + 1] = fn
		end,
	},
	events = { "Loaded" },
})

service("Workspace", "Model", {
	props = {
		CurrentCamera = { type = "Instance:Camera" },
		Gravity = { type = "float", default = types.f32(196.2) },
		DistributedGameTime = { type = "double", readonly = true, get = function() return S.elapsed() end },
	},
})
service("ReplicatedStorage")
service("ServerScriptService", nil, {
	props = { LoadStringEnabled = { type = "bool", default = false } },
})
service("ServerStorage")
service("StarterGui", nil, {
	props = { ShowDevelopmentGui = { type = "bool", default = true } },
})
service("StarterPlayer", nil, {
	props = {
		CharacterWalkSpeed = { type = "float", default = 16.0 },
		CharacterJumpPower = { type = "float", default = 50.0 },
	},
})
service("Lighting", nil, {
	props = {
		ClockTime = { type = "float", default = 14.5 },
		Brightness = { type = "float", default = 2.0 },
		Ambient = { type = "Color3", default = types.c3(70 / 255, 70 / 255, 70 / 255) },
		OutdoorAmbient = { type = "Color3", default = types.c3(70 / 255, 70 / 255, 70 / 255) },
		GlobalShadows = { type = "bool", default = true },
	},
})

service("Players", nil, {
	props = {
		LocalPlayer = {
			type = "Instance:Player",
			readonly = true,
			get = function(d) return d.local_player and d.local_player.proxy end,
		},
		MaxPlayers = { type = "int", readonly = true, default = 8 },
	},
	methods = {
		GetPlayers = function(d)
			local out = {}
			for _, c in ipairs(d.children) do
				if c.class.name == "Player" then
					out[#out + 1] = c.proxy
				end
			end
			return out
		end,
		GetPlayerByUserId = function(d, id)
			for _, c in ipairs(d.children) do
				if c.class.name == "Player" and I.get(c, "UserId") == id then
					return c.proxy
				end
			end
		end,
	},
	events = { "PlayerAdded", "PlayerRemoving" },
})

-- HttpService ------------------------------------------------------------------------------------
local http_pending = {}
local http_counter = 0

local function request(options)
	if type(options) ~= "table" then
		error("Unable to cast value to Dictionary", 0)
	end
	local url = options.Url
	if type(url) ~= "string" then
		error("Url is a required field", 0)
	end
	local method = options.Method
	if method == nil then
		method = "GET"
	elseif type(method) ~= "string" then
		error("Method must be a string", 0)
	end
	method = method:upper()
	local headers = {}
	if options.Headers ~= nil then
		if type(options.Headers) ~= "table" then
			error("Headers must be a dictionary", 0)
		end
		for k, v in pairs(options.Headers) do
			headers[tostring(k)] = tostring(v)
		end
	end
	local body = options.Body
	if body ~= nil and type(body) ~= "string" then
		error("Body must be a string", 0)
	end
	if body ~= nil and (method == "GET" or method == "HEAD") then
		error("HttpError: InvalidRequest (a " .. method .. " request cannot have a body)", 0)
	end
	local ctx = S.current()
	if ctx.kind == "game" and not I.get(state.services.HttpService, "HttpEnabled") then
		error("Http requests are not enabled. Enable via game settings", 0)
	end
	http_counter = http_counter + 1
	local id = http_counter
	local entry = { t = S.elapsed(), method = method, url = url, status = 0, pending = true }
	if ctx.kind == "plugin" then
		state.http_log[#state.http_log + 1] = entry
	end
	local result = S.block(function(token)
		http_pending[id] = { token = token, entry = entry }
		token.cleanup = function()
			if http_pending[id] then
				http_pending[id].token = nil
			end
		end
		state.host.http(id, method, url, headers, body)
	end)
	if result.error then
		error(result.error, 0)
	end
	local status = result.status or 0
	return {
		Success = status >= 200 and status < 300,
		StatusCode = status,
		StatusMessage = result.message or "",
		Headers = result.headers or {},
		Body = result.body or "",
	}
end

function services.http_done(id, result)
	local p = http_pending[id]
	if not p then
		return
	end
	http_pending[id] = nil
	p.entry.pending = nil
	if result.error then
		p.entry.status = 0
		p.entry.error = result.error
	else
		p.entry.status = result.status or 0
	end
	if p.token then
		S.wake(p.token, result)
	end
end

local function guid()
	local hex = "0123456789ABCDEF"
	local out = {}
	for i = 1, 32 do
		local r = math.random(1, 16)
		if i == 13 then
			r = 5
		elseif i == 17 then
			r = 9 + math.random(0, 3)
		end
		out[i] = hex:sub(r, r)
	end
	local s = table.concat(out)
	return s:sub(1, 8) .. "-" .. s:sub(9, 12) .. "-" .. s:sub(13, 16) .. "-" .. s:sub(17, 20) .. "-" .. s:sub(21)
end

service("HttpService", nil, {
	props = { HttpEnabled = { type = "bool", default = false } },
	methods = {
		RequestAsync = function(d, options)
			return request(options)
		end,
		JSONEncode = function(d, value)
			return json.encode(value, { is_engine = types.is_engine })
		end,
		JSONDecode = function(d, text)
			if type(text) ~= "string" then
				error("Can't parse JSON", 0)
			end
			return json.decode(text, { floats = true })
		end,
		GenerateGUID = function(d, braces)
			if braces == false then
				return guid()
			end
			return "{" .. guid() .. "}"
		end,
		UrlEncode = function(d, text)
			return (tostring(text):gsub("[^%w%-_%.~]", function(c)
				return string.format("%%%02X", c:byte())
			end))
		end,
	},
})

-- RunService ------------------------------------------------------------------------------------
local function peers()
	return require("peers")
end

service("RunService", nil, {
	methods = {
		IsRunning = function() return state.run.running end,
		IsRunMode = function() return state.run.run_mode end,
		IsEdit = function() return state.peer == "edit" and not state.run.run_mode end,
		IsClient = function() return state.peer == "client" or state.peer == "edit" end,
		IsServer = function() return state.peer == "server" or state.peer == "edit" end,
		IsStudio = function() return true end,
		Run = function() peers().run_start() end,
		Stop = function() peers().stop() end,
		Pause = function()
			if state.run.running then
				state.run.paused = true
			end
		end,
	},
	events = { "Heartbeat", "Stepped", "RenderStepped" },
	init = function(d)
		-- Heartbeat ticks once a frame, but only while someone listens.
		I.signal(d, "Heartbeat")
		local st = d.signals.Heartbeat.state
		local ticking = false
		local last
		local function frame()
			if not signal.listened(st) then
				ticking = false
				return
			end
			local now = S.elapsed()
			local dt = now - last
			last = now
			S.timer(S.scale() / 60, frame)
			signal.fire(st, dt)
		end
		st.on_change = function(count)
			if count > 0 and not ticking then
				ticking = true
				last = S.elapsed()
				S.timer(S.scale() / 60, frame)
			end
		end
	end,
})

service("LogService", nil, {
	methods = {
		GetLogHistory = function()
			local out = {}
			for i, e in ipairs(state.log) do
				out[i] = { message = e.message, messageType = e.messageType, timestamp = e.timestamp }
			end
			return out
		end,
		ClearOutput = function() end,
	},
	events = { "MessageOut" },
})

service("ChangeHistoryService", nil, {
	methods = {
		TryBeginRecording = function(d, name)
			types.string_arg(name, "TryBeginRecording")
			return history.begin(name)
		end,
		FinishRecording = function(d, id, operation)
			history.finish(id, operation)
		end,
		Undo = function()
			history.undo()
		end,
		SetEnabled = function() end,
	},
	events = { "OnUndo", "OnRedo", "OnRecordingStarted", "OnRecordingFinished" },
})

local function tag_arg(tag, fname)
	if type(tag) ~= "string" then
		error(string.format("invalid argument #%s to '%s' (string expected, got %s)", fname == "GetTagged" and 1 or 2,
			fname, types.typeof(tag)), 0)
	end
	return tag
end

service("CollectionService", nil, {
	methods = {
		GetTagged = function(d, tag)
			tag_arg(tag, "GetTagged")
			local out = {}
			for _, x in ipairs(I.tagged[tag] or {}) do
				if state.game and I.is_ancestor(state.game, x) then
					out[#out + 1] = x.proxy
				end
			end
			return out
		end,
		GetTags = function(d, inst)
			local x = I.instance_arg(inst, "GetTags")
			return table.move(x.tags, 1, #x.tags, 1, {})
		end,
		AddTag = function(d, inst, tag)
			I.add_tag(I.instance_arg(inst, "AddTag"), tag_arg(tag, "AddTag"))
		end,
		RemoveTag = function(d, inst, tag)
			I.remove_tag(I.instance_arg(inst, "RemoveTag"), tag_arg(tag, "RemoveTag"))
		end,
		HasTag = function(d, inst, tag)
			return I.has_tag(I.instance_arg(inst, "HasTag"), tag_arg(tag, "HasTag"))
		end,
		GetAllTags = function()
			local out = {}
			for tag, list in pairs(I.tagged) do
				if #list > 0 then
					out[#out + 1] = tag
				end
			end
			table.sort(out)
			return out
		end,
	},
})

service("StudioTestService", nil, {
	props = {
		EditModeActive = {
			type = "bool",
			readonly = true,
			get = function() return state.peer == "edit" and state.test == nil end,
		},
	},
	methods = {
		ExecutePlayModeAsync = function(d, options)
			return peers().test_async("play", 1)
		end,
		ExecuteRunModeAsync = function(d, options)
			return peers().run_async()
		end,
		ExecuteMultiplayerTestAsync = function(d, players, options)
			if type(players) ~= "number" then
				error("invalid argument #1 to 'ExecuteMultiplayerTestAsync' (number expected, got " .. types.typeof(players) .. ")", 0)
			end
			return peers().test_async("multiplayer", math.floor(players))
		end,
		LeaveTest = function(d, value)
			peers().leave_test()
		end,
		CanLeaveTest = function()
			return state.peer == "client"
		end,
	},
})

-- PathfindingService: straight routes, as pathfinding.lua works them out.
service("PathfindingService", nil, {
	methods = {
		CreatePath = function(d, params)
			return require("pathfinding").create(params)
		end,
	},
})

-- UserInputService: the virtual input records what it was asked to send.
local function record(call, args)
	state.input_calls[#state.input_calls + 1] = { t = S.elapsed(), call = call, args = args }
end

I.define("VirtualInput", "Instance", {
	creatable = false,
	methods = {
		SendKey = function(d, pressed, key)
			if type(pressed) ~= "boolean" then
				error("invalid argument #1 to 'SendKey' (boolean expected, got " .. types.typeof(pressed) .. ")", 0)
			end
			local enum_name, name = enums.info(key)
			if enum_name ~= "KeyCode" then
				error("invalid argument #2 to 'SendKey' (KeyCode expected, got " .. types.typeof(key) .. ")", 0)
			end
			record("SendKey", { pressed, name })
		end,
		SendMouseButton = function(d, position, button, pressed)
			local pos = types.Vector2.of(position)
			if not pos then
				error("invalid argument #1 to 'SendMouseButton' (Vector2 expected, got " .. types.typeof(position) .. ")", 0)
			end
			local enum_name, name = enums.info(button)
			if enum_name ~= "UserInputType" then
				error("invalid argument #2 to 'SendMouseButton' (UserInputType expected, got " .. types.typeof(button) .. ")", 0)
			end
			if type(pressed) ~= "boolean" then
				error("invalid argument #3 to 'SendMouseButton' (boolean expected, got " .. types.typeof(pressed) .. ")", 0)
			end
			record("SendMouseButton", { { x = pos[1], y = pos[2] }, name, pressed })
		end,
		SendTextInput = function(d, text)
			types.string_arg(text, "SendTextInput")
			record("SendTextInput", { text })
		end,
	},
})

service("UserInputService", nil, {
	props = {
		KeyboardEnabled = { type = "bool", readonly = true, get = function() return state.peer == "client" end },
		MouseEnabled = { type = "bool", readonly = true, get = function() return state.peer == "client" end },
	},
	methods = {
		CreateVirtualInput = function()
			if state.peer ~= "client" then
				error("CreateVirtualInput can only be called on a client", 0)
			end
			return I.make("VirtualInput").proxy
		end,
	},
	events = { "InputBegan", "InputEnded", "InputChanged" },
})

-- Building the DataModel ------------------------------------------------------------------------
local order = { "Workspace", "Players", "Lighting", "ReplicatedStorage", "ServerScriptService",
	"ServerStorage", "StarterGui", "StarterPlayer", "HttpService", "RunService", "LogService",
	"ChangeHistoryService", "CollectionService", "StudioTestService", "UserInputService", "PathfindingService" }

function services.build(opts)
	local game = I.make("DataModel")
	game.props.Name = opts.name
	game.props.PlaceId = opts.place_id or 0
	game.props.GameId = opts.game_id or 0
	state.game = game
	for _, name in ipairs(order) do
		if not (name == "StudioTestService" and opts.no_test_service) then
			local s = I.make(name)
			s.props.Name = name
			I.set_parent(s, game)
			s.locked = true
			state.services[name] = s
		end
	end
	local camera = I.make("Camera")
	I.set_parent(camera, state.services.Workspace)
	state.services.Workspace.props.CurrentCamera = camera.proxy
	local sps = I.make("StarterPlayerScripts")
	sps.props.Name = "StarterPlayerScripts"
	I.set_parent(sps, state.services.StarterPlayer)
	local scs = I.make("StarterCharacterScripts")
	scs.props.Name = "StarterCharacterScripts"
	I.set_parent(scs, state.services.StarterPlayer)
	return game
end

-- A Player in Players, with PlayerScripts when it is this client's own.
function services.add_player(user_id, name, is_local)
	local players = state.services.Players
	local p = I.make("Player")
	p.props.Name = name
	p.props.UserId = user_id
	if is_local then
		local ps = I.make("PlayerScripts")
		ps.props.Name = "PlayerScripts"
		I.set_parent(ps, p)
		players.local_player = p
	end
	I.set_parent(p, players)
	I.fire(players, "PlayerAdded", p.proxy)
	return p
end

services.names = service_names

return services
