-- The "eval" and "bridge" commands: Luau from the dashboard, run in the game's VM (the default) or in
-- the plugin's own.
local Eval = {}

local Bridge = require(script.Parent.Bridge)
local Describe = require(script.Parent.Describe)

local function runInPlugin(code)
	if type(loadstring) ~= "function" then
		error("this Studio does not expose loadstring to plugins, so plugin-scope eval is not available here", 0)
	end
	local chunk, problem = loadstring(code, "=corvanta")
	if not chunk then
		error("could not compile: " .. tostring(problem), 0)
	end
	local packed = table.pack(pcall(chunk))
	if not packed[1] then
		error(packed[2], 0)
	end
	return Describe.returns(packed)
end

function Eval.run(config, args)
	local code = args.code
	if type(code) ~= "string" or not string.find(code, "%S") then
		error("eval needs code to run", 0)
	end
	local answer
	local scope
	if args.scope == "plugin" then
		scope = "plugin"
		answer = runInPlugin(code)
	else
		scope = "game"
		answer = Bridge.run(config, code)
	end
	answer.scope = scope
	return answer
end

function Eval.bridge(config, args)
	if args.action == "install" then
		Bridge.install(config)
	elseif args.action == "remove" then
		Bridge.remove()
	end
	return Bridge.status(config)
end

return Eval
