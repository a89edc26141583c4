-- ChangeHistoryService's undo history: while a recording is open, every change to an instance in
-- the DataModel is kept, so cancelling or undoing can put the old values back.
local I = require("instances")
local enums = require("enums")
local state = require("state")

local history = { records = {} }
local open = nil
local counter = 0
local replaying = false

local function in_game(d)
	return d ~= nil and state.game ~= nil and (d == state.game or I.is_ancestor(state.game, d))
end

I.hooks.prop[#I.hooks.prop + 1] = function(d, name, old, new)
	if open and not replaying and in_game(d) then
		open.changes[#open.changes + 1] = { kind = "prop", d = d, name = name, old = old, new = new }
	end
end

I.hooks.attr[#I.hooks.attr + 1] = function(d, name, old, new)
	if open and not replaying and in_game(d) then
		open.changes[#open.changes + 1] = { kind = "attr", d = d, name = name, old = old, new = new }
	end
end

I.hooks.parent[#I.hooks.parent + 1] = function(d, old, new, destroyed)
	if not open or replaying then
		return
	end
	if destroyed then
		if open.touched[d] then
			open.changes[#open.changes + 1] = { kind = "destroy", d = d }
		end
	elseif in_game(old) or in_game(new) then
		open.touched[d] = true
		I.each_descendant(d, function(c)
			open.touched[c] = true
		end)
		open.changes[#open.changes + 1] = { kind = "parent", d = d, old = old, new = new }
	end
end

local function revert(record)
	replaying = true
	local ok, err = pcall(function()
		for i = #record.changes, 1, -1 do
			local c = record.changes[i]
			if c.kind == "prop" then
				I.store(c.d, c.name, c.old)
			elseif c.kind == "attr" then
				I.set_attribute(c.d, c.name, c.old)
			elseif c.kind == "destroy" then
				c.d.locked = false
				c.d.destroyed = false
			elseif c.kind == "parent" then
				I.set_parent(c.d, c.old, { unlock = true })
			end
		end
	end)
	replaying = false
	if not ok then
		error(err, 0)
	end
end

-- Studio records only in the edit DataModel while nothing runs, one recording at a time.
function history.begin(name)
	if state.peer ~= "edit" or state.run.running or open then
		return nil
	end
	counter = counter + 1
	local record = { id = "rec" .. counter, name = name, state = "open", changes = {}, touched = {} }
	history.records[#history.records + 1] = record
	open = record
	return record.id
end

function history.finish(id, operation)
	local _, op = enums.info(operation)
	if enums.info(operation) ~= "FinishRecordingOperation" then
		error("invalid argument #2 to 'FinishRecording' (FinishRecordingOperation expected)", 0)
	end
	if not open or open.id ~= id then
		I.warn("ChangeHistoryService:FinishRecording() called with an unknown recording identifier")
		return
	end
	local record = open
	open = nil
	if op == "Cancel" then
		record.state = "cancelled"
		revert(record)
	elseif op == "Append" then
		for i = #history.records - 1, 1, -1 do
			local prev = history.records[i]
			if prev.state == "committed" then
				for _, c in ipairs(record.changes) do
					prev.changes[#prev.changes + 1] = c
				end
				table.remove(history.records, #history.records)
				return
			end
		end
		record.state = "committed"
	else
		record.state = "committed"
	end
end

-- Undoes the last committed recording; answers its name, or nil when there is none.
function history.undo()
	for i = #history.records, 1, -1 do
		local record = history.records[i]
		if record.state == "committed" then
			revert(record)
			record.state = "undone"
			return record.name
		end
	end
	return nil
end

function history.list()
	local out = {}
	for i, r in ipairs(history.records) do
		out[i] = { name = r.name, state = r.state }
	end
	return out
end

return history
