-- Keys, clicks and typing through the engine's own input pipeline, so bindings, handlers and UI
-- buttons respond as they would to a player.
local Link = require(script.Parent.Link)

local Input = {}

Input.MAX_HOLD = 30
local KEY_HOLD = 0.1
local CLICK_HOLD = 0.05

local BUTTONS = {
	left = "MouseButton1",
	right = "MouseButton2",
	middle = "MouseButton3",
}

-- Events sent where there is no player would reach nobody, so they are refused up front.
local function needClient()
	local peer = Link.peer()
	if peer == "edit" then
		error("input needs a client — the edit place has no player to press anything", 0)
	end
	if peer == "server" then
		error("input needs a client — a server has no keyboard. Address a client peer instead.", 0)
	end
end

local function virtualInput()
	local ok, input = pcall(function()
		return game:GetService("UserInputService"):CreateVirtualInput()
	end)
	if not ok or input == nil then
		error("this Studio does not expose UserInputService:CreateVirtualInput, so input cannot be sent from a plugin", 0)
	end
	return input
end

local function readHold(value, default)
	local hold = tonumber(value)
	if hold == nil or hold ~= hold then
		hold = default
	end
	return math.max(0, math.min(Input.MAX_HOLD, hold))
end

local function keyCode(name)
	local wanted = string.lower(name)
	for _, item in ipairs(Enum.KeyCode:GetEnumItems()) do
		if string.lower(item.Name) == wanted then
			return item
		end
	end
	return nil
end

function Input.key(args)
	needClient()
	local input = virtualInput()
	local name = args.key
	if type(name) ~= "string" or name == "" then
		error("a key needs a name, such as W, Space or E", 0)
	end
	local item = keyCode(name)
	if item == nil then
		error("no such KeyCode: " .. name .. " (they are named as in Enum.KeyCode, e.g. W, Space, LeftShift, One)", 0)
	end
	local action = args.action
	if action == nil then
		action = "tap"
	end
	if action == "press" then
		input:SendKey(true, item)
		return { key = item.Name, action = action, held = true }
	end
	if action == "release" then
		input:SendKey(false, item)
		return { key = item.Name, action = action, held = false }
	end
	if action ~= "tap" then
		error("action must be tap, press or release", 0)
	end
	local hold = readHold(args.hold, KEY_HOLD)
	input:SendKey(true, item)
	task.wait(hold)
	input:SendKey(false, item)
	return { key = item.Name, action = "tap", hold = hold }
end

function Input.mouse(args)
	needClient()
	local input = virtualInput()
	local x = tonumber(args.x)
	local y = tonumber(args.y)
	if x == nil or y == nil then
		error("a mouse event needs x and y, in pixels from the top-left of the viewport", 0)
	end
	local buttonName = args.button
	if buttonName == nil then
		buttonName = "left"
	end
	local inputType = type(buttonName) == "string" and BUTTONS[string.lower(buttonName)] or nil
	if inputType == nil then
		error("mouse button must be left, right or middle", 0)
	end
	local button = Enum.UserInputType[inputType]
	local position = Vector2.new(x, y)
	local action = args.action
	if action == nil then
		action = "click"
	end
	if action == "move" then
		error(
			"VirtualInput carries the pointer position on the click itself, so there is no move on its own — click where you meant to",
			0
		)
	end
	if action == "down" or action == "up" then
		input:SendMouseButton(position, button, action == "down")
		return { x = x, y = y, action = action, button = button.Name }
	end
	if action ~= "click" then
		error("action must be click, down or up", 0)
	end
	local hold = readHold(args.hold, CLICK_HOLD)
	input:SendMouseButton(position, button, true)
	task.wait(hold)
	input:SendMouseButton(position, button, false)
	return { x = x, y = y, action = "click", button = button.Name, hold = hold }
end

function Input.text(args)
	needClient()
	local input = virtualInput()
	local text = args.text
	if type(text) ~= "string" or text == "" then
		error("text input needs something to type", 0)
	end
	input:SendTextInput(text)
	return { typed = string.len(text) }
end

return Input
