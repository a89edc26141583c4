-- The world's classes: parts, models, scripts, values, bindables, lights, sounds, players.
local I = require("instances")
local types = require("types")
local enums = require("enums")
local S = require("scheduler")

local v3, cf, c3 = types.v3, types.cf, types.c3
local E = enums.item

local function identity_at(x, y, z)
	return cf({ x, y, z }, types.identity_rotation)
end

local function rotation(c)
	local d = types.CFrame.of(c)
	return { d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12] }
end

-- Position and Orientation are views of the part's CFrame.
local function set_cframe(d, value, also)
	I.store(d, "CFrame", value)
	for _, name in ipairs(also) do
		I.fire(d, "Changed", name)
		I.fire(d, "prop:" .. name)
	end
end

local function orientation_degrees(c)
	local x, y, z = types.orientation_of(types.CFrame.of(c))
	return v3(math.deg(x), math.deg(y), math.deg(z))
end

I.define("PVInstance", "Instance", { abstract = true })

I.define("BasePart", "PVInstance", {
	abstract = true,
	props = {
		CFrame = {
			type = "CFrame",
			default = identity_at(0, 0, 0),
			set = function(d, v) set_cframe(d, v, { "Position", "Orientation" }) end,
		},
		Position = {
			type = "Vector3",
			get = function(d) return I.get(d, "CFrame").Position end,
			set = function(d, v)
				set_cframe(d, cf({ v.X, v.Y, v.Z }, rotation(I.get(d, "CFrame"))), { "Position" })
			end,
		},
		Orientation = {
			type = "Vector3",
			get = function(d) return orientation_degrees(I.get(d, "CFrame")) end,
			set = function(d, v)
				local p = I.get(d, "CFrame").Position
				local r = types.rotation_from_orientation(math.rad(v.X), math.rad(v.Y), math.rad(v.Z))
				set_cframe(d, cf({ p.X, p.Y, p.Z }, r), { "Orientation" })
			end,
		},
		Size = { type = "Vector3", default = v3(4, 1, 2) },
		Anchored = { type = "bool", default = false },
		CanCollide = { type = "bool", default = true },
		CanTouch = { type = "bool", default = true },
		CanQuery = { type = "bool", default = true },
		CastShadow = { type = "bool", default = true },
		Locked = { type = "bool", default = false },
		Transparency = { type = "float", default = 0.0 },
		Reflectance = { type = "float", default = 0.0 },
		Color = { type = "Color3", default = c3(163 / 255, 162 / 255, 165 / 255) },
		Material = { type = "enum:Material", default = E("Material", "Plastic") },
		Massless = { type = "bool", default = false },
		CollisionGroup = { type = "string", default = "Default" },
	},
	events = { "Touched", "TouchEnded" },
})
I.define("Part", "BasePart")
I.define("SpawnLocation", "Part")

I.define("Model", "PVInstance", {
	props = {
		PrimaryPart = { type = "Instance:BasePart" },
		WorldPivot = {
			type = "CFrame",
			get = function(d)
				local p = d.props.PrimaryPart
				if d.props.WorldPivot == nil and p then
					return I.get(I.data[p], "CFrame")
				end
				return d.props.WorldPivot or identity_at(0, 0, 0)
			end,
		},
	},
	methods = {
		GetPivot = function(d)
			return I.get(d, "WorldPivot")
		end,
		PivotTo = function(d, target)
			require("character").pivot_to(d, target)
		end,
	},
})
I.define("Folder", "Instance")

I.define("Humanoid", "Instance", {
	props = {
		Health = { type = "float", default = 100.0 },
		MaxHealth = { type = "float", default = 100.0 },
		WalkSpeed = { type = "float", default = 16.0 },
		JumpPower = { type = "float", default = 50.0 },
		JumpHeight = { type = "float", default = types.f32(7.2) },
		UseJumpPower = { type = "bool", default = false },
		RigType = { type = "enum:HumanoidRigType", default = E("HumanoidRigType", "R15") },
		PlatformStand = { type = "bool", default = false },
		DisplayName = { type = "string", default = "" },
		Jump = {
			type = "bool",
			default = false,
			set = function(d, v) require("character").jump(d, v) end,
		},
		WalkToPoint = { type = "Vector3", default = v3(0, 0, 0) },
	},
	methods = {
		MoveTo = function(d, goal, part)
			require("character").move_to(d, goal, part)
		end,
	},
	events = { "Died", "HealthChanged", "MoveToFinished", "Jumping" },
})

I.define("Camera", "PVInstance", {
	props = {
		CFrame = { type = "CFrame", default = identity_at(0, 20, 20) },
		FieldOfView = { type = "float", default = 70.0 },
		CameraType = { type = "enum:CameraType", default = E("CameraType", "Custom") },
		CameraSubject = { type = "Instance" },
		Focus = { type = "CFrame", default = identity_at(0, 0, 0) },
	},
})

I.define("Attachment", "Instance", {
	props = {
		Position = { type = "Vector3", default = v3(0, 0, 0) },
		Orientation = { type = "Vector3", default = v3(0, 0, 0) },
		WorldPosition = {
			type = "Vector3",
			readonly = true,
			get = function(d)
				local pos = I.get(d, "Position")
				local parent = d.parent
				if parent and I.class_is(parent.class, "BasePart") then
					return I.get(parent, "CFrame") * pos
				end
				return pos
			end,
		},
		Visible = { type = "bool", default = false },
	},
})

