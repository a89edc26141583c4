-- The instance-tree commands: one path rule, property writes that say which of a batch failed, and
-- changes in the edit place that land in Studio's undo history.
local Tree = {}

local RunService = game:GetService("RunService")
local ChangeHistoryService = game:GetService("ChangeHistoryService")
local CollectionService = game:GetService("CollectionService")

local Describe = require(script.Parent.Describe)

Tree.MAX_CHILDREN = 200
Tree.MAX_MATCHES = 200
Tree.SEARCH_SECONDS = 5

local NAME_LIST_MAX = 12
-- Reading the clock per instance costs as much as the walk itself.
local CLOCK_EVERY = 512

-- Luau cannot list an instance's properties, so each class contributes a fixed selection.
local CLASS_PROPERTIES = {
	{ "BasePart", { "Position", "Size", "Orientation", "CFrame", "Anchored", "CanCollide", "Transparency", "Color", "Material", "Massless", "CollisionGroup" } },
	{ "Model", { "PrimaryPart", "WorldPivot" } },
	{ "Humanoid", { "Health", "MaxHealth", "WalkSpeed", "JumpPower", "JumpHeight", "RigType", "PlatformStand" } },
	{ "GuiObject", { "Visible", "Position", "Size", "AnchorPoint", "BackgroundColor3", "BackgroundTransparency", "ZIndex", "Active" } },
	{ "TextLabel", { "Text", "TextColor3", "TextSize", "Font", "TextScaled", "TextWrapped" } },
	{ "TextButton", { "Text", "TextColor3", "TextSize", "Font", "AutoButtonColor" } },
	{ "TextBox", { "Text", "PlaceholderText", "ClearTextOnFocus", "MultiLine" } },
	{ "ImageLabel", { "Image", "ImageColor3", "ImageTransparency", "ScaleType" } },
	{ "ImageButton", { "Image", "ImageColor3", "ImageTransparency" } },
	{ "ScreenGui", { "Enabled", "ResetOnSpawn", "IgnoreGuiInset", "DisplayOrder" } },
	{ "Camera", { "CFrame", "FieldOfView", "CameraType", "CameraSubject" } },
	{ "Light", { "Brightness", "Color", "Enabled", "Shadows" } },
	{ "Sound", { "SoundId", "Volume", "Playing", "Looped", "TimePosition" } },
	{ "Attachment", { "Position", "Orientation", "WorldPosition" } },
	{ "Player", { "UserId", "DisplayName", "Team", "CharacterAppearanceId" } },
	{ "Script", { "Enabled", "RunContext" } },
	{ "LocalScript", { "Enabled" } },
	{ "ValueBase", { "Value" } },
	{ "Folder", {} },
}

local function fail(message)
	error(message, 0)
end

local function trim(text)
	return string.match(text, "^%s*(.-)%s*$")
end

function Tree.fullName(instance)
	local ok, name = pcall(function()
		return instance:GetFullName()
	end)
	if ok and type(name) == "string" then
		return name
	end
	return instance.Name
end

