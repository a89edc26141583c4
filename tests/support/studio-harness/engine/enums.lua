-- Enum, Enum.X and Enum.X.Y, with the item values the engine uses.
local types = require("types")

local enums = {}

local lists = {
	KeyCode = {
		{ "Unknown", 0 }, { "Backspace", 8 }, { "Tab", 9 }, { "Clear", 12 }, { "Return", 13 },
		{ "Pause", 19 }, { "Escape", 27 }, { "Space", 32 }, { "QuotedDouble", 34 }, { "Hash", 35 },
		{ "Dollar", 36 }, { "Percent", 37 }, { "Ampersand", 38 }, { "Quote", 39 },
		{ "LeftParenthesis", 40 }, { "RightParenthesis", 41 }, { "Asterisk", 42 }, { "Plus", 43 },
		{ "Comma", 44 }, { "Minus", 45 }, { "Period", 46 }, { "Slash", 47 },
		{ "Zero", 48 }, { "One", 49 }, { "Two", 50 }, { "Three", 51 }, { "Four", 52 }, { "Five", 53 },
		{ "Six", 54 }, { "Seven", 55 }, { "Eight", 56 }, { "Nine", 57 },
		{ "Colon", 58 }, { "Semicolon", 59 }, { "LessThan", 60 }, { "Equals", 61 },
		{ "GreaterThan", 62 }, { "Question", 63 }, { "At", 64 }, { "LeftBracket", 91 },
		{ "BackSlash", 92 }, { "RightBracket", 93 }, { "Caret", 94 }, { "Underscore", 95 },
		{ "Backquote", 96 },
		{ "A", 97 }, { "B", 98 }, { "C", 99 }, { "D", 100 }, { "E", 101 }, { "F", 102 }, { "G", 103 },
		{ "H", 104 }, { "I", 105 }, { "J", 106 }, { "K", 107 }, { "L", 108 }, { "M", 109 }, { "N", 110 },
		{ "O", 111 }, { "P", 112 }, { "Q", 113 }, { "R", 114 }, { "S", 115 }, { "T", 116 }, { "U", 117 },
		{ "V", 118 }, { "W", 119 }, { "X", 120 }, { "Y", 121 }, { "Z", 122 },
		{ "LeftCurly", 123 }, { "Pipe", 124 }, { "RightCurly", 125 }, { "Tilde", 126 }, { "Delete", 127 },
		{ "KeypadZero", 256 }, { "KeypadOne", 257 }, { "KeypadTwo", 258 }, { "KeypadThree", 259 },
		{ "KeypadFour", 260 }, { "KeypadFive", 261 }, { "KeypadSix", 262 }, { "KeypadSeven", 263 },
		{ "KeypadEight", 264 }, { "KeypadNine", 265 }, { "KeypadPeriod", 266 }, { "KeypadDivide", 267 },
		{ "KeypadMultiply", 268 }, { "KeypadMinus", 269 }, { "KeypadPlus", 270 }, { "KeypadEnter", 271 },
		{ "KeypadEquals", 272 },
		{ "Up", 273 }, { "Down", 274 }, { "Right", 275 }, { "Left", 276 }, { "Insert", 277 },
		{ "Home", 278 }, { "End", 279 }, { "PageUp", 280 }, { "PageDown", 281 },
		{ "F1", 282 }, { "F2", 283 }, { "F3", 284 }, { "F4", 285 }, { "F5", 286 }, { "F6", 287 },
		{ "F7", 288 }, { "F8", 289 }, { "F9", 290 }, { "F10", 291 }, { "F11", 292 }, { "F12", 293 },
		{ "NumLock", 300 }, { "CapsLock", 301 }, { "ScrollLock", 302 }, { "RightShift", 303 },
		{ "LeftShift", 304 }, { "RightControl", 305 }, { "LeftControl", 306 }, { "RightAlt", 307 },
		{ "LeftAlt", 308 }, { "RightMeta", 309 }, { "LeftMeta", 310 }, { "LeftSuper", 311 },
		{ "RightSuper", 312 }, { "Print", 316 }, { "Menu", 319 },
		{ "ButtonX", 1000 }, { "ButtonY", 1001 }, { "ButtonA", 1002 }, { "ButtonB", 1003 },
	},
	UserInputType = {
		{ "MouseButton1", 0 }, { "MouseButton2", 1 }, { "MouseButton3", 2 }, { "MouseWheel", 3 },
		{ "MouseMovement", 4 }, { "Touch", 7 }, { "Keyboard", 8 }, { "Focus", 9 },
		{ "Accelerometer", 10 }, { "Gyro", 11 }, { "Gamepad1", 12 }, { "TextInput", 20 },
		{ "InputMethod", 21 }, { "None", 22 },
	},
	Material = {
		{ "Plastic", 256 }, { "SmoothPlastic", 272 }, { "Neon", 288 }, { "Wood", 512 },
		{ "WoodPlanks", 528 }, { "Marble", 784 }, { "Basalt", 788 }, { "Slate", 800 },
		{ "CrackedLava", 804 }, { "Concrete", 816 }, { "Limestone", 820 }, { "Granite", 832 },
		{ "Pavement", 836 }, { "Brick", 848 }, { "Pebble", 864 }, { "Cobblestone", 880 },
		{ "Rock", 896 }, { "Sandstone", 912 }, { "CorrodedMetal", 1040 }, { "DiamondPlate", 1056 },
		{ "Foil", 1072 }, { "Metal", 1088 }, { "Grass", 1280 }, { "LeafyGrass", 1284 },
		{ "Sand", 1296 }, { "Fabric", 1312 }, { "Snow", 1328 }, { "Mud", 1344 }, { "Ground", 1360 },
		{ "Asphalt", 1376 }, { "Salt", 1392 }, { "Ice", 1536 }, { "Glacier", 1552 }, { "Glass", 1568 },
		{ "ForceField", 1584 }, { "Air", 1792 }, { "Water", 2048 },
	},
	Font = {
		{ "Legacy", 0 }, { "Arial", 1 }, { "ArialBold", 2 }, { "SourceSans", 3 },
		{ "SourceSansBold", 4 }, { "SourceSansLight", 5 }, { "SourceSansItalic", 6 }, { "Bodoni", 7 },
		{ "Garamond", 8 }, { "Cartoon", 9 }, { "Code", 10 }, { "Highway", 11 }, { "SciFi", 12 },
		{ "Arcade", 13 }, { "Fantasy", 14 }, { "Antique", 15 }, { "SourceSansSemibold", 16 },
		{ "Gotham", 17 }, { "GothamMedium", 18 }, { "GothamBold", 19 }, { "GothamBlack", 20 },
		{ "AmaticSC", 21 }, { "Bangers", 22 }, { "Creepster", 23 }, { "DenkOne", 24 },
		{ "Fondamento", 25 }, { "FredokaOne", 26 }, { "GrenzeGotisch", 27 }, { "IndieFlower", 28 },
		{ "JosefinSans", 29 }, { "Jura", 30 }, { "Kalam", 31 }, { "LuckiestGuy", 32 }, { "Merriweather", 33 },
		{ "Michroma", 34 }, { "Nunito", 35 }, { "Oswald", 36 }, { "PatrickHand", 37 },
		{ "PermanentMarker", 38 }, { "Roboto", 39 }, { "RobotoCondensed", 40 }, { "RobotoMono", 41 },
		{ "Sarpanch", 42 }, { "SpecialElite", 43 }, { "TitilliumWeb", 44 }, { "Ubuntu", 45 },
		{ "BuilderSans", 46 }, { "BuilderSansMedium", 47 }, { "BuilderSansBold", 48 },
		{ "BuilderSansExtraBold", 49 }, { "Arimo", 50 }, { "ArimoBold", 51 }, { "Unknown", 100 },
	},
	TextXAlignment = { { "Left", 0 }, { "Right", 1 }, { "Center", 2 } },
	TextYAlignment = { { "Top", 0 }, { "Center", 1 }, { "Bottom", 2 } },
	TextTruncate = { { "None", 0 }, { "AtEnd", 1 }, { "SplitWord", 2 } },
	FillDirection = { { "Horizontal", 0 }, { "Vertical", 1 } },
	SortOrder = { { "Name", 0 }, { "Custom", 1 }, { "LayoutOrder", 2 } },
	HorizontalAlignment = { { "Center", 0 }, { "Left", 1 }, { "Right", 2 } },
	VerticalAlignment = { { "Center", 0 }, { "Top", 1 }, { "Bottom", 2 } },
	InitialDockState = { { "Top", 0 }, { "Bottom", 1 }, { "Left", 2 }, { "Right", 3 }, { "Float", 4 } },
	ZIndexBehavior = { { "Global", 0 }, { "Sibling", 1 } },
	StudioStyleGuideColor = {
		{ "MainBackground", 0 }, { "Titlebar", 1 }, { "Dropdown", 2 }, { "Tooltip", 3 },
		{ "Notification", 4 }, { "ScrollBar", 5 }, { "ScrollBarBackground", 6 }, { "TabBar", 7 },
		{ "Tab", 8 }, { "RibbonTab", 9 }, { "RibbonTabTopBar", 10 }, { "Button", 11 },
		{ "MainButton", 12 }, { "RibbonButton", 13 }, { "ViewPortBackground", 14 },
		{ "InputFieldBackground", 15 }, { "Item", 16 }, { "TableItem", 17 }, { "CategoryItem", 18 },
		{ "GameSettingsTableItem", 19 }, { "GameSettingsTooltip", 20 }, { "EmulatorBar", 21 },
		{ "EmulatorDropDown", 22 }, { "ColorPickerFrame", 23 }, { "CurrentMarker", 24 },
		{ "Border", 25 }, { "Shadow", 26 }, { "Light", 27 }, { "Dark", 28 }, { "Mid", 29 },
		{ "MainText", 30 }, { "SubText", 31 }, { "TitlebarText", 32 }, { "BrightText", 33 },
		{ "DimmedText", 34 }, { "LinkText", 35 }, { "WarningText", 36 }, { "ErrorText", 37 },
		{ "InfoText", 38 }, { "SensitiveText", 39 }, { "ScriptSideWidget", 40 },
		{ "ScriptBackground", 41 }, { "ScriptText", 42 }, { "ButtonText", 53 },
		{ "ButtonBorder", 54 }, { "CheckedFieldBackground", 60 }, { "InputFieldBorder", 63 },
	},
	StudioStyleGuideModifier = {
		{ "Default", 0 }, { "Selected", 1 }, { "Pressed", 2 }, { "Disabled", 3 }, { "Hover", 4 },
	},
	FinishRecordingOperation = { { "Cancel", 0 }, { "Commit", 1 }, { "Append", 2 } },
	MessageType = {
		{ "MessageOutput", 0 }, { "MessageInfo", 1 }, { "MessageWarning", 2 }, { "MessageError", 3 },
	},
	HumanoidRigType = { { "R6", 0 }, { "R15", 1 } },
	CameraType = {
		{ "Fixed", 0 }, { "Attach", 1 }, { "Watch", 2 }, { "Track", 3 }, { "Follow", 4 },
		{ "Custom", 5 }, { "Scriptable", 6 }, { "Orbital", 7 },
	},
	ScaleType = { { "Stretch", 0 }, { "Slice", 1 }, { "Tile", 2 }, { "Fit", 3 }, { "Crop", 4 } },
	AutomaticSize = { { "None", 0 }, { "X", 1 }, { "Y", 2 }, { "XY", 3 } },
	RunContext = { { "Legacy", 0 }, { "Server", 1 }, { "Client", 2 }, { "Plugin", 3 } },
	ApplyStrokeMode = { { "Contextual", 0 }, { "Border", 1 } },
	PathStatus = {
		{ "Success", 0 }, { "ClosestNoPath", 1 }, { "ClosestOutOfRange", 2 }, { "FailStartNotEmpty", 3 },
		{ "FailFinishNotEmpty", 4 }, { "NoPath", 5 },
	},
	PathWaypointAction = { { "Walk", 0 }, { "Jump", 1 }, { "Custom", 2 } },
}

