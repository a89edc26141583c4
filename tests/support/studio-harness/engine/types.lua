-- The engine's value types (Vector3, Vector2, CFrame, Color3, UDim, UDim2, DateTime,
-- DockWidgetPluginGuiInfo) and what every engine object shares: typeof, locked metatables,
-- members that raise when unknown, and Luau's way of writing numbers.
local types = {}

-- Engine objects are tables whose metatable carries __typeof; the plugin sees them as userdata.
function types.typeof(v)
	if type(v) == "table" then
		local mt = debug.getmetatable(v)
		if mt and mt.__typeof then
			return mt.__typeof
		end
	end
	return type(v)
end

function types.is_engine(v)
	if type(v) ~= "table" then
		return false
	end
	local mt = debug.getmetatable(v)
	return mt ~= nil and mt.__typeof ~= nil
end

-- Luau writes every number as a double: integral ones without a fraction.
function types.number_text(n)
	if n ~= n then
		return "nan"
	elseif n == math.huge then
		return "inf"
	elseif n == -math.huge then
		return "-inf"
	elseif n == 0 and 1 / n < 0 then
		return "-0"
	end
	return types.finite_text(n, 1e16)
end

-- The shortest text that reads back as the same finite number. Integral values below
-- whole_below are written out in full, because a digit search would turn them into exponents.
function types.finite_text(n, whole_below)
	if math.type(n) == "integer" then
		return string.format("%d", n)
	end
	if n == math.floor(n) and math.abs(n) < whole_below then
		return string.format("%d", math.tointeger(n))
	end
	for digits = 1, 17 do
		local text = string.format("%." .. digits .. "g", n)
		if tonumber(text) == n then
			return text
		end
	end
	return string.format("%.17g", n)
end

-- Roblox keeps these values in single precision.
function types.f32(n)
	if n ~= n or n == math.huge or n == -math.huge then
		return n + 0.0
	end
	return (string.unpack("<f", string.pack("<f", n)))
end

local function int32(n)
	n = math.floor(n)
	if n > 2147483647 or n < -2147483648 then
		n = ((n + 2147483648) % 4294967296) - 2147483648
	end
	return n
end

-- Arguments of the constructors: nil is 0, a numeric text is read as a number.
function types.arg_number(v, index, fname, default)
	if v == nil then
		return default or 0
	end
	if type(v) == "number" then
		return v
	end
	if type(v) == "string" and tonumber(v) then
		return tonumber(v)
	end
	error(string.format("invalid argument #%d to '%s' (number expected, got %s)", index, fname,
		types.typeof(v)), 0)
end

function types.string_arg(v, fname)
	if type(v) ~= "string" then
		error(string.format("invalid argument #1 to '%s' (string expected, got %s)", fname, types.typeof(v)), 0)
	end
	return v
end

local nt = types.number_text
local f32 = types.f32

local function row_text(d, count)
	local parts = {}
	for i = 1, count do
		parts[i] = nt(d[i])
	end
	return table.concat(parts, ", ")
end

local function row_equal(a, b, count)
	for i = 1, count do
		if a[i] ~= b[i] then
			return false
		end
	end
	return true
end

