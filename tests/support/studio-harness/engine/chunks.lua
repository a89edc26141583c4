-- Chunk names as Roblox shows them: the script's full name, never shortened. Lua cuts a chunk
-- name at 59 bytes, so a longer one is compiled under a short alias that every place where a
-- script sees an error text (pcall, xpcall, coroutine.resume, the Output) turns back.
local chunks = {}

local LIMIT = 59
local names = {}
local by_name = {}

function chunks.name(full)
	if #full < LIMIT then
		return "=" .. full
	end
	local alias = by_name[full]
	if not alias then
		names[#names + 1] = full
		alias = "\u{ab}chunk" .. #names .. "\u{bb}"
		by_name[full] = alias
	end
	return "=" .. alias
end

function chunks.unalias(text)
	if type(text) ~= "string" or #names == 0 then
		return text
	end
	return (text:gsub("\u{ab}chunk(%d+)\u{bb}", function(n)
		return names[tonumber(n)]
	end))
end

local function fix(ok, ...)
	if ok then
		return ok, ...
	end
	return ok, chunks.unalias((...)), select(2, ...)
end

function chunks.pcall(f, ...)
	return fix(pcall(f, ...))
end

function chunks.xpcall(f, handler, ...)
	return xpcall(f, function(message)
		return handler(chunks.unalias(message))
	end, ...)
end

function chunks.resume(co, ...)
	return fix(coroutine.resume(co, ...))
end

return chunks
