-- GUI classes, and reading a GUI tree back in the order it is laid out (for the `panel` op).
local I = require("instances")
local types = require("types")
local enums = require("enums")

local v2, c3, udim, udim2 = types.v2, types.c3, types.udim, types.udim2
local E = enums.item

local gui = {}

I.define("GuiBase", "Instance", { abstract = true })
I.define("GuiBase2d", "GuiBase", {
	abstract = true,
	props = {
		AbsoluteSize = { type = "Vector2", readonly = true, get = function(d) return gui.absolute_size(d) end },
		AbsolutePosition = { type = "Vector2", readonly = true, default = v2(0, 0) },
		AutoLocalize = { type = "bool", default = true },
	},
})

I.define("GuiObject", "GuiBase2d", {
	abstract = true,
	props = {
		Active = { type = "bool", default = false },
		AnchorPoint = { type = "Vector2", default = v2(0, 0) },
		AutomaticSize = { type = "enum:AutomaticSize", default = E("AutomaticSize", "None") },
		BackgroundColor3 = { type = "Color3", default = c3(163 / 255, 162 / 255, 165 / 255) },
		BackgroundTransparency = { type = "float", default = 0.0 },
		BorderColor3 = { type = "Color3", default = c3(27 / 255, 42 / 255, 53 / 255) },
		BorderSizePixel = { type = "int", default = 1 },
		ClipsDescendants = { type = "bool", default = false },
		LayoutOrder = { type = "int", default = 0 },
		Position = { type = "UDim2", default = udim2(0, 0, 0, 0) },
		Rotation = { type = "float", default = 0.0 },
		Selectable = { type = "bool", default = false },
		Size = { type = "UDim2", default = udim2(0, 100, 0, 100) },
		Visible = { type = "bool", default = true },
		ZIndex = { type = "int", default = 1 },
	},
	events = { "InputBegan", "InputEnded", "InputChanged", "MouseEnter", "MouseLeave" },
})

I.define("Frame", "GuiObject")
I.define("ScrollingFrame", "GuiObject", {
	props = {
		CanvasSize = { type = "UDim2", default = udim2(0, 0, 2, 0) },
		ScrollBarThickness = { type = "int", default = 12 },
	},
})