-- Makes a kind of engine object. def: typename, fields(data) -> {name -> value or function},
-- methods {name -> fn(self_data, ...)}, tostring(data), eq(a, b), and extra metamethods. Most
-- values are a row of numbers, written and compared in order: def.row gives how many, and
-- tostring and eq then default to that.
function types.kind(def)
	local row = def.row
	local text = def.tostring or function(d)
		return row_text(d, row)
	end
	local equal = def.eq or row and function(a, b)
		return row_equal(a, b, row)
	end
	local data = setmetatable({}, { __mode = "k" })
	local mt = { __typeof = def.typename, __metatable = "The metatable is locked" }
	local methods = def.methods or {}
	local bound = {}
	for name, fn in pairs(methods) do
		bound[name] = function(self, ...)
			local d = data[self]
			if d == nil or debug.getmetatable(self) ~= mt then
				error(string.format("Expected ':' not '.' calling member function %s", name), 0)
			end
			return fn(d, ...)
		end
	end
	mt.__index = function(self, key)
		local d = data[self]
		local f = def.fields and def.fields[key]
		if f then
			return f(d)
		end
		if bound[key] then
			return bound[key]
		end
		error(string.format("%s is not a valid member of %s", tostring(key), def.typename), 0)
	end
	mt.__newindex = function(_, key)
		error(string.format("%s cannot be assigned to", tostring(key)), 0)
	end
	mt.__tostring = function(self)
		return text(data[self])
	end
	if equal then
		mt.__eq = function(a, b)
			local da, db = data[a], data[b]
			if da == nil or db == nil then
				return false
			end
			return equal(da, db)
		end
	end
	for k, v in pairs(def.meta or {}) do
		mt[k] = v
	end
	local kind = { mt = mt, data = data }
	function kind.make(d)
		local obj = setmetatable({}, mt)
		data[obj] = d
		return obj
	end
	function kind.is(v)
		return type(v) == "table" and data[v] ~= nil and debug.getmetatable(v) == mt
	end
	function kind.of(v)
		if kind.is(v) then
			return data[v]
		end
	end
	return kind
end

local function arith_operands(kind, a, b, op)
	local da, db = kind.of(a), kind.of(b)
	if da and db then
		return da, db
	end
	if da and type(b) == "number" then
		return da, nil, b
	end
	if db and type(a) == "number" then
		return nil, db, a
	end
	error(string.format("attempt to perform arithmetic (%s) on %s and %s", op, types.typeof(a),
		types.typeof(b)), 0)
end

local function add(x, y) return x + y end
local function sub(x, y) return x - y end
local function mul(x, y) return x * y end
local function div(x, y) return x / y end

-- Vector3, Vector2 and Color3 differ only in how many single-precision components they hold and
-- what those are called, so one definition serves all three; the vectors add arithmetic and
-- geometry, done component by component. def: typename, names, vector, methods. Answers the
-- kind and its constructor from a list of numbers.
local function components_kind(def)
	local count = #def.names
	local K
	local function new(list)
		local d = {}
		for i = 1, count do
			d[i] = f32(list[i])
		end
		return K.make(d)
	end
	local function each(a, b, f)
		local r = {}
		for i = 1, count do
			r[i] = f(a[i], b and b[i])
		end
		return new(r)
	end
	local function other(o)
		return assert(K.of(o), def.typename .. " expected")
	end
	local fields = {}
	for i, name in ipairs(def.names) do
		fields[name] = function(d) return d[i] end
	end
	local methods = def.methods or {}
	methods.Lerp = function(d, o, t)
		local e = other(o)
		local r = {}
		for i = 1, count do
			r[i] = d[i] + (e[i] - d[i]) * t
		end
		return new(r)
	end
	local meta
	if def.vector then
		local function magnitude(d)
			local sum = d[1] ^ 2
			for i = 2, count do
				sum = sum + d[i] ^ 2
			end
			return math.sqrt(sum)
		end
		fields.Magnitude = magnitude
		fields.Unit = function(d)
			local m = magnitude(d)
			return each(d, nil, function(x) return x / m end)
		end
		methods.Dot = function(d, o)
			local e = other(o)
			local sum = d[1] * e[1]
			for i = 2, count do
				sum = sum + d[i] * e[i]
			end
			return sum
		end
		meta = {
			__mul = function(a, b)
				local da, db, n = arith_operands(K, a, b, "mul")
				if da and db then
					return each(da, db, mul)
				end
				return each(da or db, nil, function(x) return x * n end)
			end,
			__div = function(a, b)
				local da, db, n = arith_operands(K, a, b, "div")
				if da and db then
					return each(da, db, div)
				end
				if da then
					return each(da, nil, function(x) return x / n end)
				end
				return each(db, nil, function(y) return n / y end)
			end,
			__unm = function(a)
				return each(K.of(a), nil, function(x) return -x end)
			end,
		}
		-- Adding or subtracting a number is refused; scaling by one is allowed on either side.
		for op, f in pairs({ add = add, sub = sub }) do
			meta["__" .. op] = function(a, b)
				local da, db = arith_operands(K, a, b, op)
				if not (da and db) then
					error("attempt to perform arithmetic (" .. op .. ") on " .. def.typename .. " and number", 0)
				end
				return each(da, db, f)
			end
		end
	end
	K = types.kind({
		typename = def.typename,
		fields = fields,
		methods = methods,
		row = count,
		meta = meta,
	})
	return K, new
