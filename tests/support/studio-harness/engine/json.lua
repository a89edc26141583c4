-- JSON for the control channel and for HttpService: the engine's JSON reads every number as a
-- float and writes integral numbers without a fraction, as Roblox's does.
local types = require("types")

local json = {}

local escapes = {
	['"'] = '\\"', ["\\"] = "\\\\", ["\b"] = "\\b", ["\f"] = "\\f",
	["\n"] = "\\n", ["\r"] = "\\r", ["\t"] = "\\t",
}

for byte = 0, 31 do
	local c = string.char(byte)
	escapes[c] = escapes[c] or string.format("\\u%04x", byte)
end
escapes["\127"] = "\\u007f"

local function quote(s)
	return '"' .. s:gsub('[%c"\\]', escapes) .. '"'
end

-- JSON has no NaN or infinities, so they go as null; whole numbers are written in full below
-- 2^53, where a double still holds every integer exactly.
function json.number(n)
	if n ~= n or n == math.huge or n == -math.huge then
		return "null"
	end
	return types.finite_text(n, 2 ^ 53)
end

-- A table is a list when its keys are exactly 1..n; an empty table is a list.
local function is_list(t)
	local count = 0
	for _ in pairs(t) do
		count = count + 1
	end
	for i = 1, count do
		if rawget(t, i) == nil then
			return false, count
		end
	end
	return true, count
end

local function key_text(k)
	if type(k) == "string" then
		return k
	elseif type(k) == "number" then
		return json.number(k)
	else
		return tostring(k)
	end
end

-- opts.other(value) turns a value JSON cannot carry into something it can (nil for null).
-- opts.sorted orders object keys, for stable control answers.
function json.encode(value, opts)
	opts = opts or {}
	local out = {}
	local path = {}
	local function put(v)
		local t = type(v)
		if t == "nil" then
			out[#out + 1] = "null"
		elseif t == "boolean" then
			out[#out + 1] = v and "true" or "false"
		elseif t == "number" then
			out[#out + 1] = json.number(v)
		elseif t == "string" then
			out[#out + 1] = quote(v)
		elseif t == "table" and not (opts.is_engine and opts.is_engine(v)) then
			if path[v] then
				error("tables cannot be cyclic", 0)
			end
			path[v] = true
			local list, count = is_list(v)
			if list then
				out[#out + 1] = "["
				for i = 1, count do
					if i > 1 then
						out[#out + 1] = ","
					end
					put(v[i])
				end
				out[#out + 1] = "]"
			else
				local keys = {}
				for k in pairs(v) do
					keys[#keys + 1] = k
				end
				if opts.sorted then
					table.sort(keys, function(a, b)
						return key_text(a) < key_text(b)
					end)
				end
				out[#out + 1] = "{"
				for i, k in ipairs(keys) do
					if i > 1 then
						out[#out + 1] = ","
					end
					out[#out + 1] = quote(key_text(k))
					out[#out + 1] = ":"
					put(v[k])
				end
				out[#out + 1] = "}"
			end
			path[v] = nil
		else
			if opts.other then
				local replaced = opts.other(v)
				if replaced == nil or type(replaced) == "string" or type(replaced) == "number"
					or type(replaced) == "boolean" then
					put(replaced)
					return
				end
			end
			out[#out + 1] = "null"
		end
	end
	put(value)
	return table.concat(out)
end

local function utf8_char(code)
	return utf8.char(code)
end

-- opts.floats: every number becomes a float (3.0), as HttpService gives them.
function json.decode(text, opts)
	if type(text) ~= "string" then
		error("Can't parse JSON", 0)
	end
	local floats = opts and opts.floats
	local pos = 1
	local function fail(what)
		error(what or "Can't parse JSON", 0)
	end
	local function skip()
		pos = text:find("[^ \t\r\n]", pos) or #text + 1
	end
	local value
	local function str()
		pos = pos + 1
		local parts = {}
		while true do
			local stop = text:find('["\\%c]', pos)
			if not stop then
				fail()
			end
			parts[#parts + 1] = text:sub(pos, stop - 1)
			local c = text:sub(stop, stop)
			if c == '"' then
				pos = stop + 1
				return table.concat(parts)
			elseif c == "\\" then
				local e = text:sub(stop + 1, stop + 1)
				local simple = ({ ['"'] = '"', ["\\"] = "\\", ["/"] = "/", b = "\b", f = "\f",
					n = "\n", r = "\r", t = "\t" })[e]
				if simple then
					parts[#parts + 1] = simple
					pos = stop + 2
				elseif e == "u" then
					local hex = text:match("^%x%x%x%x", stop + 2)
					if not hex then
						fail()
					end
					local code = tonumber(hex, 16)
					pos = stop + 6
					if code >= 0xD800 and code <= 0xDBFF then
						local low = text:match("^\\u(%x%x%x%x)", pos)
						local lowcode = low and tonumber(low, 16)
						if lowcode and lowcode >= 0xDC00 and lowcode <= 0xDFFF then
							code = 0x10000 + (code - 0xD800) * 0x400 + (lowcode - 0xDC00)
							pos = pos + 6
						else
							code = 0xFFFD
						end
					elseif code >= 0xDC00 and code <= 0xDFFF then
						code = 0xFFFD
					end
					parts[#parts + 1] = utf8_char(code)
				else
					fail()
				end
			else
				fail()
			end
		end
	end
	-- An object's members and an array's elements are read alike: past the opening bracket,
	-- item() reads one, and a comma or the closing bracket follows each.
	local function items(close, item)
		pos = pos + 1
		skip()
		if text:sub(pos, pos) == close then
			pos = pos + 1
			return
		end
		while true do
			item()
			skip()
			local d = text:sub(pos, pos)
			pos = pos + 1
			if d == close then
				return
			elseif d ~= "," then
				fail()
			end
		end
	end
	function value()
		skip()
		local c = text:sub(pos, pos)
		if c == "{" then
			local obj = {}
			items("}", function()
				skip()
				if text:sub(pos, pos) ~= '"' then
					fail()
				end
				local k = str()
				skip()
				if text:sub(pos, pos) ~= ":" then
					fail()
				end
				pos = pos + 1
				obj[k] = value()
			end)
			return obj
		elseif c == "[" then
			local arr = {}
			local n = 0
			items("]", function()
				n = n + 1
				arr[n] = value()
			end)
			return arr
		elseif c == '"' then
			return str()
		elseif text:find("^true", pos) then
			pos = pos + 4
			return true
		elseif text:find("^false", pos) then
			pos = pos + 5
			return false
		elseif text:find("^null", pos) then
			pos = pos + 4
			return nil
		else
			local num = text:match("^-?%d+", pos)
			if not num or num:match("^-?0%d") then
				fail()
			end
			local rest = pos + #num
			local frac = text:match("^%.%d+", rest)
			if frac then
				num = num .. frac
				rest = rest + #frac
			end
			local exp = text:match("^[eE][-+]?%d+", rest)
			if exp then
				num = num .. exp
			end
			local n = tonumber(num)
			if not n then
				fail()
			end
			pos = pos + #num
			if floats then
				return n + 0.0
			end
			return n
		end
	end
	local result = value()
	skip()
	if pos <= #text then
		fail()
	end
	return result
end

return json
