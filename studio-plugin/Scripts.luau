-- The script commands: read, list, search and write the sources a place actually holds, which can
-- differ from the project's files when a sync quietly stopped.
local Scripts = {}

local Tree = require(script.Parent.Tree)

Scripts.MAX_SOURCE = 400000
Scripts.MAX_HITS = 200
Scripts.SEARCH_SECONDS = 5

local DEFAULT_LINES = 400
local MAX_LINES = 2000
local HIT_TEXT_MAX = 400
local CLOCK_EVERY = 512

local function fail(message)
	error(message, 0)
end

local function isScript(instance)
	local ok, is = pcall(function()
		return instance:IsA("LuaSourceContainer")
	end)
	return ok and is == true
end

local function scriptAt(path)
	local instance = Tree.at(path)
	if not isScript(instance) then
		fail(Tree.fullName(instance) .. " is a " .. instance.ClassName .. ", not a script")
	end
	return instance
end

local function tryRead(instance)
	local ok, source = pcall(function()
		return instance.Source
	end)
	if ok and type(source) == "string" then
		return source
	end
	if ok then
		return nil, "the source is not text"
	end
	return nil, tostring(source)
end

local function readSource(instance)
	local source, problem = tryRead(instance)
	if not source then
		fail("could not read the source of " .. Tree.fullName(instance) .. ": " .. problem)
	end
	return source
end

local function splitLines(source)
	local lines = {}
	local from = 1
	while true do
		local newline = string.find(source, "\n", from, true)
		if not newline then
			table.insert(lines, string.sub(source, from))
			return lines
		end
		table.insert(lines, string.sub(source, from, newline - 1))
		from = newline + 1
	end
end

local function countLines(source)
	local count = 1
	local newline = string.find(source, "\n", 1, true)
	while newline do
		count = count + 1
		newline = string.find(source, "\n", newline + 1, true)
	end
	return count
end

-- A whole number from an argument, or the default when it is absent or not a finite number.
local function whole(value, default)
	local n = tonumber(value)
	if n == nil or n ~= n or n == math.huge or n == -math.huge then
		return default
	end
	return math.floor(n)
end

-- Cutting inside a UTF-8 sequence would leave text the JSON encoder refuses.
local function cutBytes(text, limit)
	if string.len(text) <= limit then
		return text, false
	end
	local stop = limit
	local back = 0
	while stop > 0 and back < 3 do
		local following = string.byte(text, stop + 1)
		if following < 128 or following > 191 then
			break
		end
		stop = stop - 1
		back = back + 1
	end
	return string.sub(text, 1, stop), true
end

local function rootOf(path)
	if path == nil or (type(path) == "string" and not string.find(path, "%S")) then
		return game
	end
	return Tree.at(path)
end

-- Walks the root's descendants until visit says stop or the time budget runs out; answers how many
-- were scanned and whether the walk was cut short.
local function walk(root, visit)
	local started = os.clock()
	local scanned = 0
	for _, instance in ipairs(root:GetDescendants()) do
		scanned = scanned + 1
		if scanned % CLOCK_EVERY == 0 and os.clock() - started > Scripts.SEARCH_SECONDS then
			return scanned, true
		end
		if visit(instance) == false then
			return scanned, true
		end
	end
	return scanned, false
end

function Scripts.read(args)
	local instance = scriptAt(args.path)
	local source = readSource(instance)
	local lines = splitLines(source)
	local from = whole(args.from, 1)
	if from < 1 then
		from = 1
	end
	local length = whole(args.lines, DEFAULT_LINES)
	length = math.max(1, math.min(MAX_LINES, length))
	local to = math.min(#lines, from + length - 1)
	local text = ""
	if from <= to then
		text = table.concat(lines, "\n", from, to)
	end
	local cut
	text, cut = cutBytes(text, Scripts.MAX_SOURCE)
	if cut then
		text = text .. "\n-- … truncated"
	end
	local answer = {
		path = Tree.fullName(instance),
		class = instance.ClassName,
		lines = #lines,
		from = from,
		to = to,
		truncated = to < #lines,
		source = text,
	}
	if instance:IsA("BaseScript") then
		local ok, enabled = pcall(function()
			return instance.Enabled
		end)
		if ok then
			answer.enabled = enabled
		end
	end
	return answer
end

function Scripts.list(args)
	local root = rootOf(args.path)
	local scripts = {}
	local scanned, truncated = walk(root, function(instance)
		if not isScript(instance) then
			return true
		end
		local entry = { path = Tree.fullName(instance), class = instance.ClassName }
		local source = tryRead(instance)
		if source then
			entry.lines = countLines(source)
		end
		table.insert(scripts, entry)
		return #scripts < Scripts.MAX_HITS
	end)
	return { found = #scripts, scanned = scanned, truncated = truncated, scripts = scripts }
end

function Scripts.grep(args)
	local text = args.text
	if type(text) ~= "string" or text == "" then
		fail("grep needs something to look for")
	end
	local exact = args.caseSensitive == true
	local wanted = text
	if not exact then
		wanted = string.lower(text)
	end
	local root = rootOf(args.path)
	local searched = 0
	local hits = {}
	local scanned, truncated = walk(root, function(instance)
		if not isScript(instance) then
			return true
		end
		local source = tryRead(instance)
		if not source then
			return true
		end
		searched = searched + 1
		local path, class
		for number, line in ipairs(splitLines(source)) do
			local haystack = line
			if not exact then
				haystack = string.lower(line)
			end
			if string.find(haystack, wanted, 1, true) then
				path = path or Tree.fullName(instance)
				class = class or instance.ClassName
				local shown = cutBytes(string.match(line, "^%s*(.-)%s*$"), HIT_TEXT_MAX)
				table.insert(hits, { path = path, class = class, line = number, text = shown })
				if #hits >= Scripts.MAX_HITS then
					return false
				end
			end
		end
		return true
	end)
	return { found = #hits, scripts = searched, scanned = scanned, truncated = truncated, hits = hits }
end

function Scripts.write(args)
	local source = args.source
	if type(source) ~= "string" then
		fail("a script write needs source to write")
	end
	local instance = scriptAt(args.path)
	local old = readSource(instance)
	local ok, problem = pcall(function()
		instance.Source = source
	end)
	if not ok then
		fail("could not write " .. Tree.fullName(instance) .. ": " .. tostring(problem))
	end
	return {
		path = Tree.fullName(instance),
		class = instance.ClassName,
		wrote = string.len(source),
		replaced = string.len(old),
		target = "studio",
	}
end

return Scripts