end

-- Vector3 ------------------------------------------------------------------------------------
local V3, new_v3
local function v3(x, y, z)
	return new_v3({ x, y, z })
end
V3, new_v3 = components_kind({
	typename = "Vector3",
	names = { "X", "Y", "Z" },
	vector = true,
	methods = {
		Cross = function(d, o)
			local e = assert(V3.of(o), "Vector3 expected")
			return v3(d[2] * e[3] - d[3] * e[2], d[3] * e[1] - d[1] * e[3], d[1] * e[2] - d[2] * e[1])
		end,
	},
})
types.Vector3 = V3
types.v3 = v3

-- Vector2 ------------------------------------------------------------------------------------
local V2, new_v2 = components_kind({ typename = "Vector2", names = { "X", "Y" }, vector = true })
local function v2(x, y)
	return new_v2({ x, y })
end
types.Vector2 = V2
types.v2 = v2

-- CFrame: position and a row-major rotation matrix ------------------------------------------------
local CF
local function cf(p, r)
	local d = { f32(p[1]), f32(p[2]), f32(p[3]) }
	for i = 1, 9 do
		d[3 + i] = f32(r[i])
	end
	return CF.make(d)
end
types.cf = cf

local function rot_mul(a, b)
	local r = {}
	for i = 0, 2 do
		for j = 0, 2 do
			r[i * 3 + j + 1] = a[i * 3 + 1] * b[j + 1] + a[i * 3 + 2] * b[3 + j + 1] + a[i * 3 + 3] * b[6 + j + 1]
		end
	end
	return r
end

local function rot_of(d)
	return { d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12] }
end

local function apply(d, x, y, z)
	return d[1] + d[4] * x + d[5] * y + d[6] * z, d[2] + d[7] * x + d[8] * y + d[9] * z,
		d[3] + d[10] * x + d[11] * y + d[12] * z
end

local function rx(a)
	local c, s = math.cos(a), math.sin(a)
	return { 1, 0, 0, 0, c, -s, 0, s, c }
end
local function ry(a)
	local c, s = math.cos(a), math.sin(a)
	return { c, 0, s, 0, 1, 0, -s, 0, c }
end
local function rz(a)
	local c, s = math.cos(a), math.sin(a)
	return { c, -s, 0, s, c, 0, 0, 0, 1 }
end

-- Orientation is Euler angles applied Y, then X, then Z (radians here).
function types.rotation_from_orientation(x, y, z)
	return rot_mul(rot_mul(ry(y), rx(x)), rz(z))
end

function types.orientation_of(d)
	local x = math.asin(math.max(-1, math.min(1, -d[9])))
	local y = math.atan(d[6], d[12])
	local z = math.atan(d[7], d[8])
	return x, y, z
end

local function inverse(d)
	local r = { d[4], d[7], d[10], d[5], d[8], d[11], d[6], d[9], d[12] }
	local px = -(r[1] * d[1] + r[2] * d[2] + r[3] * d[3])
	local py = -(r[4] * d[1] + r[5] * d[2] + r[6] * d[3])
	local pz = -(r[7] * d[1] + r[8] * d[2] + r[9] * d[3])
	return cf({ px, py, pz }, r)
end

-- A CFrame plus or minus a Vector3 moves its position and keeps its rotation.
local function translation(op, f)
	return function(a, b)
		local da, vb = CF.of(a), V3.of(b)
		if not (da and vb) then
			error("attempt to perform arithmetic (" .. op .. ") on " .. types.typeof(a) .. " and " .. types.typeof(b), 0)
		end
		return cf({ f(da[1], vb[1]), f(da[2], vb[2]), f(da[3], vb[3]) }, rot_of(da))
	end
end

