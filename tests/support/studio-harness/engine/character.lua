-- A player's character on a client: a Model with a HumanoidRootPart and a Humanoid, which walks in
-- a straight line at its WalkSpeed on the scheduler, as far across the ground as it is told. There
-- is no physics: the character keeps its height and passes through parts.
local I = require("instances")
local types = require("types")
local S = require("scheduler")
local state = require("state")

local character = {}

-- A move that has not arrived after this long gives up, as the engine's does.
character.MOVE_TIMEOUT = 8
local FRAME = 1 / 60
local HEIGHT = 3  -- the root part's centre above the ground it stands on

local function root_of(model)
	for _, c in ipairs(model.children) do
		if I.get(c, "Name") == "HumanoidRootPart" and I.class_is(c.class, "BasePart") then
			return c
		end
	end
end

-- Every part of the model goes where the pivot goes, turned with it.
function character.pivot_to(model, target)
	if not types.CFrame.is(target) then
		error("invalid argument #1 to 'PivotTo' (CFrame expected, got " .. types.typeof(target) .. ")", 0)
	end
	local move = target * I.get(model, "WorldPivot"):Inverse()
	if model.props.WorldPivot ~= nil then
		model.props.WorldPivot = target
	end
	I.each_descendant(model, function(d)
		if I.class_is(d.class, "BasePart") then
			I.assign(d, "CFrame", move * I.get(d, "CFrame"))
		end
	end)
end

function character.jump(humanoid, on)
	I.store(humanoid, "Jump", on)
	if on then
		I.fire(humanoid, "Jumping", true)
		-- The jump is taken at once; the flag is the engine's to clear.
		S.timer(FRAME * S.scale(), function()
			I.store(humanoid, "Jump", false)
		end)
	end
end

-- A new MoveTo replaces the one under way, which then never reports.
function character.move_to(humanoid, goal, part)
	local g = types.Vector3.of(goal)
	if not g then
		error("invalid argument #1 to 'MoveTo' (Vector3 expected, got " .. types.typeof(goal) .. ")", 0)
	end
	local model = humanoid.parent
	local root = model and root_of(model)
	if not root then
		return
	end
	I.store(humanoid, "WalkToPoint", goal)
	local move = { began = S.elapsed() }
	humanoid.move = move
	local last = S.elapsed()
	local function finish(reached)
		humanoid.move = nil
		I.fire(humanoid, "MoveToFinished", reached)
	end
	local function frame()
		if humanoid.move ~= move or humanoid.destroyed or model.destroyed then
			return
		end
		local now = S.elapsed()
		local stride = math.max(0, I.get(humanoid, "WalkSpeed")) * (now - last)
		last = now
		local at = I.get(root, "CFrame").Position
		local dx, dz = g[1] - at.X, g[3] - at.Z
		local left = math.sqrt(dx * dx + dz * dz)
		if left <= stride then
			character.pivot_to(model, I.get(model, "WorldPivot") + types.v3(dx, 0, dz))
			finish(true)
			return
		end
		if now - move.began >= character.MOVE_TIMEOUT then
			finish(false)
			return
		end
		if stride > 0 then
			character.pivot_to(model, I.get(model, "WorldPivot") + types.v3(dx / left * stride, 0, dz / left * stride))
		end
		S.timer(FRAME * S.scale(), frame)
	end
	S.timer(FRAME * S.scale(), frame)
end

-- Standing on the first SpawnLocation of the Workspace, else at the origin.
local function spawn_point()
	local found
	I.each_descendant(state.services.Workspace, function(d)
		if not found and d.class.name == "SpawnLocation" then
			found = d
		end
	end)
	if found then
		local p, size = I.get(found, "Position"), I.get(found, "Size")
		return p.X, p.Y + size.Y / 2 + HEIGHT, p.Z
	end
	return 0, HEIGHT, 0
end

-- The player's character, made anew: an old one goes first.
function character.spawn(player)
	local old = I.get(player, "Character")
	if old then
		I.fire(player, "CharacterRemoving", old)
		I.destroy(I.of(old))
	end
	local model = I.make("Model")
	model.props.Name = I.get(player, "Name")
	model.props.Archivable = false
	local root = I.make("Part")
	root.props.Name = "HumanoidRootPart"
	root.props.Size = types.v3(2, 2, 1)
	root.props.CanCollide = false
	root.props.Transparency = 1.0
	local x, y, z = spawn_point()
	root.props.CFrame = types.cf({ x, y, z }, types.identity_rotation)
	I.set_parent(root, model)
	local humanoid = I.make("Humanoid")
	humanoid.props.Name = "Humanoid"
	humanoid.props.WalkSpeed = I.get(state.services.StarterPlayer, "CharacterWalkSpeed")
	I.set_parent(humanoid, model)
	model.props.PrimaryPart = root.proxy
	I.set_parent(model, state.services.Workspace)
	I.store(player, "Character", model.proxy)
	I.fire(player, "CharacterAdded", model.proxy)
	return model
end

return character