local Item, Enum_, Enums
local registry = {}   -- enum name -> {object, items (ordered), by_name, by_value}

Item = types.kind({
	typename = "EnumItem",
	fields = {
		Name = function(d) return d.name end,
		Value = function(d) return d.value end,
		EnumType = function(d) return registry[d.enum].object end,
	},
	methods = {
		IsA = function(d, name)
			return d.enum == name
		end,
	},
	tostring = function(d)
		return "Enum." .. d.enum .. "." .. d.name
	end,
})

Enum_ = types.kind({
	typename = "Enum",
	tostring = function(d)
		return d.name
	end,
})

-- Enum.X.Y: an Enum object is indexed by its items' names besides its three methods.
do
	local mt = Enum_.mt
	mt.__index = function(self, key)
		local d = Enum_.data[self]
		local entry = registry[d.name]
		local item = type(key) == "string" and entry.by_name[key]
		if item then
			return item
		end
		if key == "GetEnumItems" then
			return function(s)
				if s ~= self then
					error("Expected ':' not '.' calling member function GetEnumItems", 0)
				end
				return table.move(entry.items, 1, #entry.items, 1, {})
			end
		elseif key == "FromName" then
			return function(_, name)
				return entry.by_name[name]
			end
		elseif key == "FromValue" then
			return function(_, value)
				return entry.by_value[value]
			end
		end
		error(string.format('%s is not a valid member of "Enum.%s"', tostring(key), d.name), 0)
	end
end

for name, list in pairs(lists) do
	local entry = { items = {}, by_name = {}, by_value = {} }
	registry[name] = entry
	entry.object = Enum_.make({ name = name })
	for i, pair in ipairs(list) do
		local item = Item.make({ enum = name, name = pair[1], value = pair[2] })
		entry.items[i] = item
		entry.by_name[pair[1]] = item
		entry.by_value[pair[2]] = item
	end
end

Enums = types.kind({
	typename = "Enums",
	methods = {
		GetEnums = function()
			local out = {}
			for _, entry in pairs(registry) do
				out[#out + 1] = entry.object
			end
			table.sort(out, function(a, b)
				return tostring(a) < tostring(b)
			end)
			return out
		end,
	},
	tostring = function()
		return "Enums"
	end,
})
do
	local mt = Enums.mt
	local inner = mt.__index
	mt.__index = function(self, key)
		local entry = type(key) == "string" and registry[key]
		if entry then
			return entry.object
		end
		if key == "GetEnums" then
			return inner(self, key)
		end
		error(string.format('%s is not a valid member of "Enums"', tostring(key)), 0)
	end
end

enums.Enum = Enums.make({})

function enums.item(enum_name, item_name)
	local entry = registry[enum_name]
	local item = entry and entry.by_name[item_name]
	if not item then
		error("no enum item " .. tostring(enum_name) .. "." .. tostring(item_name))
	end
	return item
end

function enums.exists(enum_name)
	return registry[enum_name] ~= nil
end

function enums.is_item(v, enum_name)
	local d = Item.of(v)
	return d ~= nil and (enum_name == nil or d.enum == enum_name)
end

-- {enum, name, value} of an item, or nil.
function enums.info(v)
	local d = Item.of(v)
	if d then
		return d.enum, d.name, d.value
	end
end

-- An item from what may be assigned to an enum property: the item, its name or its value.
function enums.coerce(enum_name, v)
	local entry = registry[enum_name]
	local d = Item.of(v)
	if d then
		if d.enum == enum_name then
			return v
		end
		return nil
	end
	if type(v) == "string" then
		return entry.by_name[v]
	elseif type(v) == "number" then
		return entry.by_value[v]
	end
end

return enums
