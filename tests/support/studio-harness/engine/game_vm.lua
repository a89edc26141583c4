-- Script environments: the plugin's VM, the game's VM (shared by the place's own scripts) and the
-- command bar's; each has its own globals and its own require cache. Also runs the place's
-- scripts while the DataModel runs, and loads the plugin from its model file.
local I = require("instances")
local types = require("types")
local enums = require("enums")
local S = require("scheduler")
local state = require("state")
local services = require("services")
local plugin_api = require("plugin_api")
local chunks = require("chunks")

local vm = {}

local VERSION = "0.650.0.6500000"

local function copy(t)
	local out = {}
	for k, v in pairs(t) do
		out[k] = v
	end
	return out
end

function vm.tostring(v)
	if type(v) == "number" then
		return types.number_text(v)
	end
	return tostring(v)
end

local function joined(...)
	local n = select("#", ...)
	local parts = {}
	for i = 1, n do
		parts[i] = vm.tostring((select(i, ...)))
	end
	return table.concat(parts, " ")
end

local function type_of(v)
	if types.is_engine(v) then
		return "userdata"
	end
	return type(v)
end

local function make_base(V)
	local b = {}
	b.game = state.game.proxy
	b.workspace = state.services.Workspace.proxy
	b.print = function(...)
		services.log(joined(...), "MessageOutput")
	end
	b.warn = function(...)
		services.log(joined(...), "MessageWarning")
	end
	b.error = error
	b.assert = assert
	b.pcall = chunks.pcall
	b.xpcall = chunks.xpcall
	b.type = type_of
	b.typeof = types.typeof
	b.tostring = vm.tostring
	b.tonumber = tonumber
	b.select = select
	b.ipairs = ipairs
	b.pairs = pairs
	b.next = next
	b.rawget = rawget
	b.rawset = rawset
	b.rawequal = rawequal
	b.rawlen = rawlen
	b.setmetatable = setmetatable
	b.getmetatable = getmetatable
	b.string = copy(string)
	b.table = copy(table)
	b.math = copy(math)
	b.utf8 = copy(utf8)
	b.os = { time = os.time, clock = S.elapsed, date = os.date, difftime = os.difftime }
	b.coroutine = S.coroutine_library()
	b.task = S.task_library()
	b.tick = S.tick
	b.time = S.elapsed
	b.version = function()
		return VERSION
	end
	b.settings = plugin_api.settings
	for k, v in pairs(types.globals(enums, state.host.wall)) do
		b[k] = v
	end
	b.Enum = enums.Enum
	b.Instance = { new = I.new }
	b.require = function(m)
		return vm.require(V, m)
	end
	b._G = {}
	b.shared = {}
	b._VERSION = "Luau"
	if V.kind == "plugin" then
		b.plugin = state.plugin.object.proxy
	end
	return b
end

function vm.new_vm(kind)
	local V = { kind = kind, cache = {} }
	V.base = make_base(V)
	return V
end

-- Where loadstring is: the plugin has it unless --no-loadstring; a game server only when
-- ServerScriptService.LoadStringEnabled is on; a game client never.
local function loadstring_for(V, env)
	if V.kind == "plugin" and state.args["no-loadstring"] then
		return nil
	end
	return function(code, chunkname)
		if V.kind == "game" then
			local sss = state.services.ServerScriptService
			if state.peer == "client" or not I.get(sss, "LoadStringEnabled") then
				error("loadstring() is not available", 0)
			end
		end
		types.string_arg(code, "loadstring")
		if chunkname ~= nil and type(chunkname) ~= "string" then
			chunkname = nil
		end
		local f, err = load(code, chunkname or code, "t", env)
		return f, chunks.unalias(err)
	end
end

function vm.env_for(V, script_d)
	local env = setmetatable({}, { __index = V.base })
	env.script = script_d and script_d.proxy
	env.loadstring = loadstring_for(V, env)
	return env
end

function vm.compile(V, d)
	local f, err = load(I.get(d, "Source"), chunks.name(I.full_name(d)), "t", vm.env_for(V, d))
	return f, chunks.unalias(err)
end

-- require: one result per module per VM; a module's failure is its error the first time and
-- "Requested module experienced an error while loading" after that.
function vm.require(V, m)
	local d = I.of(m)
	if not d or d.class.name ~= "ModuleScript" then
		error("Attempted to call require with invalid argument(s).", 0)
	end
	local entry = V.cache[d]
	if entry then
		if entry.state == "done" then
			return entry.value
		elseif entry.state == "failed" then
			error("Requested module experienced an error while loading", 0)
		end
		local co = coroutine.running()
		for _, t in ipairs(entry.chain) do
			if t == co then
				error("Requested module was required recursively", 0)
			end
		end
		S.block(function(token)
			entry.waiters[#entry.waiters + 1] = token
		end)
		return vm.require(V, m)
	end
	local co = coroutine.running()
	entry = { state = "loading", waiters = {}, chain = { co } }
	V.cache[d] = entry
	local function settle(state_name, value)
		entry.state = state_name
		entry.value = value
		local waiters = entry.waiters
		entry.waiters = {}
		for _, token in ipairs(waiters) do
			S.wake_later(token)
		end
	end
	local chunk, err = vm.compile(V, d)
	if not chunk then
		settle("failed")
		error(err, 0)
	end
	local r = table.pack(chunks.pcall(chunk))
	if not r[1] then
		settle("failed")
		error(r[2], 0)
	end
	if r.n ~= 2 then
		settle("failed")
		error("Module code did not return exactly one value", 0)
	end
	settle("done", r[2])
	return r[2]
end

-- Runs a script's Source on a new thread of ctx; a compile error goes to the Output.
function vm.run(V, d, ctx)
	local chunk, err = vm.compile(V, d)
	if not chunk then
		services.log(err, "MessageError")
		return false
	end
	S.resume(S.new_thread(chunk, ctx))
	return true
end

-- The game's scripts ------------------------------------------------------------------------------
vm.game = nil
local running = {}   -- script data -> context

local function containers()
	if not state.run.running then
		return {}
	end
	if state.peer == "client" then
		local lp = state.services.Players.local_player
		local ps = lp and I.get(lp, "Parent") and lp.children
		for _, c in ipairs(ps or {}) do
			if c.class.name == "PlayerScripts" then
				return { c }
			end
		end
		return {}
	end
	return { state.services.Workspace, state.services.ServerScriptService }
end

local function eligible(d)
	if not vm.game or d.destroyed or not I.get(d, "Enabled") then
		return false
	end
	local _, context = enums.info(I.get(d, "RunContext"))
	if state.peer == "client" then
		if d.class.name ~= "LocalScript" then
			return false
		end
	elseif d.class.name ~= "Script" or context == "Client" or context == "Plugin" then
		return false
	end
	for _, c in ipairs(containers()) do
		if I.is_ancestor(c, d) then
			return true
		end
	end
	return false
end

local function start(d)
	local ctx = S.context("game", I.full_name(d))
	running[d] = ctx
	vm.run(vm.game, d, ctx)
end

local function stop(d)
	local ctx = running[d]
	if ctx then
		running[d] = nil
		S.kill(ctx)
	end
end

-- A script that enters a running container starts a moment later, as in Studio; one that
-- leaves it, is disabled or destroyed stops.
local function review(d)
	if not I.class_is(d.class, "BaseScript") then
		return
	end
	if running[d] then
		if not eligible(d) then
			stop(d)
		end
	elseif eligible(d) then
		S.defer(S.new_thread(function()
			if not running[d] and eligible(d) then
				start(d)
			end
		end, S.engine_context))
	end
end

I.hooks.parent[#I.hooks.parent + 1] = function(d)
	if not vm.game then
		return
	end
	review(d)
	I.each_descendant(d, review)
end

I.hooks.prop[#I.hooks.prop + 1] = function(d, name)
	if vm.game and (name == "Enabled" or name == "RunContext") then
		review(d)
	end
end

function vm.game_start()
	vm.game = vm.new_vm("game")
	for _, c in ipairs(containers()) do
		I.each_descendant(c, review)
	end
end

function vm.game_stop()
	for d in pairs(running) do
		stop(d)
	end
	vm.game = nil
end

-- The plugin ------------------------------------------------------------------------------------
local function model_value(prop, ptype, value)
	if type(value) == "table" then
		if ptype == "Vector3" then
			return types.v3(tonumber(value.X) or 0, tonumber(value.Y) or 0, tonumber(value.Z) or 0)
		elseif ptype == "Vector2" then
			return types.v2(tonumber(value.X) or 0, tonumber(value.Y) or 0)
		elseif ptype == "Color3" then
			return types.c3(tonumber(value.R) or 0, tonumber(value.G) or 0, tonumber(value.B) or 0)
		elseif ptype == "Content" then
			return value.url or ""
		end
		return nil
	end
	local pt = prop.type
	if pt == "bool" then
		return value == "true"
	elseif pt == "float" or pt == "double" or pt == "int" or pt == "int64" then
		return I.coerce(pt, tonumber(value) or 0)
	elseif pt:sub(1, 5) == "enum:" then
		return enums.coerce(pt:sub(6), tonumber(value))
	elseif pt == "string" or pt == "ProtectedString" or pt == "Content" then
		return value
	end
	return nil
end

local function build(node)
	local cls = I.classes[node.class]
	if not cls then
		services.log("the plugin's model has an item of an unknown class: " .. tostring(node.class), "MessageWarning")
		return nil
	end
	local d = I.make(node.class)
	local props = I.class_props(cls)
	for name, p in pairs(node.properties or {}) do
		if name == "Disabled" and props.Enabled then
			d.props.Enabled = p.value ~= "true"
		elseif props[name] and not props[name].readonly and not props[name].get then
			local v = model_value(props[name], p.type, p.value)
			if v ~= nil then
				d.props[name] = v
			end
		end
	end
	return I.build_children(d, node.children, build)
end

-- Loads Corvanta.rbxmx as Studio does: the plugin's scripts live outside the DataModel, and each
-- enabled Script among them runs on the plugin's VM with `plugin` and its own `script`.
function vm.load_plugin()
	local text, reason = state.host.plugin_file()
	if not text then
		return false, "could not read the plugin: " .. tostring(reason)
	end
	local tree, why = state.host.parse_model(text)
	if not tree then
		return false, "could not read the plugin's model: " .. tostring(why)
	end
	plugin_api.make_plugin()
	local roots = {}
	for _, node in ipairs(tree.children or {}) do
		local d = build(node)
		if d then
			roots[#roots + 1] = d
		end
	end
	local ctx = S.context("plugin", "plugin")
	state.plugin.ctx = ctx
	vm.plugin = vm.new_vm("plugin")
	local scripts = {}
	for _, root in ipairs(roots) do
		if root.class.name == "Script" then
			scripts[#scripts + 1] = root
		end
		I.each_descendant(root, function(x)
			if x.class.name == "Script" then
				scripts[#scripts + 1] = x
			end
		end)
	end
	if #scripts == 0 then
		return false, "the plugin's model has no Script"
	end
	for _, d in ipairs(scripts) do
		if I.get(d, "Enabled") then
			vm.run(vm.plugin, d, ctx)
		end
	end
	state.plugin.loaded = true
	state.plugin.roots = roots
	return true
end

-- The command bar: the engine's own globals at plugin security, without `plugin`.
function vm.command(code)
	vm.command_vm = vm.command_vm or vm.new_vm("command")
	vm.command_ctx = vm.command_ctx or S.context("command", "command bar")
	local env = vm.env_for(vm.command_vm, nil)
	local chunk, err = load(code, "=CommandBar", "t", env)
	return chunk, err, vm.command_ctx
end

return vm
