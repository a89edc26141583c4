-- The `plugin` object (toolbar, buttons, dock widgets, Unloading) and settings().Studio.Theme.
local I = require("instances")
local types = require("types")
local enums = require("enums")
local state = require("state")

local c3 = types.c3

local api = {}

-- Studio keeps toolbar buttons and dock widgets by id and refuses a second one under an id that
-- is taken; a button's id is only taken within its own toolbar (in_scope).
local function add_by_id(list, class_name, id, taken, in_scope)
	for _, x in ipairs(list) do
		if x.id == id and (not in_scope or in_scope(x)) then
			error(taken, 0)
		end
	end
	local x = I.make(class_name)
	x.props.Name = id
	x.id = id
	list[#list + 1] = x
	return x
end

I.define("PluginToolbarButton", "Instance", {
	creatable = false,
	props = {
		ClickableWhenViewportHidden = { type = "bool", default = false },
		Enabled = { type = "bool", default = true },
		Icon = { type = "Content", default = "" },
	},
	methods = {
		SetActive = function(d, active)
			if type(active) ~= "boolean" then
				error("invalid argument #1 to 'SetActive' (boolean expected, got " .. types.typeof(active) .. ")", 0)
			end
			d.active = active
		end,
	},
	events = { "Click" },
})

I.define("PluginToolbar", "Instance", {
	creatable = false,
	methods = {
		CreateButton = function(d, id, tooltip, icon, text)
			types.string_arg(id, "CreateButton")
			local b = add_by_id(state.plugin.buttons, "PluginToolbarButton", id,
				"A button with id '" .. id .. "' already exists in this toolbar",
				function(x) return x.toolbar == d end)
			b.toolbar = d
			b.tooltip = type(tooltip) == "string" and tooltip or ""
			b.props.Icon = type(icon) == "string" and icon or ""
			b.text = type(text) == "string" and text or id
			b.active = false
			return b.proxy
		end,
	},
})

I.define("Plugin", "Instance", {
	creatable = false,
	methods = {
		CreateToolbar = function(d, name)
			types.string_arg(name, "CreateToolbar")
			local t = I.make("PluginToolbar")
			t.props.Name = name
			return t.proxy
		end,
		-- A widget whose shown state Studio remembers comes back open unless the info overrides
		-- the remembered state; this stand-in remembers every widget as open.
		CreateDockWidgetPluginGui = function(d, id, info)
			types.string_arg(id, "CreateDockWidgetPluginGui")
			local data = types.DockWidgetPluginGuiInfo.of(info)
			if not data then
				error("invalid argument #2 to 'CreateDockWidgetPluginGui' (DockWidgetPluginGuiInfo expected, got " .. types.typeof(info) .. ")", 0)
			end
			local w = add_by_id(state.plugin.widgets, "DockWidgetPluginGui", id,
				"A dock widget with id '" .. id .. "' already exists")
			w.info = data
			w.float_size = { data.fx, data.fy }
			if data.override then
				w.props.Enabled = data.enabled
			else
				w.props.Enabled = true
				w.props.HostWidgetWasRestored = true
			end
			return w.proxy
		end,
		GetSetting = function(d, key)
			d.settings = d.settings or {}
			return d.settings[key]
		end,
		SetSetting = function(d, key, value)
			d.settings = d.settings or {}
			d.settings[key] = value
		end,
	},
	events = { "Unloading", "Deactivation" },
})

-- Studio's dark theme, as the colours come from its style guide.
local dark = {
	MainBackground = { 46, 46, 46 }, Titlebar = { 53, 53, 53 }, Dropdown = { 46, 46, 46 },
	Tooltip = { 66, 66, 66 }, ScrollBar = { 56, 56, 56 }, ScrollBarBackground = { 41, 41, 41 },
	TabBar = { 37, 37, 37 }, Tab = { 53, 53, 53 }, Button = { 60, 60, 60 }, MainButton = { 0, 162, 255 },
	ViewPortBackground = { 37, 37, 37 }, InputFieldBackground = { 37, 37, 37 }, Item = { 46, 46, 46 },
	Border = { 34, 34, 34 }, Shadow = { 26, 26, 26 }, Light = { 66, 66, 66 }, Dark = { 34, 34, 34 },
	Mid = { 34, 34, 34 }, MainText = { 204, 204, 204 }, SubText = { 170, 170, 170 },
	TitlebarText = { 170, 170, 170 }, BrightText = { 229, 229, 229 }, DimmedText = { 102, 102, 102 },
	LinkText = { 53, 181, 255 }, WarningText = { 255, 142, 60 }, ErrorText = { 255, 68, 68 },
	InfoText = { 128, 215, 255 }, ButtonText = { 204, 204, 204 }, ButtonBorder = { 53, 53, 53 },
	InputFieldBorder = { 26, 26, 26 },
}
local shifts = { Default = 0, Hover = 12, Pressed = -12, Selected = 20, Disabled = -20 }

I.define("StudioTheme", "Instance", {
	creatable = false,
	methods = {
		GetColor = function(d, color, modifier)
			local enum_name, name = enums.info(color)
			if enum_name ~= "StudioStyleGuideColor" then
				error("invalid argument #1 to 'GetColor' (StudioStyleGuideColor expected, got " .. types.typeof(color) .. ")", 0)
			end
			local shift = 0
			if modifier ~= nil then
				local mod_enum, mod_name = enums.info(modifier)
				if mod_enum ~= "StudioStyleGuideModifier" then
					error("invalid argument #2 to 'GetColor' (StudioStyleGuideModifier expected, got " .. types.typeof(modifier) .. ")", 0)
				end
				shift = shifts[mod_name] or 0
			end
			local rgb = dark[name] or { 46, 46, 46 }
			local function ch(x)
				return math.max(0, math.min(255, x + shift)) / 255
			end
			return c3(ch(rgb[1]), ch(rgb[2]), ch(rgb[3]))
		end,
	},
})
I.define("Studio", "Instance", {
	creatable = false,
	props = {
		Theme = { type = "Instance", readonly = true, get = function(d) return d.theme.proxy end },
	},
})
I.define("GlobalSettings", "Instance", {
	creatable = false,
	props = {
		Studio = { type = "Instance", readonly = true, get = function(d) return d.studio.proxy end },
	},
})

local settings_object
function api.settings()
	if not settings_object then
		settings_object = I.make("GlobalSettings")
		settings_object.props.Name = "Settings"
		settings_object.studio = I.make("Studio")
		settings_object.studio.props.Name = "Studio"
		settings_object.studio.theme = I.make("StudioTheme")
		settings_object.studio.theme.props.Name = "Dark"
	end
	return settings_object.proxy
end

function api.make_plugin()
	local p = I.make("Plugin")
	p.props.Name = "user_Corvanta.rbxmx"
	state.plugin.object = p
	return p
end

-- The plugin's status widget and toolbar button, the first of each it made.
function api.widget()
	return state.plugin.widgets[1]
end

function api.button()
	return state.plugin.buttons[1]
end

return api
