-- The plugin's own panel and toolbar button: what it is connected to, on which port, and what
-- went wrong, for the person whose Studio it runs in.
local Describe = require(script.Parent.Describe)

local Widget = {}
Widget.__index = Widget

local FALLBACK = {
	MainBackground = { 46, 46, 46 },
	MainText = { 255, 255, 255 },
	DimmedText = { 153, 153, 153 },
	Border = { 34, 34, 34 },
	Button = { 60, 60, 60 },
}

local STATES = {
	connected = { color = { 78, 201, 116 }, text = "Connected to Corvanta" },
	connecting = { color = { 224, 176, 78 }, text = "Looking for Corvanta…" },
	offline = { color = { 224, 108, 108 }, text = "Not connected" },
	rejected = { color = { 224, 176, 78 }, text = "Out of date" },
	stopped = { color = { 153, 153, 153 }, text = "Stopped" },
}

local ROWS = { "place", "endpoint", "run", "build", "message" }

local function rgb(values)
	return Color3.fromRGB(values[1], values[2], values[3])
end

local function themeColor(name)
	local ok, color = pcall(function()
		return settings().Studio.Theme:GetColor(
			Enum.StudioStyleGuideColor[name],
			Enum.StudioStyleGuideModifier.Default
		)
	end)
	if ok and typeof(color) == "Color3" then
		return color
	end
	return rgb(FALLBACK[name] or { 255, 255, 255 })
end

local function text(value)
	if value == nil then
		return ""
	end
	if type(value) == "number" then
		return Describe.number(value)
	end
	return tostring(value)
end

local function prefixed(prefix, value)
	local shown = text(value)
	if shown == "" then
		return ""
	end
	return prefix .. shown
end

local function label(parent, name, order)
	local row = Instance.new("TextLabel")
	row.Name = name
	row.LayoutOrder = order
	row.Size = UDim2.new(1, 0, 0, 16)
	row.BackgroundTransparency = 1
	row.Font = Enum.Font.SourceSans
	row.TextSize = 13
	row.TextColor3 = themeColor("DimmedText")
	row.TextXAlignment = Enum.TextXAlignment.Left
	row.TextTruncate = Enum.TextTruncate.AtEnd
	row.Text = ""
	row.Visible = false
	row.Parent = parent
	return row
end

function Widget.new(plugin)
	local self = setmetatable({}, Widget)

	-- Starts hidden every time, whatever state Studio remembered for it.
	local info = DockWidgetPluginGuiInfo.new(Enum.InitialDockState.Float, false, true, 340, 210, 260, 170)
	local gui = plugin:CreateDockWidgetPluginGui("CorvantaStatus", info)
	gui.Name = "CorvantaStatus"
	gui.Title = "Corvanta"
	gui.ZIndexBehavior = Enum.ZIndexBehavior.Sibling
	gui.Enabled = false
	self.gui = gui

	local toolbar = plugin:CreateToolbar("Corvanta")
	local button = toolbar:CreateButton("Corvanta", "Show the Corvanta connection", "")
	button.ClickableWhenViewportHidden = true
	button.Click:Connect(function()
		gui.Enabled = not gui.Enabled
	end)
	self.toolbar = toolbar
	self.button = button

	local root = Instance.new("Frame")
	root.Name = "Content"
	root.Size = UDim2.fromScale(1, 1)
	root.BackgroundColor3 = themeColor("MainBackground")
	root.BorderSizePixel = 0
	root.Parent = gui

	local padding = Instance.new("UIPadding")
	padding.PaddingTop = UDim.new(0, 10)
	padding.PaddingBottom = UDim.new(0, 10)
	padding.PaddingLeft = UDim.new(0, 12)
	padding.PaddingRight = UDim.new(0, 12)
	padding.Parent = root

	local layout = Instance.new("UIListLayout")
	layout.FillDirection = Enum.FillDirection.Vertical
	layout.SortOrder = Enum.SortOrder.LayoutOrder
	layout.Padding = UDim.new(0, 4)
	layout.Parent = root

	local head = Instance.new("Frame")
	head.Name = "Head"
	head.LayoutOrder = 1
	head.Size = UDim2.new(1, 0, 0, 22)
	head.BackgroundTransparency = 1
	head.Parent = root

	local dot = Instance.new("Frame")
	dot.Name = "Dot"
	dot.Size = UDim2.fromOffset(8, 8)
	dot.Position = UDim2.new(0, 0, 0.5, -4)
	dot.BorderSizePixel = 0
	dot.BackgroundColor3 = rgb(STATES.offline.color)
	dot.Parent = head
	local corner = Instance.new("UICorner")
	corner.CornerRadius = UDim.new(1, 0)
	corner.Parent = dot
	self.dot = dot

	local state = Instance.new("TextLabel")
	state.Name = "State"
	state.Position = UDim2.fromOffset(16, 0)
	state.Size = UDim2.new(1, -16, 1, 0)
	state.BackgroundTransparency = 1
	state.Font = Enum.Font.SourceSansBold
	state.TextSize = 15
	state.TextColor3 = themeColor("MainText")
	state.TextXAlignment = Enum.TextXAlignment.Left
	state.Text = ""
	state.Parent = head
	self.stateLabel = state

	-- Built once and hidden while empty, so the panel never reflows.
	self.rows = {}
	for index, name in ipairs(ROWS) do
		self.rows[name] = label(root, name, index + 1)
	end
	self.rows.message.TextWrapped = true
	self.rows.message.TextYAlignment = Enum.TextYAlignment.Top

	local reconnect = Instance.new("TextButton")
	reconnect.Name = "Reconnect"
	reconnect.LayoutOrder = #ROWS + 2
	reconnect.Size = UDim2.fromOffset(96, 24)
	reconnect.Font = Enum.Font.SourceSans
	reconnect.TextSize = 14
	reconnect.Text = "Reconnect"
	reconnect.TextColor3 = themeColor("MainText")
	reconnect.BackgroundColor3 = themeColor("Button")
	reconnect.BorderColor3 = themeColor("Border")
	reconnect.Parent = root
	self.reconnect = reconnect

	return self
end

function Widget:update(status)
	status = status or {}
	local state = status.state
	if state == nil then
		state = "offline"
	end
	local look = STATES[state]
	if look ~= nil then
		self.stateLabel.Text = look.text
		self.dot.BackgroundColor3 = rgb(look.color)
	else
		self.stateLabel.Text = text(state)
		self.dot.BackgroundColor3 = rgb(STATES.offline.color)
	end
	local texts = {
		place = prefixed("Place: ", status.place),
		endpoint = prefixed("Endpoint: 127.0.0.1:", status.port),
		run = prefixed("Studio: ", status.run),
		build = prefixed("Build: ", status.build),
		message = text(status.message),
	}
	for _, name in ipairs(ROWS) do
		local row = self.rows[name]
		row.Text = texts[name]
		row.Visible = texts[name] ~= ""
	end
	pcall(function()
		self.button:SetActive(state == "connected")
	end)
end

function Widget:onReconnect(fn)
	self.reconnect.Activated:Connect(fn)
end

return Widget
