-- The plugin's side of the link: finds the dashboard on loopback, says hello, long-polls for
-- commands and answers each with an event. Nothing here raises: every failure is a state and a
-- message for the status panel.
local HttpService = game:GetService("HttpService")
local RunService = game:GetService("RunService")
local Describe = require(script.Parent.Describe)
local Studio = require(script.Parent.Studio)

local Link = {}
Link.__index = Link

Link.PROTOCOL = 2
Link.POLL_WAIT = 20
Link.RETRY_DELAY = 4
Link.LOST_DELAY = 1
Link.REJECTED_DELAY = 60

local REJECTED_MESSAGE =
	"Corvanta is running but rejected this plugin's key. Reinstall it from Corvanta, then restart Studio."
local NOT_RUNNING = "Corvanta is not running"
local HANDSHAKE_REFUSED = "Corvanta refused the handshake"

-- The dashboard refuses any request body over 2 MiB.
local BODY_MAX = 2 * 1024 * 1024

-- Pauses wait in short steps so that Reconnect or an unload ends them early (a rejected link
-- otherwise sits out a whole minute whatever the user presses).
local PAUSE_STEP = 0.25

local function encode(value)
	return pcall(function()
		return HttpService:JSONEncode(value)
	end)
end

local function runState()
	local ok, state = pcall(Studio.state)
	if ok then
		return state
	end
	return "unknown"
end

function Link.new(config, onStatus)
	local self = setmetatable({}, Link)
	self.config = config
	self.onStatus = onStatus
	self.handlers = {}
	self.running = true
	self.port = nil
	self.session = nil
	self.state = "connecting"
	self.message = nil
	self.nameWatch = nil
	-- Counts restarts, so work begun before one knows its answer no longer applies.
	self.epoch = 0
	return self
end

function Link:on(name, handler)
	self.handlers[name] = handler
end

function Link:peer()
	if RunService:IsEdit() then
		return "edit"
	end
	local server = RunService:IsServer()
	local client = RunService:IsClient()
	if server and not client then
		return "server"
	end
	if client and not server then
		return "client"
	end
	return "edit"
end

function Link:status()
	return {
		state = self.state,
		message = self.message,
		port = self.port,
		build = self.config.build,
		peer = self:peer(),
		place = game.Name,
		run = runState(),
	}
end

function Link:_identity()
	local placeOk, placeId = pcall(function()
		return game.PlaceId
	end)
	local gameOk, gameId = pcall(function()
		return game.GameId
	end)
	return {
		protocol = Link.PROTOCOL,
		build = self.config.build,
		peer = self:peer(),
		place = game.Name,
		placeId = placeOk and placeId or 0,
		gameId = gameOk and gameId or 0,
		run = runState(),
	}
end

function Link:_notify()
	pcall(function()
		self.onStatus(self:status())
	end)
end

function Link:_set(state, message)
	self.state = state
	self.message = message
	self:_notify()
end

function Link:_pause(seconds)
	local epoch = self.epoch
	local waited = 0
	while waited < seconds and self.running and self.epoch == epoch do
		waited = waited + (task.wait(PAUSE_STEP) or PAUSE_STEP)
	end
end

-- Answers the decoded reply, or nil, the failure's message and the HTTP status when there was one.
function Link:_send(method, path, body, port)
	port = port or self.port
	if port == nil then
		return nil, "no port"
	end
	local request = {
		Url = "http://127.0.0.1:" .. Describe.number(port) .. path,
		Method = method,
		Headers = {
			["Content-Type"] = "application/json",
			-- A custom header also forces a browser preflight, so no web page can post here.
			["X-Corvanta-Token"] = self.config.token,
		},
	}
	if body ~= nil and method ~= "GET" then
		local ok, encoded = encode(body)
		if not ok then
			return nil, "could not encode the request: " .. tostring(encoded)
		end
		request.Body = encoded
	end
	local ok, response = pcall(function()
		return HttpService:RequestAsync(request)
	end)
	if not ok then
		return nil, tostring(response)
	end
	if not response.Success then
		local code = response.StatusCode
		if code == 401 then
			return nil, REJECTED_MESSAGE, 401
		end
		return nil, "HTTP " .. Describe.number(code) .. " " .. (response.StatusMessage or ""), code
	end
	local text = response.Body
	if text == nil or text == "" then
		return {}
	end
	local decoded, value = pcall(function()
		return HttpService:JSONDecode(text)
	end)
	if not decoded then
		return nil, "Corvanta sent something that is not JSON: " .. tostring(value)
	end
	return value
end

-- Answers whether a reply came back; on failure also the message and the HTTP status.
function Link:event(kind, payload)
	local session = self.session
	if session == nil then
		return false
	end
	local body = {}
	for key, value in pairs(payload or {}) do
		body[key] = value
	end
	body.session = session
	body.kind = kind
	local reply, message, code = self:_send("POST", "/studio/event", body)
	if reply == nil then
		return false, message, code
	end
	return true
