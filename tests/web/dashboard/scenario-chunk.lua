-- Runs one chunk in the game VM of a client DataModel of the Studio stand-in's own engine, on a
-- clock that jumps to the next timer rather than waiting for it. Usage: lua5.4 scenario-chunk.lua
-- ENGINE_DIR, with {code, setup, after} as JSON on stdin; prints {ok, values} or {ok, error}, and
-- `after`'s first value when there is one.
local engine_dir = arg[1]
package.path = engine_dir .. "/?.lua;" .. package.path

local clock = 0
_G.host = {
	args = { peer = "client", ["player-id"] = "-1" },
	now = function() return clock end,
	wall = function() return 1700000000 + clock end,
	emit = function() end,
	http = function() end,
	spawn = function() end,
	send = function() end,
	kill = function() end,
	exit = function() end,
	plugin_file = function() return nil, "no plugin in this run" end,
	parse_model = function() return nil, "no plugin in this run" end,
}

local engine = require("main")
local json = require("json")
local S = require("scheduler")
local vm = require("game_vm")
local types = require("types")

local request = json.decode(io.read("a"))
engine.start()
-- The copy of the place a playtest's client starts from, which brings its character.
engine.control(json.encode({ id = 1, op = "place", tree = {}, players = {}, player = "Player1" }))

local function shown(v)
	if types.is_engine(v) then
		return tostring(v)
	end
	return v
end

local function values_json(packed, first)
	local parts = {}
	for i = first, packed.n do
		parts[#parts + 1] = json.encode(shown(packed[i]), { is_engine = types.is_engine, other = tostring })
	end
	return "[" .. table.concat(parts, ",") .. "]"
end

-- Each part runs on a thread of the game, one after the other, as the plugin's bridge would.
local parts_to_run = { { name = "=setup", code = request.setup }, { name = "=chunk", code = request.code, main = true },
	{ name = "=after", code = request.after } }
local answer, after
local finished = false
S.resume(S.new_thread(function()
	for _, part in ipairs(parts_to_run) do
		if part.code then
			local chunk, err = load(part.code, part.name, "t", vm.env_for(vm.game, nil))
			if not chunk then
				answer = json.encode({ ok = false, error = "does not compile: " .. tostring(err) })
				break
			end
			local r = table.pack(pcall(chunk))
			if part.main then
				answer = r[1] and '{"ok":true,"values":' .. values_json(r, 2) .. "}"
					or json.encode({ ok = false, error = tostring(r[2]) })
				if not r[1] then
					break
				end
			elseif not r[1] then
				answer = json.encode({ ok = false, error = part.name:sub(2) .. " failed: " .. tostring(r[2]) })
				break
			elseif part.name == "=after" then
				after = json.encode(shown(r[2]), { is_engine = types.is_engine, other = tostring })
			end
		end
	end
	finished = true
end, S.context("game", "scenario chunk")))

for _ = 1, 1000000 do
	if finished then
		break
	end
	local wait = engine.step()
	if finished then
		break
	end
	if wait == nil then
		answer = json.encode({ ok = false, error = "the chunk waits for something that never comes" })
		break
	end
	clock = clock + math.max(wait, 0.0001)
end
if after then
	answer = answer:sub(1, -2) .. ',"after":' .. after .. "}"
end
io.write(answer or json.encode({ ok = false, error = "the chunk never finished" }), "\n")