local function text_props(default_text)
	return {
		Text = { type = "string", default = default_text },
		TextColor3 = { type = "Color3", default = c3(27 / 255, 42 / 255, 53 / 255) },
		TextSize = { type = "float", default = 14.0 },
		Font = { type = "enum:Font", default = E("Font", "Legacy") },
		TextScaled = { type = "bool", default = false },
		TextWrapped = { type = "bool", default = false },
		TextXAlignment = { type = "enum:TextXAlignment", default = E("TextXAlignment", "Center") },
		TextYAlignment = { type = "enum:TextYAlignment", default = E("TextYAlignment", "Center") },
		TextTruncate = { type = "enum:TextTruncate", default = E("TextTruncate", "None") },
		TextTransparency = { type = "float", default = 0.0 },
		TextStrokeTransparency = { type = "float", default = 1.0 },
		TextStrokeColor3 = { type = "Color3", default = c3(0, 0, 0) },
		RichText = { type = "bool", default = false },
		LineHeight = { type = "float", default = 1.0 },
		MaxVisibleGraphemes = { type = "int", default = -1 },
		TextBounds = {
			type = "Vector2",
			readonly = true,
			get = function(d)
				local text = I.get(d, "Text")
				local size = I.get(d, "TextSize")
				return v2((utf8.len(text) or #text) * size * 0.5, size)
			end,
		},
	}
end

I.define("GuiLabel", "GuiObject", { abstract = true })
I.define("TextLabel", "GuiLabel", { props = text_props("Label") })
I.define("ImageLabel", "GuiLabel", {
	props = {
		Image = { type = "Content", default = "" },
		ImageColor3 = { type = "Color3", default = c3(1, 1, 1) },
		ImageTransparency = { type = "float", default = 0.0 },
		ScaleType = { type = "enum:ScaleType", default = E("ScaleType", "Stretch") },
		ImageRectOffset = { type = "Vector2", default = v2(0, 0) },
		ImageRectSize = { type = "Vector2", default = v2(0, 0) },
	},
})

I.define("GuiButton", "GuiObject", {
	abstract = true,
	props = {
		AutoButtonColor = { type = "bool", default = true },
		Modal = { type = "bool", default = false },
		Selected = { type = "bool", default = false },
	},
	events = { "Activated", "MouseButton1Click", "MouseButton1Down", "MouseButton1Up",
		"MouseButton2Click" },
})
I.define("TextButton", "GuiButton", { props = text_props("Button") })
I.define("ImageButton", "GuiButton", {
	props = {
		Image = { type = "Content", default = "" },
		ImageColor3 = { type = "Color3", default = c3(1, 1, 1) },
		ImageTransparency = { type = "float", default = 0.0 },
		ScaleType = { type = "enum:ScaleType", default = E("ScaleType", "Stretch") },
		HoverImage = { type = "Content", default = "" },
		PressedImage = { type = "Content", default = "" },
	},
})

do
	local props = text_props("TextBox")
	props.PlaceholderText = { type = "string", default = "" }
	props.PlaceholderColor3 = { type = "Color3", default = c3(0.7, 0.7, 0.7) }
	props.ClearTextOnFocus = { type = "bool", default = true }
	props.MultiLine = { type = "bool", default = false }
	props.TextEditable = { type = "bool", default = true }
	props.CursorPosition = { type = "int", default = 1 }
	I.define("TextBox", "GuiObject", {
		props = props,
		methods = {
			CaptureFocus = function(d) d.focused = true end,
			ReleaseFocus = function(d) d.focused = false end,
			IsFocused = function(d) return d.focused == true end,
		},
		events = { "FocusLost", "Focused" },
	})
end

I.define("LayerCollector", "GuiBase2d", {
	abstract = true,
	props = {
		Enabled = { type = "bool", default = true },
		ResetOnSpawn = { type = "bool", default = true },
		ZIndexBehavior = { type = "enum:ZIndexBehavior", default = E("ZIndexBehavior", "Sibling") },
	},
})
I.define("ScreenGui", "LayerCollector", {
	props = {
		IgnoreGuiInset = { type = "bool", default = false },
		DisplayOrder = { type = "int", default = 0 },
	},
})
I.define("PluginGui", "LayerCollector", {
	abstract = true,
	props = {
		Title = { type = "string", default = "" },
	},
	methods = {
		BindToClose = function(d, fn)
			d.close_callback = fn
		end,
	},
	events = { "WindowFocused", "WindowFocusReleased" },
})
I.define("DockWidgetPluginGui", "PluginGui", {
	creatable = false,
	props = {
		HostWidgetWasRestored = { type = "bool", readonly = true, default = false },
	},
})

I.define("UIBase", "Instance", { abstract = true })
I.define("UIComponent", "UIBase", { abstract = true })
I.define("UILayout", "UIComponent", { abstract = true })
I.define("UIGridStyleLayout", "UILayout", {
	abstract = true,
	props = {
		FillDirection = { type = "enum:FillDirection", default = E("FillDirection", "Vertical") },
		HorizontalAlignment = { type = "enum:HorizontalAlignment", default = E("HorizontalAlignment", "Left") },
		VerticalAlignment = { type = "enum:VerticalAlignment", default = E("VerticalAlignment", "Top") },
		SortOrder = { type = "enum:SortOrder", default = E("SortOrder", "LayoutOrder") },
		AbsoluteContentSize = { type = "Vector2", readonly = true, default = v2(0, 0) },
	},
})
I.define("UIListLayout", "UIGridStyleLayout", {
	props = {
		Padding = { type = "UDim", default = udim(0, 0) },
	},
})
I.define("UIPadding", "UIComponent", {
	props = {
		PaddingTop = { type = "UDim", default = udim(0, 0) },
		PaddingBottom = { type = "UDim", default = udim(0, 0) },
		PaddingLeft = { type = "UDim", default = udim(0, 0) },
		PaddingRight = { type = "UDim", default = udim(0, 0) },
	},
})
I.define("UICorner", "UIComponent", {
	props = {
		CornerRadius = { type = "UDim", default = udim(0, 8) },
	},
})
I.define("UIStroke", "UIComponent", {
	props = {
		Color = { type = "Color3", default = c3(0, 0, 0) },
		Thickness = { type = "float", default = 1.0 },
		Transparency = { type = "float", default = 0.0 },
		Enabled = { type = "bool", default = true },
		ApplyStrokeMode = { type = "enum:ApplyStrokeMode", default = E("ApplyStrokeMode", "Contextual") },
	},
})

-- Offsets only: a widget's size is its floating size.
function gui.absolute_size(d)
	if I.class_is(d.class, "LayerCollector") then
		local s = d.float_size
		return s and v2(s[1], s[2]) or v2(0, 0)
	end
	local size = I.get(d, "Size")
	local parent = d.parent and gui.absolute_size(d.parent) or v2(0, 0)
	return v2(size.X.Scale * parent.X + size.X.Offset, size.Y.Scale * parent.Y + size.Y.Offset)
end

-- The GuiObject children of d in the order a list layout among them puts them.
function gui.laid_out(d)
	local layout
	local items = {}
	for _, c in ipairs(d.children) do
		if c.class.name == "UIListLayout" and not layout then
			layout = c
		elseif I.class_is(c.class, "GuiObject") then
			items[#items + 1] = c
		end
	end
	if layout then
		local _, order = enums.info(I.get(layout, "SortOrder"))
		local position = {}
		for i, c in ipairs(items) do
			position[c] = i
		end
		-- Both orders name the property they sort by; ties keep the children's own order.
		if order == "LayoutOrder" or order == "Name" then
			table.sort(items, function(a, b)
				local ka, kb = I.get(a, order), I.get(b, order)
				if ka ~= kb then
					return ka < kb
				end
				return position[a] < position[b]
			end)
		end
	end
	return items
end

-- Every GuiObject under d, depth first, in laid-out order.
function gui.walk(d, out)
	out = out or {}
	for _, c in ipairs(gui.laid_out(d)) do
		out[#out + 1] = c
		gui.walk(c, out)
	end
	return out
end

local function rgb(color)
	local r, g, b = types.color_bytes(color)
	return { r, g, b }
end

-- The status panel as the person sees it: the state line with its dot, five rows and the
-- Reconnect button, read from the widget's tree.
function gui.read_panel(widget, button)
	local all = gui.walk(widget)
	local labels, dot, reconnect = {}, nil, nil
	for _, c in ipairs(all) do
		local name = c.class.name
		if name == "TextLabel" then
			labels[#labels + 1] = c
		elseif name == "TextButton" and not reconnect then
			reconnect = c
		elseif name == "Frame" and not dot then
			local size = I.get(c, "Size")
			if size.X.Offset == 8 and size.Y.Offset == 8 and size.X.Scale == 0 and size.Y.Scale == 0 then
				dot = c
			end
		end
	end
	if #labels < 6 then
		return nil, "the panel has " .. #labels .. " text labels; a state line and five rows were expected"
	end
	if not dot then
		return nil, "the panel has no 8 × 8 dot"
	end
	if not reconnect then
		return nil, "the panel has no button"
	end
	local function row(label)
		return { text = I.get(label, "Text"), visible = I.get(label, "Visible") }
	end
	local panel = {
		enabled = I.get(widget, "Enabled"),
		title = I.get(widget, "Title"),
		state = I.get(labels[1], "Text"),
		dot = rgb(I.get(dot, "BackgroundColor3")),
		rows = {
			place = row(labels[2]),
			endpoint = row(labels[3]),
			run = row(labels[4]),
			build = row(labels[5]),
			message = row(labels[6]),
		},
		reconnect = { text = I.get(reconnect, "Text"), visible = I.get(reconnect, "Visible") },
	}
	if button then
		panel.button = {
			active = button.active == true,
			clickable = I.get(button, "ClickableWhenViewportHidden"),
			tooltip = button.tooltip,
		}
	end
	return panel, nil, reconnect
end

return gui
