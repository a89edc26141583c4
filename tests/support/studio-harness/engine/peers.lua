-- Playtests and Run mode. Play starts the test's server and clients as child processes, each a
-- DataModel of its own that gets a copy of the edit place; Run mode runs the server scripts in
-- this DataModel and puts the place back as it was when it stops.
local I = require("instances")
local types = require("types")
local enums = require("enums")
local json = require("json")
local S = require("scheduler")
local state = require("state")
local services = require("services")
local vm = require("game_vm")

local peers = {}

local children = {}   -- name -> {name, pid, ready}
local spawned = {}    -- names in the order they were started
local forwards = {}   -- internal id -> {name, id, reply}
local forward_count = 0

local SERVER_PLACE = { "Workspace", "ReplicatedStorage", "Lighting", "StarterGui", "StarterPlayer",
	"ServerScriptService", "ServerStorage" }
local CLIENT_PLACE = { "Workspace", "ReplicatedStorage", "Lighting", "StarterGui", "StarterPlayer" }

-- The place as data ------------------------------------------------------------------------------
local kinds = {
	Vector3 = types.Vector3, Vector2 = types.Vector2, CFrame = types.CFrame, Color3 = types.Color3,
	UDim = types.UDim, UDim2 = types.UDim2,
}

local function encode_value(v, ids)
	local t = types.typeof(v)
	if t == "boolean" or t == "number" or t == "string" then
		return v
	elseif t == "EnumItem" then
		local enum_name, name = enums.info(v)
		return { e = enum_name, n = name }
	elseif kinds[t] then
		local d = kinds[t].of(v)
		return { v = t, c = table.move(d, 1, #d, 1, {}) }
	elseif t == "Instance" then
		local id = ids[I.of(v)]
		return id and { ref = id } or nil
	end
	return nil
end

local function decode_value(v)
	if type(v) ~= "table" then
		return v
	elseif v.e then
		return enums.coerce(v.e, v.n)
	elseif v.v then
		local c = v.c
		if v.v == "Vector3" then
			return types.v3(c[1], c[2], c[3])
		elseif v.v == "Vector2" then
			return types.v2(c[1], c[2])
		elseif v.v == "CFrame" then
			return types.cf({ c[1], c[2], c[3] }, { table.unpack(c, 4, 12) })
		elseif v.v == "Color3" then
			return types.c3(c[1], c[2], c[3])
		elseif v.v == "UDim" then
			return types.udim(c[1], c[2])
		elseif v.v == "UDim2" then
			return types.udim2(c[1], c[2], c[3], c[4])
		end
	end
	return nil
end

-- Archivable instances under the named services, with their properties, attributes and tags.
function peers.serialize(names)
	local ids, count = {}, 0
	local function number(d)
		count = count + 1
		ids[d] = count
		for _, c in ipairs(d.children) do
			if I.get(c, "Archivable") ~= false then
				number(c)
			end
		end
	end
	for _, name in ipairs(names) do
		local s = state.services[name]
		for _, c in ipairs(s.children) do
			if I.get(c, "Archivable") ~= false then
				number(c)
			end
		end
	end
	local function props_of(d)
		local out = {}
		for k, v in pairs(d.props) do
			local e = encode_value(v, ids)
			if e ~= nil then
				out[k] = e
			end
		end
		return out
	end
	local function attrs_of(d)
		local out = {}
		for _, name in ipairs(d.attr_order) do
			out[#out + 1] = { name, encode_value(d.attrs[name], ids) }
		end
		return out
	end
	local function node(d)
		local n = { c = d.class.name, i = ids[d], p = props_of(d), a = attrs_of(d), t = d.tags, k = {} }
		for _, c in ipairs(d.children) do
			if ids[c] then
				n.k[#n.k + 1] = node(c)
			end
		end
		return n
	end
	local tree = {}
	for _, name in ipairs(names) do
		local s = state.services[name]
		local entry = { props = props_of(s), attrs = attrs_of(s), children = {} }
		for _, c in ipairs(s.children) do
			if ids[c] then
				entry.children[#entry.children + 1] = node(c)
			end
		end
		tree[name] = entry
	end
	return tree
end

local singletons = { Camera = true, StarterPlayerScripts = true, StarterCharacterScripts = true }

-- Builds a serialized place into the services; with clear, their old contents go first.
function peers.restore(tree, clear)
	local made = {}
	local pending_refs = {}
	local function apply(d, props)
		local props_of_class = I.class_props(d.class)
		for k, v in pairs(props) do
			if type(v) == "table" and v.ref then
				pending_refs[#pending_refs + 1] = { d, k, v.ref }
			else
				local value = decode_value(v)
				local prop = props_of_class[k]
				if prop and type(value) ~= "table" and value ~= nil then
					value = I.coerce(prop.type, value)
				end
				if value ~= nil then
					d.props[k] = value
				end
			end
		end
	end
	local function set_attrs(d, list)
		for _, pair in ipairs(list or {}) do
			local value = decode_value(pair[2])
			if value ~= nil then
				d.attr_order[#d.attr_order + 1] = pair[1]
				d.attrs[pair[1]] = value
			end
		end
	end
	local function build(n)
		if not I.classes[n.c] then
			return nil
		end
		local d = I.make(n.c)
		made[n.i] = d
		apply(d, n.p)
		set_attrs(d, n.a)
		for _, tag in ipairs(n.t or {}) do
			I.add_tag(d, tag)
		end
		return I.build_children(d, n.k, build)
	end
	for name, entry in pairs(tree) do
		local s = state.services[name]
		if s then
			if clear then
				local kids = table.move(s.children, 1, #s.children, 1, {})
				for _, c in ipairs(kids) do
					I.destroy(c)
				end
			end
			if clear then
				for k in pairs(s.props) do
					if (entry.props or {})[k] == nil and k ~= "Name" then
						I.store(s, k, nil)
					end
				end
			end
			apply(s, entry.props or {})
			if clear then
				for _, name in ipairs(table.move(s.attr_order, 1, #s.attr_order, 1, {})) do
					I.set_attribute(s, name, nil)
				end
			end
			for _, pair in ipairs(entry.attrs or {}) do
				I.set_attribute(s, pair[1], decode_value(pair[2]))
			end
			for _, n in ipairs(entry.children or {}) do
				local existing = not clear and singletons[n.c] and s.children and (function()
					for _, c in ipairs(s.children) do
						if c.class.name == n.c then
							return c
						end
					end
				end)()
				if existing then
					-- one of a service's own children: the copy's contents go into it
					made[n.i] = existing
					apply(existing, n.p)
					for _, k in ipairs(n.k or {}) do
						local c = build(k)
						if c then
							I.set_parent(c, existing)
						end
					end
				else
					local d = build(n)
					if d then
						I.set_parent(d, s)
					end
				end
			end
		end
	end
	for _, r in ipairs(pending_refs) do
		local target = made[r[3]]
		if target then
			r[1].props[r[2]] = target.proxy
		end
	end
end

-- Child peers ------------------------------------------------------------------------------------
local function spawn_args(peer, player_id)
	local a = state.args
	local out = { "--plugins", tostring(a.plugins), "--peer", peer, "--place", "Game",
		"--scale", types.number_text(a.scale or 1),
		"--place-id", types.number_text(a["place-id"] or 0),
		"--game-id", types.number_text(a["game-id"] or 0) }
	if player_id then
		out[#out + 1] = "--player-id"
		out[#out + 1] = types.number_text(player_id)
	end
	if a["no-test-service"] then
		out[#out + 1] = "--no-test-service"
	end
	if a["no-loadstring"] then
		out[#out + 1] = "--no-loadstring"
	end
	return out
end

local function spawn(name, peer, player_id)
	local pid = state.host.spawn(name, spawn_args(peer, player_id))
	children[name] = { name = name, pid = pid, ready = false }
	spawned[#spawned + 1] = name
end

local function fail_forwards(name, why)
	for id, f in pairs(forwards) do
		if f.name == name then
			forwards[id] = nil
			f.reply(nil, why)
		end
	end
end

local function forget(name)
	children[name] = nil
	for i, n in ipairs(spawned) do
		if n == name then
			table.remove(spawned, i)
			break
		end
	end
end

local function check_ready(test)
	if test.ready_done then
		return
	end
	for _, name in ipairs(test.names) do
		if not (children[name] and children[name].ready) then
			return
		end
	end
	test.ready_done = true
	for _, cb in ipairs(test.on_ready) do
		cb(true)
	end
	test.on_ready = {}
end

function peers.test_running()
	return state.test ~= nil
end

-- Starts a playtest from the edit DataModel: a server and `players` clients.
function peers.start_test(kind, players, on_ready)
	if state.peer ~= "edit" then
		error("a playtest can only be started from the edit DataModel", 0)
	end
	if state.test then
		error("a playtest is already running", 0)
	end
	if state.run.running then
		error("a playtest cannot start while Run mode is on", 0)
	end
	players = math.max(1, math.min(8, math.floor(players or 1)))
	local test = { kind = kind, names = {}, waiters = {}, on_ready = {}, players = {} }
	if on_ready then
		test.on_ready[1] = on_ready
	end
	for i = 1, players do
		local id = -i
		if kind == "play" and state.args["player-id"] then
			id = state.args["player-id"]
		end
		test.players[i] = { id = id, name = "Player" .. i, peer = "client" .. i }
	end
	state.test = test
	local ok, err = pcall(function()
		local server_place = peers.serialize(SERVER_PLACE)
		local client_place = peers.serialize(CLIENT_PLACE)
		spawn("server", "server", nil)
		test.names[1] = "server"
		for i, p in ipairs(test.players) do
			spawn(p.peer, "client", p.id)
			test.names[#test.names + 1] = p.peer
		end
		local roster = {}
		for i, p in ipairs(test.players) do
			roster[i] = { id = p.id, name = p.name }
		end
		state.host.send("server", json.encode({ id = "__place", op = "place", tree = server_place,
			players = roster }))
		for _, p in ipairs(test.players) do
			state.host.send(p.peer, json.encode({ id = "__place", op = "place", tree = client_place,
				players = roster, player = p.name }))
		end
	end)
	if not ok then
		peers.end_test()
		error(err, 0)
	end
	return test
end

function peers.end_test(why)
	local test = state.test
	if not test then
		return
	end
	state.test = nil
	for _, name in ipairs(test.names) do
		if children[name] then
			pcall(state.host.kill, name)
			forget(name)
			fail_forwards(name, "peer " .. name .. " ended")
		end
	end
	for _, cb in ipairs(test.on_ready) do
		cb(false, why or "the playtest stopped before its peers were ready")
	end
	test.on_ready = {}
	for _, token in ipairs(test.waiters) do
		S.wake_later(token)
	end
end

-- ExecutePlayModeAsync / ExecuteMultiplayerTestAsync: yields until the test stops.
function peers.test_async(kind, players)
	local test = peers.start_test(kind, players)
	S.block(function(token)
		test.waiters[#test.waiters + 1] = token
	end)
end

function peers.run_start()
	if state.peer ~= "edit" then
		error("Run mode can only be started in the edit DataModel", 0)
	end
	if state.test then
		error("Run mode cannot start while a playtest is running", 0)
	end
	if state.run.running then
		return false
	end
	peers.snapshot = peers.serialize(SERVER_PLACE)
	peers.run_waiters = {}
	state.run.running = true
	state.run.run_mode = true
	state.run.paused = false
	vm.game_start()
	return true
end

function peers.run_stop()
	if not state.run.run_mode then
		return
	end
	vm.game_stop()
	state.run.running = false
	state.run.run_mode = false
	state.run.paused = false
	if peers.snapshot then
		peers.restore(peers.snapshot, true)
		peers.snapshot = nil
	end
	for _, token in ipairs(peers.run_waiters or {}) do
		S.wake_later(token)
	end
	peers.run_waiters = {}
end

function peers.run_async()
	if not peers.run_start() then
		error("Run mode is already on", 0)
	end
	S.block(function(token)
		peers.run_waiters[#peers.run_waiters + 1] = token
	end)
end

-- RunService:Stop and the toolbar's Stop. In a test's own DataModel it ends the test, which
-- closes this process; the edit DataModel sees its children go.
function peers.stop()
	if state.peer == "edit" then
		if state.test then
			peers.end_test()
		elseif state.run.run_mode then
			peers.run_stop()
		end
	else
		state.host.exit(0)
	end
end

function peers.leave_test()
	if state.peer ~= "client" then
		error("LeaveTest can only be called from a playtest's client", 0)
	end
	state.host.exit(0)
end

-- A child's stdout line: passed on as an event, and matched to a forwarded request.
function peers.line(name, line)
	local ok, obj = pcall(json.decode, line)
	if not ok or type(obj) ~= "table" then
		obj = line
	end
	state.host.emit(json.encode({ event = "peer", peer = name, line = obj }))
	if type(obj) ~= "table" then
		return
	end
	if obj.event == "ready" and children[name] then
		children[name].ready = true
		if state.test then
			check_ready(state.test)
		end
	end
	if obj.id ~= nil and forwards[obj.id] then
		local f = forwards[obj.id]
		forwards[obj.id] = nil
		obj.id = f.id
		f.reply(obj)
	end
end

function peers.exit(name, code)
	if not children[name] then
		return
	end
	forget(name)
	fail_forwards(name, "peer " .. name .. " ended (exit " .. tostring(code) .. ")")
	local test = state.test
	if test then
		for _, n in ipairs(test.names) do
			if n == name then
				peers.end_test("peer " .. name .. " ended before it was ready")
				return
			end
		end
	end
end

function peers.forward(name, msg, reply)
	if not children[name] then
		error("no peer called " .. tostring(name), 0)
	end
	if type(msg) ~= "table" then
		error("msg must be a control object", 0)
	end
	forward_count = forward_count + 1
	local id = "__forward" .. forward_count
	local copy = {}
	for k, v in pairs(msg) do
		copy[k] = v
	end
	copy.id = id
	forwards[id] = { name = name, id = msg.id, reply = reply }
	state.host.send(name, json.encode(copy))
end

function peers.list()
	local out = {}
	for _, name in ipairs(spawned) do
		out[#out + 1] = { peer = name, name = "Game", pid = children[name].pid }
	end
	return out
end

-- In a test's own DataModel: the copy of the place, and this client's starter scripts.
function peers.load_place(msg)
	peers.restore(msg.tree or {}, false)
	if state.peer == "server" then
		for _, p in ipairs(msg.players or {}) do
			services.add_player(p.id, p.name, false)
		end
	elseif state.peer == "client" then
		local lp = state.services.Players.local_player
		if lp and msg.player then
			I.store(lp, "Name", msg.player)
		end
		local starter = state.services.StarterPlayer
		local ps
		for _, c in ipairs(lp and lp.children or {}) do
			if c.class.name == "PlayerScripts" then
				ps = c
			end
		end
		for _, c in ipairs(starter.children) do
			if c.class.name == "StarterPlayerScripts" and ps then
				for _, s in ipairs(c.children) do
					local copy = I.clone(s)
					if copy then
						I.set_parent(copy, ps)
					end
				end
			end
		end
		-- The client's own character; the server and the other clients never see it.
		if lp then
			require("character").spawn(lp)
		end
	end
end

return peers
