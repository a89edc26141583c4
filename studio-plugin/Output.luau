-- Forwards Studio's Output pane to the dashboard in batches. Nothing here prints or warns: anything
-- printed would itself be captured and sent.
local HttpService = game:GetService("HttpService")
local LogService = game:GetService("LogService")
local Describe = require(script.Parent.Describe)

local Output = {}
Output.__index = Output

Output.FLUSH_SECONDS = 0.35
Output.BATCH_MAX = 250
Output.QUEUE_MAX = 4000
Output.LINE_MAX = 8000
Output.HISTORY_MAX = 400

-- 250 long lines can encode past the dashboard's 2 MiB body limit; staying well under it leaves
-- room for the session, the kind and the dropped count.
local BODY_MAX = 1572864

local KINDS = {
	MessageOutput = "out",
	MessageInfo = "info",
	MessageWarning = "warn",
	MessageError = "err",
}

local function kindOf(messageType)
	local ok, name = pcall(function()
		return messageType.Name
	end)
	return ok and KINDS[name] or "out"
end

local function isContinuation(text, index)
	local byte = string.byte(text, index)
	return byte ~= nil and byte >= 128 and byte < 192
end

local function cut(text)
	if type(text) ~= "string" then
		text = tostring(text)
	end
	local size = string.len(text)
	if size <= Output.LINE_MAX then
		return text
	end
	local keep = Output.LINE_MAX
	-- A cut inside a UTF-8 sequence would leave text the JSON encoder may refuse.
	local back = 0
	while back < 3 and isContinuation(text, keep + 1) do
		keep = keep - 1
		back = back + 1
	end
	return string.sub(text, 1, keep) .. "… (" .. Describe.number(size - keep) .. " more characters)"
end

local function now()
	return DateTime.now().UnixTimestampMillis
end

-- The queue is a window [first, last] over increasing indices, so dropping from the front is cheap
-- and a batch's lines can be told apart from lines pushed or pushed out while it was in flight.
function Output.new(link)
	local self = setmetatable({}, Output)
	self.link = link
	self.lines = {}
	self.first = 1
	self.last = 0
	self.dropped = 0
	self.running = false
	self.connection = nil
	self.batchLimit = Output.BATCH_MAX
	return self
end

function Output:_count()
	return self.last - self.first + 1
end

function Output:_push(text, messageType, t)
	if self:_count() >= Output.QUEUE_MAX then
		self.lines[self.first] = nil
		self.first = self.first + 1
		self.dropped = self.dropped + 1
	end
	self.last = self.last + 1
	self.lines[self.last] = { t = t or now(), k = kindOf(messageType), m = cut(text) }
end

function Output:_removeTo(index)
	while self.first <= index and self.first <= self.last do
		self.lines[self.first] = nil
		self.first = self.first + 1
	end
end

function Output:_batch(count, dropped)
	local lines = {}
	for index = self.first, self.first + count - 1 do
		table.insert(lines, self.lines[index])
	end
	local payload = { lines = lines }
	if dropped > 0 then
		payload.dropped = dropped
	end
	return payload
end

function Output:_flush()
	if self:_count() <= 0 or self.link.session == nil then
		return
	end
	local count = math.min(self:_count(), self.batchLimit)
	local dropped = self.dropped
	local payload
	while true do
		payload = self:_batch(count, dropped)
		local ok, encoded = pcall(function()
			return HttpService:JSONEncode(payload)
		end)
		if ok and string.len(encoded) <= BODY_MAX then
			break
		end
		if count == 1 then
			if not ok then
				-- A line the encoder refuses would otherwise block the queue for good.
				self:_removeTo(self.first)
				self.dropped = self.dropped + 1
				return
			end
			break
		end
		count = math.floor(count / 2)
	end
	local firstSent = self.first
	local lastSent = self.first + count - 1
	local sent, _, code = self.link:event("log", payload)
	if not sent then
		-- Resending a batch refused for its size would fail the same way on every flush.
		if code == 413 then
			self.batchLimit = math.max(1, math.floor(count / 2))
		end
		return
	end
	self.batchLimit = Output.BATCH_MAX
	-- Sent lines pushed out by the cap while the request was in flight arrived after all.
	local delivered = math.min(self.first, lastSent + 1) - firstSent
	self.dropped = self.dropped - dropped - delivered
	if self.dropped < 0 then
		self.dropped = 0
	end
	self:_removeTo(lastSent)
end

function Output:start()
	if self.running then
		return
	end
	self.running = true
	pcall(function()
		local history = LogService:GetLogHistory()
		if type(history) ~= "table" then
			return
		end
		local total = #history
		for index = math.max(1, total - Output.HISTORY_MAX + 1), total do
			local entry = history[index]
			if type(entry) == "table" then
				local t = 0
				if type(entry.timestamp) == "number" then
					t = math.floor(entry.timestamp * 1000)
				end
				self:_push(entry.message, entry.messageType, t)
			end
		end
	end)
	self.connection = LogService.MessageOut:Connect(function(message, messageType)
		-- An error here would be printed, captured and pushed again.
		pcall(function()
			self:_push(message, messageType)
		end)
	end)
	task.spawn(function()
		while self.running do
			task.wait(Output.FLUSH_SECONDS)
			if not self.running then
				return
			end
			pcall(function()
				self:_flush()
			end)
		end
	end)
end

function Output:stop()
	self.running = false
	if self.connection ~= nil then
		self.connection:Disconnect()
		self.connection = nil
	end
end

return Output
