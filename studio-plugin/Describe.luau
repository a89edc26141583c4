-- Turns Luau values into JSON-safe data and back. Bridge pastes this text into game-VM payloads as the
-- body of a function, so nothing here may reach outside it: no services, upvalues or other modules.
local Describe = {}

Describe.MAX_DEPTH = 5
Describe.MAX_ITEMS = 200
Describe.MAX_STRING = 8192

-- Lua 5.4 prints an integral float as "3.0" and Luau as "3"; every number that enters a text comes here.
function Describe.number(n)
	if n ~= n then
		return "nan"
	end
	if n == math.huge then
		return "inf"
	end
	if n == -math.huge then
		return "-inf"
	end
	-- Past 2^53 a float no longer holds every integer, and "%.0f" would print digits it does not have.
	if n == math.floor(n) and n >= -9007199254740992 and n <= 9007199254740992 then
		if n == 0 then
			return "0"
		end
		return string.format("%.0f", n)
	end
	return string.format("%.14g", n)
end

-- Cutting inside a UTF-8 sequence would leave text the JSON encoder refuses, so the cut backs off to
-- the start of the character it would split.
local function cut(text)
	local limit = Describe.MAX_STRING
	if string.len(text) <= limit then
		return text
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
	return string.sub(text, 1, stop) .. "…"
end

local function number(n)
	if n ~= n then
		return "nan"
	end
	if n == math.huge then
		return "inf"
	end
	if n == -math.huge then
		return "-inf"
	end
	return n
end

local function text(value)
	local ok, shown = pcall(tostring, value)
	if not ok then
		return "?"
	end
	return cut(shown)
end

local function keyText(key)
	if type(key) == "number" then
		return Describe.number(key)
	end
	if type(key) == "string" then
		return key
	end
	return text(key)
end

local function fullName(instance)
	local ok, name = pcall(function()
		return instance:GetFullName()
	end)
	if ok and type(name) == "string" then
		return name
	end
	return instance.Name
end

local describe

local function isList(t)
	for key in pairs(t) do
		if type(key) ~= "number" then
			return false
		end
	end
	return true
end

local function describeTable(t, depth, path)
	path[t] = true
	local out = {}
	if isList(t) then
		local count = 0
		while t[count + 1] ~= nil do
			if count == Describe.MAX_ITEMS then
				out[count + 1] = "… " .. Describe.number(#t - Describe.MAX_ITEMS) .. " more"
				break
			end
			count = count + 1
			out[count] = describe(t[count], depth + 1, path)
		end
	else
		local count = 0
		for key, member in pairs(t) do
			if count == Describe.MAX_ITEMS then
				out["…"] = "more keys than " .. Describe.number(Describe.MAX_ITEMS)
				break
			end
			count = count + 1
			out[keyText(key)] = describe(member, depth + 1, path)
		end
	end
	path[t] = nil
	return out
end

function describe(value, depth, path)
	local kind = typeof(value)
	if kind == "nil" or kind == "boolean" then
		return value
	end
	if kind == "number" then
		return number(value)
	end
	if kind == "string" then
		return cut(value)
	end
	if kind == "table" and path[value] then
		return { __type = "cycle" }
	end
	if depth > Describe.MAX_DEPTH then
		return { __type = kind, truncated = true, value = text(value) }
	end
	if kind == "table" then
		return describeTable(value, depth, path)
	end
	if kind == "Instance" then
		return { __type = "Instance", path = fullName(value), class = value.ClassName, name = value.Name }
	end
	if kind == "EnumItem" or kind == "Enum" or kind == "Enums" then
		return { __type = kind, value = text(value) }
	end
	if kind == "Vector3" then
		return { __type = "Vector3", x = number(value.X), y = number(value.Y), z = number(value.Z) }
	end
	if kind == "Vector2" then
		return { __type = "Vector2", x = number(value.X), y = number(value.Y) }
	end
	if kind == "CFrame" then
		local components = table.pack(value:GetComponents())
		local numbers = {}
		for i = 1, components.n do
			numbers[i] = number(components[i])
		end
		return { __type = "CFrame", x = number(value.X), y = number(value.Y), z = number(value.Z), components = numbers }
	end
	if kind == "Color3" then
		return { __type = "Color3", r = number(value.R), g = number(value.G), b = number(value.B), hex = value:ToHex() }
	end
	if kind == "UDim2" then
		return {
			__type = "UDim2",
			xScale = number(value.X.Scale),
			xOffset = number(value.X.Offset),
			yScale = number(value.Y.Scale),
			yOffset = number(value.Y.Offset),
		}
	end
	return { __type = kind, value = text(value) }
end

function Describe.value(value)
	return describe(value, 0, {})
end

-- A nil among several returned values is carried as {__type "nil"}, so the list keeps its length.
function Describe.returns(packed)
	if not packed[1] then
		error(packed[2], 0)
	end
	local returned = packed.n - 1
	local answer = { returned = returned }
	if returned == 1 then
		answer.value = Describe.value(packed[2])
	elseif returned > 1 then
		local values = {}
		for i = 1, returned do
			local member = packed[i + 1]
			if member == nil then
				values[i] = { __type = "nil" }
			else
				values[i] = Describe.value(member)
			end
		end
		answer.values = values
	end
	return answer
end

local function orZero(n)
	if n == nil then
		return 0
	end
	return n
end

local function reviveEnum(shown)
	local parts = {}
	local start = 1
	while true do
		local dot = string.find(shown, ".", start, true)
		if not dot then
			table.insert(parts, string.sub(shown, start))
			break
		end
		table.insert(parts, string.sub(shown, start, dot - 1))
		start = dot + 1
	end
	if #parts == 3 and parts[1] == "Enum" then
		local ok, item = pcall(function()
			return Enum[parts[2]][parts[3]]
		end)
		if ok and typeof(item) == "EnumItem" then
			return item
		end
	end
	error("not an Enum this Studio knows: " .. shown, 0)
end

function Describe.revive(value, resolve)
	if type(value) ~= "table" then
		return value
	end
	local kind = value.__type
	if kind == nil then
		local out = {}
		for key, member in pairs(value) do
			out[key] = Describe.revive(member, resolve)
		end
		return out
	end
	if kind == "Vector3" then
		return Vector3.new(orZero(value.x), orZero(value.y), orZero(value.z))
	end
	if kind == "Vector2" then
		return Vector2.new(orZero(value.x), orZero(value.y))
	end
	if kind == "CFrame" then
		local components = value.components
		if type(components) == "table" and #components >= 12 then
			return CFrame.new(table.unpack(components, 1, 12))
		end
		return CFrame.new(orZero(value.x), orZero(value.y), orZero(value.z))
	end
	if kind == "Color3" then
		if type(value.hex) == "string" and value.hex ~= "" then
			local ok, colour = pcall(Color3.fromHex, value.hex)
			if ok then
				return colour
			end
		end
		return Color3.new(orZero(value.r), orZero(value.g), orZero(value.b))
	end
	if kind == "UDim2" then
		return UDim2.new(orZero(value.xScale), orZero(value.xOffset), orZero(value.yScale), orZero(value.yOffset))
	end
	if kind == "EnumItem" then
		return reviveEnum(keyText(value.value))
	end
	if kind == "Instance" then
		if resolve == nil then
			error("an Instance can only be revived where a path can be resolved", 0)
		end
		return resolve(value.path)
	end
	error("cannot turn a " .. keyText(kind) .. " back into a value", 0)
end

return Describe
