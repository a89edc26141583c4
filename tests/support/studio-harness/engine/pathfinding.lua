-- Routes as PathfindingService gives them, worked out as straight lines: waypoints at most
-- SPACING studs apart from the start to the goal. There is no navmesh, so a route is refused
-- (NoPath) only when the goal lies inside a part whose attribute "Blocking" is true, lies more
-- than LIMIT studs away, or stands higher than a jump when the agent cannot jump.
local I = require("instances")
local types = require("types")
local enums = require("enums")
local S = require("scheduler")
local state = require("state")

local pathfinding = {}

pathfinding.LIMIT = 3000
pathfinding.SPACING = 8
pathfinding.STEP_UP = 2  -- rises above this take a jump

local E = enums.item

local Waypoint = types.kind({
	typename = "PathWaypoint",
	fields = {
		Position = function(d) return d.position end,
		Action = function(d) return d.action end,
		Label = function() return "" end,
	},
	tostring = function(d)
		return "PathWaypoint(" .. tostring(d.position) .. ", " .. tostring(d.action) .. ")"
	end,
})

I.define("Path", "Instance", {
	creatable = false,
	props = {
		Status = { type = "enum:PathStatus", readonly = true, default = E("PathStatus", "NoPath") },
	},
	methods = {
		ComputeAsync = function(d, start, goal)
			pathfinding.compute(d, start, goal)
		end,
		GetWaypoints = function(d)
			return table.move(d.waypoints or {}, 1, #(d.waypoints or {}), 1, {})
		end,
	},
	events = { "Blocked", "Unblocked" },
})

local function inside(d, point)
	local p, size = I.get(d, "Position"), I.get(d, "Size")
	return math.abs(point.X - p.X) <= size.X / 2 and math.abs(point.Y - p.Y) <= size.Y / 2
		and math.abs(point.Z - p.Z) <= size.Z / 2
end

local function blocked(goal)
	local found = false
	I.each_descendant(state.services.Workspace, function(d)
		if not found and I.class_is(d.class, "BasePart") and d.attrs.Blocking == true and inside(d, goal) then
			found = true
		end
	end)
	return found
end

function pathfinding.create(params)
	if params ~= nil and type(params) ~= "table" then
		error("Unable to cast value to Dictionary", 0)
	end
	local path = I.make("Path")
	path.props.Name = "Path"
	path.can_jump = not (params and params.AgentCanJump == false)
	return path.proxy
end

function pathfinding.compute(path, start, goal)
	local a, b = types.Vector3.of(start), types.Vector3.of(goal)
	if not a then
		error("Unable to cast " .. types.typeof(start) .. " to Vector3", 0)
	end
	if not b then
		error("Unable to cast " .. types.typeof(goal) .. " to Vector3", 0)
	end
	-- Working a route out takes the engine a moment.
	S.sleep(1 / 60)
	path.waypoints = {}
	local rise = goal.Y - start.Y
	local distance = (goal - start).Magnitude
	if distance > pathfinding.LIMIT or blocked(goal) or (rise > pathfinding.STEP_UP and not path.can_jump) then
		I.store(path, "Status", E("PathStatus", "NoPath"))
		return
	end
	local legs = math.max(1, math.ceil(distance / pathfinding.SPACING))
	for i = 0, legs do
		local action = (i == 1 and rise > pathfinding.STEP_UP) and "Jump" or "Walk"
		path.waypoints[#path.waypoints + 1] = Waypoint.make({
			position = start + (goal - start) * (i / legs),
			action = E("PathWaypointAction", action),
		})
	end
	I.store(path, "Status", E("PathStatus", "Success"))
end

return pathfinding