CF = types.kind({
	typename = "CFrame",
	fields = {
		Position = function(d) return v3(d[1], d[2], d[3]) end,
		p = function(d) return v3(d[1], d[2], d[3]) end,
		X = function(d) return d[1] end,
		Y = function(d) return d[2] end,
		Z = function(d) return d[3] end,
		Rotation = function(d) return cf({ 0, 0, 0 }, rot_of(d)) end,
		LookVector = function(d) return v3(-d[6], -d[9], -d[12]) end,
		RightVector = function(d) return v3(d[4], d[7], d[10]) end,
		UpVector = function(d) return v3(d[5], d[8], d[11]) end,
	},
	methods = {
		GetComponents = function(d)
			return table.unpack(d, 1, 12)
		end,
		Inverse = function(d)
			return inverse(d)
		end,
		ToOrientation = function(d)
			return types.orientation_of(d)
		end,
		PointToWorldSpace = function(d, v)
			local e = assert(V3.of(v), "Vector3 expected")
			return v3(apply(d, e[1], e[2], e[3]))
		end,
	},
	row = 12,
	meta = {
		__mul = function(a, b)
			local da = CF.of(a)
			if not da then
				error("attempt to perform arithmetic (mul) on " .. types.typeof(a) .. " and CFrame", 0)
			end
			local db = CF.of(b)
			if db then
				local x, y, z = apply(da, db[1], db[2], db[3])
				return cf({ x, y, z }, rot_mul(rot_of(da), rot_of(db)))
			end
			local vb = V3.of(b)
			if vb then
				return v3(apply(da, vb[1], vb[2], vb[3]))
			end
			error("attempt to perform arithmetic (mul) on CFrame and " .. types.typeof(b), 0)
		end,
		__add = translation("add", add),
		__sub = translation("sub", sub),
	},
})
types.CFrame = CF
local IDENTITY = { 1, 0, 0, 0, 1, 0, 0, 0, 1 }
types.identity_rotation = IDENTITY

-- Color3 ------------------------------------------------------------------------------------
local function channel(x)
	return math.max(0, math.min(255, math.floor(x * 255 + 0.5)))
end
local C3, new_c3 = components_kind({
	typename = "Color3",
	names = { "R", "G", "B" },
	methods = {
		ToHex = function(d)
			return string.format("%02X%02X%02X", channel(d[1]), channel(d[2]), channel(d[3]))
		end,
	},
})
local function c3(r, g, b)
	return new_c3({ r, g, b })
end
function types.color_bytes(c)
	local d = C3.of(c)
	return channel(d[1]), channel(d[2]), channel(d[3])
end
types.Color3 = C3
types.c3 = c3

-- UDim / UDim2 ------------------------------------------------------------------------------------
local UD, UD2
local function udim(s, o)
	return UD.make({ f32(s), int32(o) })
end
UD = types.kind({
	typename = "UDim",
	fields = {
		Scale = function(d) return d[1] end,
		Offset = function(d) return d[2] end,
	},
	row = 2,
	meta = {
		__add = function(a, b)
			local da, db = UD.of(a), UD.of(b)
			return udim(da[1] + db[1], da[2] + db[2])
		end,
		__sub = function(a, b)
			local da, db = UD.of(a), UD.of(b)
			return udim(da[1] - db[1], da[2] - db[2])
		end,
	},
})
types.UDim = UD
types.udim = udim

local function udim2(xs, xo, ys, yo)
	return UD2.make({ f32(xs), int32(xo), f32(ys), int32(yo) })
end
UD2 = types.kind({
	typename = "UDim2",
	fields = {
		X = function(d) return udim(d[1], d[2]) end,
		Y = function(d) return udim(d[3], d[4]) end,
		Width = function(d) return udim(d[1], d[2]) end,
		Height = function(d) return udim(d[3], d[4]) end,
	},
	methods = {
		Lerp = function(d, o, t)
			local e = assert(UD2.of(o), "UDim2 expected")
			return udim2(d[1] + (e[1] - d[1]) * t, d[2] + (e[2] - d[2]) * t, d[3] + (e[3] - d[3]) * t,
				d[4] + (e[4] - d[4]) * t)
		end,
	},
	tostring = function(d)
		return "{" .. nt(d[1]) .. ", " .. nt(d[2]) .. "}, {" .. nt(d[3]) .. ", " .. nt(d[4]) .. "}"
	end,
	row = 4,
	meta = {
		__add = function(a, b)
			local da, db = UD2.of(a), UD2.of(b)
			return udim2(da[1] + db[1], da[2] + db[2], da[3] + db[3], da[4] + db[4])
		end,
		__sub = function(a, b)
			local da, db = UD2.of(a), UD2.of(b)
			return udim2(da[1] - db[1], da[2] - db[2], da[3] - db[3], da[4] - db[4])
		end,
	},
})
types.UDim2 = UD2
types.udim2 = udim2