function Tree.nameList(instance)
	local children = instance:GetChildren()
	if #children == 0 then
		return "nothing"
	end
	local names = {}
	for i = 1, math.min(#children, NAME_LIST_MAX) do
		names[i] = children[i].Name
	end
	if #children > NAME_LIST_MAX then
		table.insert(names, "…")
	end
	return table.concat(names, ", ")
end

local function start(name)
	if name == "game" or name == "Game" then
		return game
	end
	if name == "workspace" or name == "Workspace" then
		return workspace
	end
	local ok, service = pcall(function()
		return game:GetService(name)
	end)
	if ok and service then
		return service
	end
	local child = game:FindFirstChild(name)
	if child then
		return child
	end
	fail("nothing called " .. name .. " to start from — paths begin at game, workspace or a service")
end

function Tree.at(path)
	if type(path) ~= "string" or not string.find(path, "%S") then
		fail("a path is needed, such as game.Workspace.Baseplate")
	end
	local steps = {}
	local from = 1
	while true do
		local dot = string.find(path, ".", from, true)
		local step = trim(string.sub(path, from, dot and dot - 1 or -1))
		if step == "" then
			fail("that path has an empty step in it: " .. path)
		end
		table.insert(steps, step)
		if not dot then
			break
		end
		from = dot + 1
	end
	local current = start(steps[1])
	for i = 2, #steps do
		local child = current:FindFirstChild(steps[i])
		if not child then
			fail(table.concat(steps, ".", 1, i - 1) .. " has no child called " .. steps[i] .. " (it has: " .. Tree.nameList(current) .. ")")
		end
		current = child
	end
	return current
end

-- An optional path argument counts as absent when missing or only white space.
local function absent(path)
	return path == nil or (type(path) == "string" and not string.find(path, "%S"))
end

local function rootOf(path)
	if absent(path) then
		return game
	end
	return Tree.at(path)
end

local function summary(instance)
	return {
		name = instance.Name,
		class = instance.ClassName,
		path = Tree.fullName(instance),
		children = #instance:GetChildren(),
	}
end

local function isEdit()
	return RunService:IsEdit()
end

-- Outside the edit place the change just runs: a playtest's DataModel is thrown away when it stops.
local function recorded(label, change)
	if not isEdit() then
		change()
		return false
	end
	local began, id = pcall(function()
		return ChangeHistoryService:TryBeginRecording(label)
	end)
	local recording = began and id ~= nil
	local ok, problem = pcall(change)
	if recording then
		local operation = Enum.FinishRecordingOperation.Cancel
		if ok then
			operation = Enum.FinishRecordingOperation.Commit
		end
		pcall(function()
			ChangeHistoryService:FinishRecording(id, operation)
		end)
	end
	if not ok then
		error(problem, 0)
	end
	return true
end

local function keyText(key)
	if type(key) == "number" then
		return Describe.number(key)
	end
	return tostring(key)
end

local function revive(value)
	return Describe.revive(value, Tree.at)
end

function Tree.children(args)
	local instance = Tree.at(args.path)
	local children = instance:GetChildren()
	local listed = {}
	for i = 1, math.min(#children, Tree.MAX_CHILDREN) do
		listed[i] = summary(children[i])
	end
	return {
		path = Tree.fullName(instance),
		class = instance.ClassName,
		count = #children,
		truncated = #children > Tree.MAX_CHILDREN,
		children = listed,
	}
end

function Tree.get(args)
	local instance = Tree.at(args.path)
	local names = {}
	local seen = {}
	local function add(name)
		if type(name) == "string" and not seen[name] then
			seen[name] = true
			table.insert(names, name)
		end
	end
	add("Name")
	add("ClassName")
	add("Archivable")
	for _, entry in ipairs(CLASS_PROPERTIES) do
		local ok, is = pcall(function()
			return instance:IsA(entry[1])
		end)
		if ok and is then
			for _, name in ipairs(entry[2]) do
				add(name)
			end
		end
	end
	if type(args.properties) == "table" then
		for _, name in ipairs(args.properties) do
			add(name)
		end
	end
	local properties = {}
	local unreadable = {}
	for _, name in ipairs(names) do
		local ok, value = pcall(function()
			return instance[name]
		end)
		if ok then
			properties[name] = Describe.value(value)
		else
			table.insert(unreadable, name)
		end
	end
	local answer = {
		path = Tree.fullName(instance),
		class = instance.ClassName,
		name = instance.Name,
		children = #instance:GetChildren(),
		properties = properties,
		attributes = Describe.value(instance:GetAttributes()),
		tags = instance:GetTags(),
	}
	if #unreadable > 0 then
		answer.unreadable = unreadable
	end
	return answer
end

local function given(text)
	return type(text) == "string" and text ~= ""
end

function Tree.find(args)
	local class, name, tag = args.class, args.name, args.tag
	if not given(class) and not given(name) and not given(tag) then
		fail("a search needs at least one of class, name or tag")
	end
	local root = rootOf(args.path)
	local candidates
	if given(tag) then
		candidates = CollectionService:GetTagged(tag)
	else
		candidates = root:GetDescendants()
	end
	local wanted = given(name) and string.lower(name) or nil
	local started = os.clock()
	local scanned = 0
	local truncated = false
	local matches = {}
	for _, candidate in ipairs(candidates) do
		scanned = scanned + 1
		if scanned % CLOCK_EVERY == 0 and os.clock() - started > Tree.SEARCH_SECONDS then
			truncated = true
			break
		end
		local fits = true
		if given(tag) and root ~= game and not candidate:IsDescendantOf(root) then
			fits = false
		end
		if fits and given(class) then
			local ok, is = pcall(function()
				return candidate:IsA(class)
			end)
			fits = ok and is == true
		end
		if fits and wanted then
			fits = string.find(string.lower(candidate.Name), wanted, 1, true) ~= nil
		end
		if fits then
			table.insert(matches, summary(candidate))
			if #matches >= Tree.MAX_MATCHES then
				truncated = true
				break
			end
		end
	end
	return { found = #matches, scanned = scanned, truncated = truncated, matches = matches }
end

function Tree.set(args)
	local instance = Tree.at(args.path)
	local properties = args.properties
	if type(properties) ~= "table" or next(properties) == nil then
		fail("set needs properties to write, as a table of name to value")
	end
	local written = {}
	local failed = {}
	local anyFailed = false
	local didRecord = recorded("Corvanta: set " .. instance.Name, function()
		for name, value in pairs(properties) do
			local ok, problem = pcall(function()
				instance[name] = revive(value)
			end)
			if ok then
				table.insert(written, name)
			else
				failed[keyText(name)] = tostring(problem)
				anyFailed = true
			end
		end
	end)
	local answer = { path = Tree.fullName(instance), written = written, recorded = didRecord }
	if anyFailed then
		answer.failed = failed
	end
	return answer
end

function Tree.create(args)
	local class = args.class
	if not given(class) then
		fail("create needs a class, such as Part or Folder")
	end
	local parent = workspace
	if not absent(args.parent) then
		parent = Tree.at(args.parent)
	end
	local made
	local didRecord = recorded("Corvanta: create " .. class, function()
		local ok, instance = pcall(function()
			return Instance.new(class)
		end)
		if not ok or instance == nil then
			fail("no such class: " .. class)
		end
		local function abandon(problem)
			instance:Destroy()
			error(problem, 0)
		end
		if args.name ~= nil then
			local named, problem = pcall(function()
				instance.Name = args.name
			end)
			if not named then
				abandon("could not set Name: " .. tostring(problem))
			end
		end
		-- Every property lands before parenting, so nothing sees a half-built instance appear.
		if type(args.properties) == "table" then
			for key, value in pairs(args.properties) do
				local set, problem = pcall(function()
					instance[key] = revive(value)
				end)
				if not set then
					abandon("could not set " .. keyText(key) .. ": " .. tostring(problem))
				end
			end
		end
		local placed, problem = pcall(function()
			instance.Parent = parent
		end)
		if not placed then
			abandon(problem)
		end
		made = instance
	end)
	return { path = Tree.fullName(made), class = made.ClassName, name = made.Name, recorded = didRecord }
end

function Tree.delete(args)
	local instance = Tree.at(args.path)
	if instance == game or instance == workspace then
		fail("that is not something to delete")
	end
	local path = Tree.fullName(instance)
	local didRecord = recorded("Corvanta: delete " .. instance.Name, function()
		instance:Destroy()
	end)
	return { path = path, deleted = true, recorded = didRecord }
end

return Tree
