-- Start-up: wires the modules together and registers every command the dashboard may send.
local Config = require(script.Config)
local Eval = require(script.Eval)
local Input = require(script.Input)
local Link = require(script.Link)
local Output = require(script.Output)
local Scripts = require(script.Scripts)
local Studio = require(script.Studio)
local Tree = require(script.Tree)
local Widget = require(script.Widget)

local widget = Widget.new(plugin)
local link = Link.new(Config, function(status)
	widget:update(status)
end)
local output = Output.new(link)

local commands = {
	status = function()
		return link:status()
	end,
	capabilities = Studio.capabilities,
	control = Studio.control,
	eval = function(args)
		return Eval.run(Config, args)
	end,
	bridge = function(args)
		return Eval.bridge(Config, args)
	end,
	key = Input.key,
	mouse = Input.mouse,
	text = Input.text,
	treeGet = Tree.get,
	treeChildren = Tree.children,
	treeFind = Tree.find,
	treeSet = Tree.set,
	treeCreate = Tree.create,
	treeDelete = Tree.delete,
	scriptRead = Scripts.read,
	scriptGrep = Scripts.grep,
	scriptList = Scripts.list,
	scriptWrite = Scripts.write,
}
for name, handler in pairs(commands) do
	link:on(name, handler)
end

widget:onReconnect(function()
	link:restart()
end)

-- The old connection lets go before a new copy of the plugin starts.
plugin.Unloading:Connect(function()
	output:stop()
	link:stop()
end)

link:start()
-- Collects the pane's history now and holds it until there is somewhere to send it.
output:start()