-- DateTime ------------------------------------------------------------------------------------
local DT = types.kind({
	typename = "DateTime",
	fields = {
		UnixTimestampMillis = function(d) return d.ms end,
		UnixTimestamp = function(d) return d.ms // 1000 end,
	},
	methods = {
		ToIsoDate = function(d)
			return os.date("!%Y-%m-%dT%H:%M:%S", d.ms // 1000) .. string.format(".%03dZ", d.ms % 1000)
		end,
	},
	tostring = function(d)
		return os.date("!%Y-%m-%dT%H:%M:%S", d.ms // 1000) .. string.format(".%03dZ", d.ms % 1000)
	end,
	eq = function(a, b)
		return a.ms == b.ms
	end,
})
types.DateTime = DT

-- DockWidgetPluginGuiInfo ------------------------------------------------------------------------
local DWI = types.kind({
	typename = "DockWidgetPluginGuiInfo",
	fields = {
		InitialDockState = function(d) return d.state end,
		InitialEnabled = function(d) return d.enabled end,
		InitialEnabledShouldOverrideRestore = function(d) return d.override end,
		FloatingXSize = function(d) return d.fx end,
		FloatingYSize = function(d) return d.fy end,
		MinWidth = function(d) return d.mw end,
		MinHeight = function(d) return d.mh end,
	},
	tostring = function()
		return "DockWidgetPluginGuiInfo"
	end,
})
types.DockWidgetPluginGuiInfo = DWI

-- The globals that build these values; `wall` gives real seconds since 1970 (for DateTime.now).
function types.globals(enums, wall)
	local g = {}
	g.Vector3 = {
		new = function(x, y, z)
			return v3(types.arg_number(x, 1, "new"), types.arg_number(y, 2, "new"), types.arg_number(z, 3, "new"))
		end,
		zero = v3(0, 0, 0),
		one = v3(1, 1, 1),
	}
	g.Vector2 = {
		new = function(x, y)
			return v2(types.arg_number(x, 1, "new"), types.arg_number(y, 2, "new"))
		end,
		zero = v2(0, 0),
		one = v2(1, 1),
	}
	g.CFrame = {
		new = function(...)
			local n = select("#", ...)
			local a = { ... }
			if n == 0 then
				return cf({ 0, 0, 0 }, IDENTITY)
			end
			local pos = V3.of(a[1])
			if pos then
				local look = V3.of(a[2])
				if look then
					local fx, fy, fz = look[1] - pos[1], look[2] - pos[2], look[3] - pos[3]
					local m = math.sqrt(fx * fx + fy * fy + fz * fz)
					if m == 0 then
						return cf(pos, IDENTITY)
					end
					fx, fy, fz = fx / m, fy / m, fz / m
					-- right = forward x up(0,1,0); up = right x forward
					local rx_, ry_, rz_ = -fz, 0, fx
					local rm = math.sqrt(rx_ * rx_ + rz_ * rz_)
					if rm < 1e-6 then
						rx_, ry_, rz_ = 1, 0, 0
					else
						rx_, rz_ = rx_ / rm, rz_ / rm
					end
					local ux, uy, uz = ry_ * -fz - rz_ * -fy, rz_ * -fx - rx_ * -fz, rx_ * -fy - ry_ * -fx
					return cf(pos, { rx_, ux, -fx, ry_, uy, -fy, rz_, uz, -fz })
				end
				return cf(pos, IDENTITY)
			end
			if n >= 12 then
				local p, r = {}, {}
				for i = 1, 3 do
					p[i] = types.arg_number(a[i], i, "new")
				end
				for i = 1, 9 do
					r[i] = types.arg_number(a[3 + i], 3 + i, "new")
				end
				return cf(p, r)
			end
			return cf({ types.arg_number(a[1], 1, "new"), types.arg_number(a[2], 2, "new"),
				types.arg_number(a[3], 3, "new") }, IDENTITY)
		end,
		Angles = function(x, y, z)
			return cf({ 0, 0, 0 }, rot_mul(rot_mul(rx(types.arg_number(x, 1, "Angles")),
				ry(types.arg_number(y, 2, "Angles"))), rz(types.arg_number(z, 3, "Angles"))))
		end,
		fromOrientation = function(x, y, z)
			return cf({ 0, 0, 0 }, types.rotation_from_orientation(types.arg_number(x, 1, "fromOrientation"),
				types.arg_number(y, 2, "fromOrientation"), types.arg_number(z, 3, "fromOrientation")))
		end,
		identity = cf({ 0, 0, 0 }, IDENTITY),
	}
	g.CFrame.fromEulerAnglesXYZ = g.CFrame.Angles
	g.Color3 = {
		new = function(r, g_, b)
			return c3(types.arg_number(r, 1, "new"), types.arg_number(g_, 2, "new"), types.arg_number(b, 3, "new"))
		end,
		fromRGB = function(r, g_, b)
			return c3(types.arg_number(r, 1, "fromRGB") / 255, types.arg_number(g_, 2, "fromRGB") / 255,
				types.arg_number(b, 3, "fromRGB") / 255)
		end,
		fromHex = function(text)
			types.string_arg(text, "fromHex")
			local hex = text:gsub("^#", "")
			if #hex == 3 and hex:match("^%x+$") then
				hex = hex:sub(1, 1):rep(2) .. hex:sub(2, 2):rep(2) .. hex:sub(3, 3):rep(2)
			end
			if #hex ~= 6 or not hex:match("^%x+$") then
				error("Unable to convert characters to hex value", 0)
			end
			return c3(tonumber(hex:sub(1, 2), 16) / 255, tonumber(hex:sub(3, 4), 16) / 255,
				tonumber(hex:sub(5, 6), 16) / 255)
		end,
	}
	g.UDim = {
		new = function(s, o)
			return udim(types.arg_number(s, 1, "new"), types.arg_number(o, 2, "new"))
		end,
	}
	g.UDim2 = {
		new = function(a, b, c, d)
			local ua, ub = UD.of(a), UD.of(b)
			if ua and ub then
				return udim2(ua[1], ua[2], ub[1], ub[2])
			end
			return udim2(types.arg_number(a, 1, "new"), types.arg_number(b, 2, "new"),
				types.arg_number(c, 3, "new"), types.arg_number(d, 4, "new"))
		end,
		fromScale = function(x, y)
			return udim2(types.arg_number(x, 1, "fromScale"), 0, types.arg_number(y, 2, "fromScale"), 0)
		end,
		fromOffset = function(x, y)
			return udim2(0, types.arg_number(x, 1, "fromOffset"), 0, types.arg_number(y, 2, "fromOffset"))
		end,
	}
	g.DateTime = {
		now = function()
			return DT.make({ ms = math.floor(wall() * 1000) })
		end,
		fromUnixTimestampMillis = function(ms)
			return DT.make({ ms = math.floor(types.arg_number(ms, 1, "fromUnixTimestampMillis")) })
		end,
	}
	g.DockWidgetPluginGuiInfo = {
		new = function(state, enabled, override, fx, fy, mw, mh)
			if state ~= nil and not enums.is_item(state, "InitialDockState") then
				error("invalid argument #1 to 'new' (InitialDockState expected, got " .. types.typeof(state) .. ")", 0)
			end
			return DWI.make({
				state = state or enums.item("InitialDockState", "Right"),
				enabled = enabled and true or false,
				override = override and true or false,
				fx = math.floor(types.arg_number(fx, 4, "new")),
				fy = math.floor(types.arg_number(fy, 5, "new")),
				mw = math.floor(types.arg_number(mw, 6, "new")),
				mh = math.floor(types.arg_number(mh, 7, "new")),
			})
		end,
	}
	return g
end

return types
