-- Reaches the VM the place's own scripts run in: a script installed into the running DataModel
-- requires one fresh module per call, so the code shares the game's module cache.
local Bridge = {}

local RunService = game:GetService("RunService")
local Players = game:GetService("Players")
local HttpService = game:GetService("HttpService")

local Describe = require(script.Parent.Describe)

Bridge.NAME = "__CorvantaBridge"
Bridge.PAYLOAD = "__CorvantaEvalPayload"

local READY_SECONDS = 10
local READY_STEP = 0.05
local PLAYER_SECONDS = 5

-- require compiles where loadstring is unavailable (every client) or switched off (servers).
local BRIDGE_SOURCE = [[
local invoke = script:WaitForChild("Invoke", 10)
if not invoke then
	return
end
invoke.OnInvoke = function(payload)
	if typeof(payload) ~= "Instance" or not payload:IsA("ModuleScript") then
		return { failed = true, error = "the bridge was handed something that is not a module" }
	end
	local ok, result = pcall(require, payload)
	if not ok then
		return { failed = true, error = tostring(result) }
	end
	return result
end
script:SetAttribute("CorvantaReady", true)
]]

-- A table that crosses a BindableFunction loses anything the engine cannot copy, so the answer
-- travels as JSON text described in the game VM itself.
local TAIL = [[
end
local __packed = table.pack(pcall(__corvantaRun))
if not __packed[1] then
	return { failed = true, error = tostring(__packed[2]) }
end
local __encoded, __json = pcall(function()
	return __HttpService:JSONEncode(__Describe.returns(__packed))
end)
if not __encoded then
	return { failed = true, error = "could not encode the result: " .. tostring(__json) }
end
return { failed = false, json = __json }
]]

local function peer()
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

local function buildOf(config)
	if type(config) == "table" and type(config.build) == "string" and config.build ~= "" then
		return config.build
	end
	return "?"
end

local function playerScripts()
	local deadline = os.clock() + PLAYER_SECONDS
	while true do
		local player = Players.LocalPlayer
		if player then
			local found = player:FindFirstChild("PlayerScripts")
			if found then
				return found
			end
		end
		if os.clock() >= deadline then
			return nil
		end
		task.wait(0.1)
	end
end

-- The container the bridge lives in, with the class it is made of, or nil and why not.
local function home()
	if not RunService:IsRunning() then
		return nil, "nothing is running in this DataModel, so it has no game VM to reach"
	end
	if peer() == "client" then
		local found = playerScripts()
		if not found then
			return nil, "Players.LocalPlayer.PlayerScripts is not there yet"
		end
		return found, "LocalScript"
	end
	return game:GetService("ServerScriptService"), "Script"
end

local function installedIn(container, build)
	local bridge = container:FindFirstChild(Bridge.NAME)
	if not bridge then
		return nil
	end
	if bridge:GetAttribute("CorvantaBuild") ~= build or bridge:GetAttribute("CorvantaReady") ~= true then
		return nil
	end
	return bridge:FindFirstChild("Invoke")
end

local function fullName(instance)
	local ok, name = pcall(function()
		return instance:GetFullName()
	end)
	if ok then
		return name
	end
	return instance.Name
end

function Bridge.status(config)
	if not RunService:IsRunning() then
		return { installed = false, reason = "no playtest is running" }
	end
	local container, why = home()
	if not container then
		return { installed = false, reason = why }
	end
	return {
		installed = installedIn(container, buildOf(config)) ~= nil,
		peer = peer(),
		parent = fullName(container),
	}
end

local installing = false

local function installNow(config, container, class)
	local build = buildOf(config)
	while container:FindFirstChild(Bridge.NAME) do
		container:FindFirstChild(Bridge.NAME):Destroy()
	end
	local bridge = Instance.new(class)
	bridge.Name = Bridge.NAME
	bridge.Archivable = false
	bridge.Source = BRIDGE_SOURCE
	bridge:SetAttribute("CorvantaBuild", build)
	local invoke = Instance.new("BindableFunction")
	invoke.Name = "Invoke"
	invoke.Archivable = false
	invoke.Parent = bridge
	bridge.Parent = container
	local deadline = os.clock() + READY_SECONDS
	while bridge:GetAttribute("CorvantaReady") ~= true do
		if os.clock() >= deadline then
			error("the bridge script did not start within 10s — this place may have script execution disabled", 0)
		end
		task.wait(READY_STEP)
	end
	return invoke
end

function Bridge.install(config)
	if not RunService:IsRunning() then
		error("the game VM can only be reached while a playtest is running", 0)
	end
	local container, class = home()
	if not container then
		error(class, 0)
	end
	-- Two evals arriving together would otherwise each replace the other's half-started bridge.
	while installing do
		task.wait(READY_STEP)
	end
	local ready = installedIn(container, buildOf(config))
	if ready then
		return ready
	end
	installing = true
	local ok, result = pcall(installNow, config, container, class)
	installing = false
	if not ok then
		error(result, 0)
	end
	return result
end

function Bridge.remove()
	local service = game:GetService("ServerScriptService")
	local old = service:FindFirstChild(Bridge.NAME)
	while old do
		old:Destroy()
		old = service:FindFirstChild(Bridge.NAME)
	end
	if peer() == "client" then
		local scripts = playerScripts()
		if scripts then
			old = scripts:FindFirstChild(Bridge.NAME)
			while old do
				old:Destroy()
				old = scripts:FindFirstChild(Bridge.NAME)
			end
		end
	end
	return { removed = true }
end

-- Errors name the payload module's lines; the caller wrote none of the head, so take it back out.
function Bridge.reline(message, offset)
	local result = string.gsub(message, Bridge.PAYLOAD .. ":(%d+)", function(digits)
		local line = tonumber(digits) - offset
		if line < 1 then
			line = 1
		end
		return Bridge.PAYLOAD .. ":" .. Describe.number(line)
	end)
	return result
end

local function head()
	local source = script.Parent.Describe.Source
	return "local __Describe = (function()\n"
		.. source
		.. "\nend)()\nlocal __HttpService = game:GetService(\"HttpService\")\nlocal function __corvantaRun()\n"
end

local function newlines(text)
	local count = 0
	local at = string.find(text, "\n", 1, true)
	while at do
		count = count + 1
		at = string.find(text, "\n", at + 1, true)
	end
	return count
end

function Bridge.run(config, code)
	local invoke = Bridge.install(config)
	local top = head()
	local offset = newlines(top)
	local payload = Instance.new("ModuleScript")
	payload.Name = Bridge.PAYLOAD
	payload.Archivable = false
	payload.Source = top .. code .. "\n" .. TAIL
	payload.Parent = invoke
	local ok, answer = pcall(function()
		return invoke:Invoke(payload)
	end)
	pcall(function()
		payload:Destroy()
	end)
	if not ok then
		error(tostring(answer), 0)
	end
	if type(answer) ~= "table" then
		error("the bridge answered with something unreadable", 0)
	end
	if answer.failed == true then
		error(Bridge.reline(tostring(answer.error), offset), 0)
	end
	local decoded, result = pcall(function()
		return HttpService:JSONDecode(answer.json)
	end)
	if not decoded then
		error("could not read the bridge's answer: " .. tostring(result), 0)
	end
	return result
end

return Bridge
