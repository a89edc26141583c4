-- The run state of this DataModel, and starting, stopping and pausing tests from a plugin.
local RunService = game:GetService("RunService")
local LogService = game:GetService("LogService")
local Describe = require(script.Parent.Describe)

local Studio = {}

Studio.SETTLE = 0.35

-- Older Studios have no StudioTestService; asking for it then raises.
local function testService()
	local ok, service = pcall(function()
		return game:GetService("StudioTestService")
	end)
	if ok and service ~= nil then
		return service
	end
	return nil
end

local function memberType(object, name)
	if object == nil then
		return "no service"
	end
	local ok, value = pcall(function()
		return object[name]
	end)
	if not ok then
		return "missing"
	end
	return type(value)
end

-- The edit DataModel's RunService says nothing of a Play test; EditModeActive does.
local function editMode(service)
	if service == nil then
		return nil
	end
	local ok, value = pcall(function()
		return service.EditModeActive
	end)
	if ok and type(value) == "boolean" then
		return value
	end
	return nil
end

function Studio.state()
	if RunService:IsRunning() then
		if RunService:IsRunMode() then
			return "run"
		end
		return "play"
	end
	local edit = editMode(testService())
	if edit == false then
		return "play"
	end
	if edit == nil then
		return "unknown"
	end
	return "edit"
end

-- The start calls yield for as long as the test runs, so they get a thread of their own and the
-- command answers once the test has begun.
local function startTest(start)
	local failure = nil
	task.spawn(function()
		local ok, err = pcall(start)
		if not ok then
			failure = tostring(err)
		end
	end)
	task.wait(Studio.SETTLE)
	return failure
end

local function modeText(mode)
	if mode == nil then
		return ""
	end
	if type(mode) == "number" then
		return Describe.number(mode)
	end
	return tostring(mode)
end

local function leaveTest(service)
	if service == nil or memberType(service, "LeaveTest") ~= "function" then
		return false
	end
	if memberType(service, "CanLeaveTest") == "function" then
		local ok, allowed = pcall(function()
			return service:CanLeaveTest()
		end)
		if not ok or allowed == false then
			return false
		end
	end
	return (pcall(function()
		service:LeaveTest()
	end))
end

function Studio.control(args)
	args = args or {}
	local mode = modeText(args.mode)
	local before = Studio.state()
	local service = testService()
	if mode == "stop" then
		if before == "edit" then
			return { before = before, after = before, mode = mode, noop = true }
		end
		-- LeaveTest works only from a test's client; from the edit peer it refuses and Stop ends the test.
		if not leaveTest(service) then
			RunService:Stop()
		end
	elseif mode == "pause" then
		RunService:Pause()
	elseif before == "run" or before == "play" then
		return { before = before, after = before, mode = mode, noop = true }
	elseif mode == "play" then
		if memberType(service, "ExecutePlayModeAsync") ~= "function" then
			error("this Studio has no ExecutePlayModeAsync, so Play cannot be started from a plugin")
		end
		local failure = startTest(function()
			service:ExecutePlayModeAsync({})
		end)
		if failure ~= nil and not RunService:IsRunning() then
			error(failure)
		end
	elseif mode == "multiplayer" then
		local players = tonumber(args.players)
		if players == nil or players ~= players then
			players = 2
		end
		players = math.max(1, math.min(8, players))
		if memberType(service, "ExecuteMultiplayerTestAsync") ~= "function" then
			error("this Studio has no ExecuteMultiplayerTestAsync")
		end
		local failure = startTest(function()
			service:ExecuteMultiplayerTestAsync(players, {})
		end)
		if failure ~= nil and not RunService:IsRunning() then
			error(failure)
		end
	elseif mode == "run" then
		local started = false
		if memberType(service, "ExecuteRunModeAsync") == "function" then
			started = startTest(function()
				service:ExecuteRunModeAsync({})
			end) == nil
		end
		if not started and not RunService:IsRunning() then
			RunService:Run()
			task.wait(Studio.SETTLE)
		end
	else
		error("unknown mode: " .. mode .. " (expected run, play, multiplayer, stop or pause)")
	end
	task.wait(Studio.SETTLE)
	return { before = before, after = Studio.state(), mode = mode }
end

function Studio.capabilities()
	local service = testService()
	local historyOk, history = pcall(function()
		return #LogService:GetLogHistory()
	end)
	local versionOk, studioVersion = pcall(function()
		return version()
	end)
	if not versionOk or type(studioVersion) ~= "string" then
		studioVersion = "?"
	end
	return {
		state = Studio.state(),
		isRunning = RunService:IsRunning(),
		isRunMode = RunService:IsRunMode(),
		isEdit = RunService:IsEdit(),
		isClient = RunService:IsClient(),
		isServer = RunService:IsServer(),
		runFn = memberType(RunService, "Run"),
		stopFn = memberType(RunService, "Stop"),
		pauseFn = memberType(RunService, "Pause"),
		testService = service ~= nil,
		playModeFn = memberType(service, "ExecutePlayModeAsync"),
		runModeFn = memberType(service, "ExecuteRunModeAsync"),
		multiplayerFn = memberType(service, "ExecuteMultiplayerTestAsync"),
		leaveTestFn = memberType(service, "LeaveTest"),
		canLeaveTestFn = memberType(service, "CanLeaveTest"),
		editModeActive = memberType(service, "EditModeActive"),
		loadstring = type(loadstring),
		logHistory = historyOk and history or -1,
		studioVersion = studioVersion,
	}
end

return Studio