end

function Link:_result(id, ok, value)
	-- A body over the dashboard's limit would be refused and the result lost; say why instead.
	local fits, encoded = encode({ session = self.session, kind = "result", id = id, ok = ok, value = value })
	if fits and string.len(encoded) > BODY_MAX then
		local _, valueText = encode(value)
		local size = type(valueText) == "string" and string.len(valueText) or string.len(encoded)
		ok = false
		value = "the result is too large to send (" .. Describe.number(size) .. " bytes)"
	end
	self:event("result", { id = id, ok = ok, value = value })
end

function Link:_dispatch(command)
	if type(command) ~= "table" then
		return
	end
	local id = command.id
	local name = command.name
	local handler = self.handlers[name]
	if handler == nil then
		self:_result(id, false, "unknown command: " .. tostring(name))
		return
	end
	local args = command.args
	if args == nil then
		args = {}
	end
	-- A slow command must never hold the poll loop.
	task.spawn(function()
		local ok, value = pcall(handler, args)
		self:_result(id, ok, value)
	end)
end

function Link:_findPort()
	local message = nil
	local rejected = false
	for _, port in ipairs(self.config.ports) do
		if not self.running then
			return nil, message, rejected
		end
		local reply, failure, code = self:_send("GET", "/studio/ping", nil, port)
		if reply ~= nil then
			return port
		end
		-- A 401 says more than a closed port, so it is the message that stays.
		if code == 401 then
			if not rejected then
				message = failure
				rejected = true
			end
		elseif not rejected then
			message = failure
		end
	end
	return nil, message, rejected
end

function Link:_poll()
	while self.running and self.session ~= nil do
		local session = self.session
		local reply, message =
			self:_send("GET", "/studio/poll?session=" .. session .. "&wait=" .. Describe.number(Link.POLL_WAIT))
		-- A restart while the poll was out drops the session; its state is then the restart's.
		local current = self.session == session
		if reply == nil then
			if current then
				self.session = nil
				self:_set("offline", message)
				self:_pause(Link.LOST_DELAY)
			end
			return
		end
		if type(reply) ~= "table" then
			reply = {}
		end
		if reply.stale == true then
			if current then
				self.session = nil
			end
			return
		end
		if current and self.state ~= "connected" then
			self:_set("connected", nil)
		end
		if type(reply.commands) == "table" then
			for _, command in ipairs(reply.commands) do
				self:_dispatch(command)
			end
		end
	end
end

function Link:_hello(port)
	self.port = port
	local reply, message = self:_send("POST", "/studio/hello", self:_identity())
	local session = type(reply) == "table" and reply.session or nil
	if type(session) == "string" and session ~= "" then
		return session
	end
	return nil, message or HANDSHAKE_REFUSED
end

function Link:_connect()
	local epoch = self.epoch
	local port, message, rejected = self:_findPort()
	-- A restart during the search or the hello asks for a fresh start, not this answer.
	if not self.running or self.epoch ~= epoch then
		return
	end
	if port == nil then
		self.port = nil
		if rejected then
			self:_set("rejected", message or NOT_RUNNING)
			self:_pause(Link.REJECTED_DELAY)
		else
			self:_set("offline", message or NOT_RUNNING)
			self:_pause(Link.RETRY_DELAY)
		end
		return
	end
	local session, failure = self:_hello(port)
	if not self.running or self.epoch ~= epoch then
		return
	end
	if session == nil then
		self:_set("offline", failure)
		self:_pause(Link.RETRY_DELAY)
		return
	end
	self.session = session
	self:_set("connected", nil)
	self:_poll()
end

function Link:_watchPlace()
	if self.nameWatch ~= nil then
		return
	end
	self.nameWatch = game:GetPropertyChangedSignal("Name"):Connect(function()
		if self:peer() ~= "edit" then
			return
		end
		task.spawn(function()
			self:event("place", { place = game.Name })
			self:_notify()
		end)
	end)
end

function Link:_watchRun()
	task.spawn(function()
		local last = runState()
		while self.running do
			task.wait(1)
			if not self.running then
				return
			end
			local now = runState()
			if now ~= last then
				last = now
				self:event("run", { run = now })
				self:_notify()
			end
		end
	end)
end

function Link:start()
	self:_watchRun()
	self:_watchPlace()
	self:_notify()
	task.spawn(function()
		while self.running do
			self:_connect()
		end
		self:_set("stopped", nil)
	end)
end

-- The poll in flight cannot be cancelled; when it returns it finds no session and the main loop
-- searches and says hello again.
function Link:restart()
	self.epoch = self.epoch + 1
	self.port = nil
	self.session = nil
	self:_set("connecting", nil)
end

function Link:stop()
	self.running = false
	self.session = nil
	if self.nameWatch ~= nil then
		self.nameWatch:Disconnect()
		self.nameWatch = nil
	end
end

return Link