I.define("Light", "Instance", {
	abstract = true,
	props = {
		Brightness = { type = "float", default = 1.0 },
		Color = { type = "Color3", default = c3(1, 1, 1) },
		Enabled = { type = "bool", default = true },
		Shadows = { type = "bool", default = false },
	},
})
I.define("PointLight", "Light", { props = { Range = { type = "float", default = 8.0 } } })
I.define("SpotLight", "Light", {
	props = {
		Range = { type = "float", default = 16.0 },
		Angle = { type = "float", default = 90.0 },
	},
})

I.define("Sound", "Instance", {
	props = {
		SoundId = { type = "Content", default = "" },
		Volume = { type = "float", default = 0.5 },
		Playing = { type = "bool", default = false },
		Looped = { type = "bool", default = false },
		TimePosition = { type = "double", default = 0.0 },
		PlaybackSpeed = { type = "float", default = 1.0 },
	},
	methods = {
		Play = function(d) I.store(d, "Playing", true) end,
		Stop = function(d)
			I.store(d, "Playing", false)
			I.store(d, "TimePosition", 0.0)
		end,
		Pause = function(d) I.store(d, "Playing", false) end,
		Resume = function(d) I.store(d, "Playing", true) end,
	},
	events = { "Ended", "Played", "Loaded" },
})

-- Scripts ------------------------------------------------------------------------------------
I.define("LuaSourceContainer", "Instance", {
	abstract = true,
	props = {
		Source = { type = "ProtectedString", default = "", plugin_only = true },
	},
})
I.define("BaseScript", "LuaSourceContainer", {
	abstract = true,
	props = {
		Enabled = { type = "bool", default = true },
		Disabled = {
			type = "bool",
			get = function(d) return not I.get(d, "Enabled") end,
			set = function(d, v)
				I.store(d, "Enabled", not v)
				I.fire(d, "Changed", "Disabled")
				I.fire(d, "prop:Disabled")
			end,
		},
		RunContext = { type = "enum:RunContext", default = E("RunContext", "Legacy") },
	},
})
I.define("Script", "BaseScript")
I.define("LocalScript", "Script")
I.define("ModuleScript", "LuaSourceContainer")

-- Values ------------------------------------------------------------------------------------
I.define("ValueBase", "Instance", { abstract = true, value_changed = true })
I.define("StringValue", "ValueBase", {
	value_changed = true,
	props = { Value = { type = "string", default = "" } },
})
I.define("NumberValue", "ValueBase", {
	value_changed = true,
	props = { Value = { type = "double", default = 0.0 } },
})
I.define("IntValue", "ValueBase", {
	value_changed = true,
	props = { Value = { type = "int64", default = 0 } },
})
I.define("BoolValue", "ValueBase", {
	value_changed = true,
	props = { Value = { type = "bool", default = false } },
})
I.define("ObjectValue", "ValueBase", {
	value_changed = true,
	props = { Value = { type = "Instance" } },
})
I.define("Vector3Value", "ValueBase", {
	value_changed = true,
	props = { Value = { type = "Vector3", default = v3(0, 0, 0) } },
})
I.define("Color3Value", "ValueBase", {
	value_changed = true,
	props = { Value = { type = "Color3", default = c3(0, 0, 0) } },
})
I.define("CFrameValue", "ValueBase", {
	value_changed = true,
	props = { Value = { type = "CFrame", default = identity_at(0, 0, 0) } },
})

-- Bindables ------------------------------------------------------------------------------------
I.define("BindableEvent", "Instance", {
	methods = {
		Fire = function(d, ...)
			I.fire(d, "Event", ...)
		end,
	},
	events = { "Event" },
})

-- The callback runs on a thread of the context that set it; the caller waits for its answer.
I.define("BindableFunction", "Instance", {
	props = {
		OnInvoke = {
			type = "function",
			write_only = true,
			set = function(d, fn)
				d.callback = fn
				d.callback_ctx = S.current()
				if fn then
					I.fire(d, "__callback")
				end
			end,
		},
	},
	methods = {
		Invoke = function(d, ...)
			local args = table.pack(...)
			if not d.callback then
				I.signal(d, "__callback"):Wait()
			end
			local fn, ctx = d.callback, d.callback_ctx
			if not ctx.alive then
				error("The script that set OnInvoke has stopped", 0)
			end
			-- A callback whose script stops while it runs answers with an error rather than never.
			local r = S.block(function(token)
				local function stopped()
					S.wake_later(token, { false, "The script that set OnInvoke has stopped", n = 2 })
				end
				ctx.on_kill[stopped] = true
				token.cleanup = function()
					ctx.on_kill[stopped] = nil
				end
				S.resume(S.new_thread(function()
					S.wake(token, table.pack(pcall(fn, table.unpack(args, 1, args.n))))
				end, ctx))
			end)
			if not r[1] then
				error(r[2], 0)
			end
			return table.unpack(r, 2, r.n)
		end,
	},
})

-- Players ------------------------------------------------------------------------------------
I.define("Player", "Instance", {
	creatable = false,
	props = {
		UserId = { type = "int64", default = 0, readonly = true },
		DisplayName = { type = "string", default = function(d) return I.get(d, "Name") end },
		Team = { type = "Instance" },
		CharacterAppearanceId = { type = "int64", default = 0 },
		Character = { type = "Instance:Model" },
		AccountAge = { type = "int", default = 0, readonly = true },
	},
	methods = {
		Kick = function(d)
			I.set_parent(d, nil)
		end,
		LoadCharacter = function(d)
			require("character").spawn(d)
		end,
	},
	events = { "CharacterAdded", "CharacterRemoving" },
})
I.define("PlayerScripts", "Instance", { creatable = false })
I.define("StarterPlayerScripts", "Instance", { creatable = false })
I.define("StarterCharacterScripts", "StarterPlayerScripts", { creatable = false })

return {}
