-- Instances: classes with typed properties and defaults, the IsA chain, parenting and its
-- signals, attributes, tags, Destroy and Clone. Members are looked up as Roblox does: properties,
-- methods and events first, then a child of that name; anything else raises.
local types = require("types")
local enums = require("enums")
local signal = require("signal")
local S = require("scheduler")

local I = {}

I.classes = {}
I.data = setmetatable({}, { __mode = "k" })   -- proxy -> instance data
I.hooks = { prop = {}, parent = {}, attr = {}, created = {} }
I.warn = function(text)
	io.stderr:write(text, "\n")
end

local mt = { __typeof = "Instance", __metatable = "The metatable is locked" }

-- Class definition. def: props {name -> {type, default, readonly, get, set, write_only, plugin_only}},
-- methods {name -> fn(d, ...)}, events {list of names}, creatable, abstract.
function I.define(name, super, def)
	def = def or {}
	local cls = {
		name = name,
		super = super and assert(I.classes[super], "unknown superclass " .. super) or nil,
		props = def.props or {},
		methods = def.methods or {},
		events = {},
		creatable = def.creatable ~= false and not def.abstract and not def.service,
		service = def.service,
		value_changed = def.value_changed,
		init = def.init,
	}
	for _, e in ipairs(def.events or {}) do
		cls.events[e] = true
	end
	I.classes[name] = cls
	return cls
end

-- The class and its superclasses, the root first, so that a subclass's definitions come last.
local function chain_of(cls)
	local chain = {}
	local c = cls
	while c do
		table.insert(chain, 1, c)
		c = c.super
	end
	return chain
end

local function merged(cls, field)
	local key = "all_" .. field
	if cls[key] then
		return cls[key]
	end
	local out = {}
	for _, k in ipairs(chain_of(cls)) do
		for n, v in pairs(k[field]) do
			out[n] = v
		end
	end
	cls[key] = out
	return out
end

function I.class_props(cls)
	return merged(cls, "props")
end

function I.class_is(cls, name)
	local c = cls
	while c do
		if c.name == name then
			return true
		end
		c = c.super
	end
	return false
end

function I.of(v)
	if type(v) == "table" then
		return I.data[v]
	end
end

function I.is(v)
	return type(v) == "table" and I.data[v] ~= nil
end

function I.full_name(d)
	if d.class.name == "DataModel" then
		return I.get(d, "Name")
	end
	local parts = {}
	local x = d
	while x and x.class.name ~= "DataModel" do
		table.insert(parts, 1, I.get(x, "Name"))
		x = x.parent
	end
	return table.concat(parts, ".")
end

local function member_error(d, key)
	error(string.format('%s is not a valid member of %s "%s"', tostring(key), d.class.name, I.full_name(d)), 0)
end
I.member_error = member_error

local string_arg = types.string_arg

local function instance_arg(v, fname)
	local od = I.of(v)
	if not od then
		error(string.format("invalid argument #1 to '%s' (Instance expected, got %s)", fname, types.typeof(v)), 0)
	end
	return od
end
I.instance_arg = instance_arg

-- Reading --------------------------------------------------------------------------------------
function I.get(d, name)
	local prop = merged(d.class, "props")[name]
	if prop and prop.get then
		return prop.get(d)
	end
	local v = d.props[name]
	if v == nil and prop then
		local default = prop.default
		if type(default) == "function" then
			return default(d)
		end
		return default
	end
	return v
end

local function same(a, b)
	if rawequal(a, b) then
		return true
	end
	if types.is_engine(a) and types.is_engine(b) and types.typeof(a) == types.typeof(b)
		and types.typeof(a) ~= "Instance" then
		return a == b
	end
	return false
end
I.same = same

-- Signals of an instance, made when first asked for.
function I.signal(d, name)
	local s = d.signals[name]
	if not s then
		local obj, state = signal.new(name)
		s = { obj = obj, state = state }
		d.signals[name] = s
	end
	return s.obj
end

function I.fire(d, name, ...)
	local s = d.signals[name]
	if s then
		signal.fire(s.state, ...)
	end
end

local function run_hooks(list, ...)
	for _, fn in ipairs(list) do
		fn(...)
	end
end

-- Stores a property value and tells everyone who listens; no type check here.
function I.store(d, name, value)
	local old = I.get(d, name)
	if same(old, value) then
		return
	end
	d.props[name] = value
	run_hooks(I.hooks.prop, d, name, old, value)
	if d.class.value_changed then
		if name == "Value" then
			I.fire(d, "Changed", value)
		end
	else
		I.fire(d, "Changed", name)
	end
	I.fire(d, "prop:" .. name)
end

-- Type checks and coercions of assignments -----------------------------------------------------
local value_kinds = {
	Vector3 = types.Vector3, Vector2 = types.Vector2, CFrame = types.CFrame,
	Color3 = types.Color3, UDim = types.UDim, UDim2 = types.UDim2,
}

local function trunc(n)
	if n >= 0 then
		return math.floor(n)
	end
	return math.ceil(n)
end

-- Answers the value to store, or nil and the expected type's name.
function I.coerce(ptype, v)
	if ptype == "string" or ptype == "Content" or ptype == "ProtectedString" then
		if type(v) == "string" then
			return v
		elseif type(v) == "number" then
			return types.number_text(v)
		end
		return nil, "string"
	elseif ptype == "bool" then
		if type(v) == "boolean" then
			return v
		end
		return nil, "bool"
	elseif ptype == "float" or ptype == "double" or ptype == "int" or ptype == "int64" then
		local n = v
		if type(v) == "string" then
			n = tonumber(v)
		end
		if type(n) ~= "number" then
			return nil, "number"
		end
		if ptype == "float" then
			return types.f32(n)
		elseif ptype == "double" then
			return n + 0.0
		end
		if n ~= n or n == math.huge or n == -math.huge then
			return 0
		end
		return trunc(n)
	elseif value_kinds[ptype] then
		if value_kinds[ptype].is(v) then
			return v
		end
		return nil, ptype
	elseif ptype:sub(1, 5) == "enum:" then
		local enum_name = ptype:sub(6)
		local item = enums.coerce(enum_name, v)
		if item then
			return item
		end
		return nil, "EnumItem"
	elseif ptype == "Instance" or ptype:sub(1, 9) == "Instance:" then
		if v == nil then
			return false
		end
		local od = I.of(v)
		if not od then
			return nil, "Object"
		end
		local want = ptype:sub(10)
		if want ~= "" and not I.class_is(od.class, want) then
			return nil, want
		end
		return v
	elseif ptype == "function" then
		if v == nil or type(v) == "function" then
			return v or false
		end
		return nil, "function"
	elseif ptype == "any" then
		return v
	end
	error("unknown property type " .. ptype)
end

function I.assign(d, name, v)
	local prop = merged(d.class, "props")[name]
	if not prop then
		member_error(d, name)
	end
	if prop.readonly then
		error(string.format("Unable to assign property %s. Property is read only", name), 0)
	end
	local value, expected = I.coerce(prop.type, v)
	if value == nil then
		if prop.type:sub(1, 5) == "enum:" and type(v) == "string" then
			error(string.format('Unable to assign property %s. Invalid value "%s" for enum %s', name, v,
				prop.type:sub(6)), 0)
		end
		error(string.format("Unable to assign property %s. %s expected, got %s", name, expected,
			types.typeof(v)), 0)
	end
	if value == false and (prop.type:sub(1, 8) == "Instance" or prop.type == "function") then
		value = nil
	end
	if prop.set then
		prop.set(d, value)
	else
		I.store(d, name, value)
	end
end

-- Parenting ------------------------------------------------------------------------------------
local function is_ancestor(a, d)
	local x = d.parent
	while x do
		if x == a then
			return true
		end
		x = x.parent
	end
	return false
end
I.is_ancestor = is_ancestor

local function each_descendant(d, fn)
	for _, c in ipairs(d.children) do
		fn(c)
		each_descendant(c, fn)
	end
end
I.each_descendant = each_descendant

-- Joins the instances build(node) makes from nodes under d without Parent's signals: a tree is
-- built whole before it is parented, and that one parenting tells the listeners about all of it.
function I.build_children(d, nodes, build)
	for _, node in ipairs(nodes or {}) do
		local c = build(node)
		if c then
			c.parent = d
			d.children[#d.children + 1] = c
		end
	end
	return d
end

function I.set_parent(d, nd, opts)
	if d.locked and not (opts and opts.unlock) then
		error(string.format("The Parent property of %s is locked, current parent: %s, new parent %s",
			I.get(d, "Name"), d.parent and I.get(d.parent, "Name") or "NULL",
			nd and I.get(nd, "Name") or "NULL"), 0)
	end
	if nd == d.parent then
		return
	end
	if nd and (nd == d or is_ancestor(d, nd)) then
		error(string.format("Attempt to set parent of %s to %s would result in circular reference",
			I.full_name(d), I.full_name(nd)), 0)
	end
	local old = d.parent
	if old then
		local x = old
		while x do
			I.fire(x, "DescendantRemoving", d.proxy)
			x = x.parent
		end
		for i, c in ipairs(old.children) do
			if c == d then
				table.remove(old.children, i)
				break
			end
		end
	end
	d.parent = nd
	if nd then
		nd.children[#nd.children + 1] = d
	end
	run_hooks(I.hooks.parent, d, old, nd)
	if old then
		I.fire(old, "ChildRemoved", d.proxy)
	end
	if nd then
		I.fire(nd, "ChildAdded", d.proxy)
		local x = nd
		while x do
			I.fire(x, "DescendantAdded", d.proxy)
			each_descendant(d, function(c)
				I.fire(x, "DescendantAdded", c.proxy)
			end)
			x = x.parent
		end
	end
	local parent_proxy = nd and nd.proxy
	I.fire(d, "AncestryChanged", d.proxy, parent_proxy)
	each_descendant(d, function(c)
		I.fire(c, "AncestryChanged", d.proxy, parent_proxy)
	end)
	I.fire(d, "Changed", "Parent")
	I.fire(d, "prop:Parent")
end

-- Making ------------------------------------------------------------------------------------
local method_cache = setmetatable({}, { __mode = "k" })

local function bound_method(cls, name, fn)
	local cache = method_cache[fn]
	if cache then
		return cache
	end
	local wrapper = function(self, ...)
		local d = I.data[self]
		if d == nil then
			error(string.format("Expected ':' not '.' calling member function %s", name), 0)
		end
		return fn(d, ...)
	end
	method_cache[fn] = wrapper
	return wrapper
end

mt.__index = function(self, key)
	local d = I.data[self]
	local cls = d.class
	local prop = merged(cls, "props")[key]
	if prop then
		if prop.write_only then
			error(string.format("%s is a callback member of %s; you can only set the callback value, get is not available",
				key, cls.name), 0)
		end
		if prop.plugin_only and S.current().kind == "game" then
			error(string.format("The current thread cannot access '%s' (lacking capability PluginSecurity)", key), 0)
		end
		return I.get(d, key)
	end
	local method = merged(cls, "methods")[key]
	if method then
		return bound_method(cls, key, method)
	end
	if merged(cls, "events")[key] then
		return I.signal(d, key)
	end
	if type(key) == "string" then
		for _, c in ipairs(d.children) do
			if I.get(c, "Name") == key then
				return c.proxy
			end
		end
	end
	member_error(d, key)
end

mt.__newindex = function(self, key, value)
	local d = I.data[self]
	if type(key) ~= "string" then
		member_error(d, key)
	end
	local prop = merged(d.class, "props")[key]
	if prop and prop.plugin_only and S.current().kind == "game" then
		error(string.format("The current thread cannot access '%s' (lacking capability PluginSecurity)", key), 0)
	end
	I.assign(d, key, value)
end

mt.__tostring = function(self)
	return I.get(I.data[self], "Name")
end

-- Makes an instance of any class (services included); answers its data.
function I.make(class_name)
	local cls = I.classes[class_name]
	if not cls then
		error(string.format('Unable to create an Instance of type "%s"', tostring(class_name)), 0)
	end
	local proxy = setmetatable({}, mt)
	local d = { class = cls, proxy = proxy, props = {}, children = {}, attrs = {}, attr_order = {},
		tags = {}, signals = {} }
	I.data[proxy] = d
	for _, k in ipairs(chain_of(cls)) do
		if k.init then
			k.init(d)
		end
	end
	run_hooks(I.hooks.created, d)
	return d
end

-- Instance.new: only classes a script may create.
function I.new(class_name, parent)
	string_arg(class_name, "new")
	local cls = I.classes[class_name]
	if not cls or not cls.creatable then
		error(string.format('Unable to create an Instance of type "%s"', class_name), 0)
	end
	local d = I.make(class_name)
	if parent ~= nil then
		I.assign(d, "Parent", parent)
	end
	return d.proxy
end

-- Tags ------------------------------------------------------------------------------------
I.tagged = {}   -- tag -> ordered list of data

function I.add_tag(d, tag)
	for _, t in ipairs(d.tags) do
		if t == tag then
			return
		end
	end
	d.tags[#d.tags + 1] = tag
	local list = I.tagged[tag] or {}
	I.tagged[tag] = list
	list[#list + 1] = d
end

function I.remove_tag(d, tag)
	for i, t in ipairs(d.tags) do
		if t == tag then
			table.remove(d.tags, i)
			local list = I.tagged[tag]
			for j, x in ipairs(list) do
				if x == d then
					table.remove(list, j)
					break
				end
			end
			return
		end
	end
end

function I.has_tag(d, tag)
	for _, t in ipairs(d.tags) do
		if t == tag then
			return true
		end
	end
	return false
end

-- Attributes ------------------------------------------------------------------------------------
local attribute_types = {
	boolean = true, number = true, string = true, Vector3 = true, Vector2 = true, CFrame = true,
	Color3 = true, UDim = true, UDim2 = true, EnumItem = true, BrickColor = true, NumberRange = true,
	Rect = true, Font = true,
}

function I.set_attribute(d, name, value)
	string_arg(name, "SetAttribute")
	if #name > 100 or not name:match("^[%w_]+$") or name:sub(1, 3) == "RBX" then
		error("Attribute name '" .. name .. "' is invalid", 0)
	end
	if value ~= nil and not attribute_types[types.typeof(value)] then
		error(types.typeof(value) .. " is not a supported attribute type", 0)
	end
	local old = d.attrs[name]
	if same(old, value) then
		return
	end
	if old == nil then
		d.attr_order[#d.attr_order + 1] = name
	end
	d.attrs[name] = value
	if value == nil then
		for i, n in ipairs(d.attr_order) do
			if n == name then
				table.remove(d.attr_order, i)
				break
			end
		end
	end
	run_hooks(I.hooks.attr, d, name, old, value)
	I.fire(d, "AttributeChanged", name)
	I.fire(d, "attr:" .. name)
end

-- Destroy and Clone ------------------------------------------------------------------------------
function I.destroy(d)
	if d.destroyed then
		return
	end
	if d.class.service or d.class.name == "DataModel" then
		error(string.format("The Parent property of %s is locked, current parent: %s, new parent NULL",
			I.get(d, "Name"), d.parent and I.get(d.parent, "Name") or "NULL"), 0)
	end
	I.fire(d, "Destroying")
	local kids = table.move(d.children, 1, #d.children, 1, {})
	for _, c in ipairs(kids) do
		I.destroy(c)
	end
	if d.parent then
		I.set_parent(d, nil, { unlock = true })
	end
	d.locked = true
	d.destroyed = true
	run_hooks(I.hooks.parent, d, nil, nil, "destroyed")
	for _, s in pairs(d.signals) do
		signal.disconnect_all(s.state)
	end
end

-- Copies an Archivable subtree; references inside it are pointed at the copies.
function I.clone(d)
	if I.get(d, "Archivable") == false then
		return nil
	end
	local map = {}
	local function copy(x)
		local c = I.make(x.class.name)
		map[x] = c
		for k, v in pairs(x.props) do
			c.props[k] = v
		end
		for _, n in ipairs(x.attr_order) do
			c.attr_order[#c.attr_order + 1] = n
			c.attrs[n] = x.attrs[n]
		end
		for _, t in ipairs(x.tags) do
			I.add_tag(c, t)
		end
		return I.build_children(c, x.children, function(child)
			if I.get(child, "Archivable") ~= false then
				return copy(child)
			end
		end)
	end
	local root = copy(d)
	for _, c in pairs(map) do
		for k, v in pairs(c.props) do
			local od = I.of(v)
			if od and map[od] then
				c.props[k] = map[od].proxy
			end
		end
	end
	return root
end

-- The methods every instance has ------------------------------------------------------------------
local function list(ds)
	local out = {}
	for i, x in ipairs(ds) do
		out[i] = x.proxy
	end
	return out
end
I.proxies = list

local function descendants(d)
	local out = {}
	each_descendant(d, function(c)
		out[#out + 1] = c
	end)
	return out
end
I.descendants = descendants

local function find_child(d, name, recursive, test)
	for _, c in ipairs(d.children) do
		if test(c) then
			return c
		end
	end
	if recursive then
		for _, c in ipairs(d.children) do
			local found = find_child(c, name, true, test)
			if found then
				return found
			end
		end
	end
end

local function proxy_of(x)
	return x and x.proxy
end

local function find_ancestor(d, test)
	local x = d.parent
	while x do
		if test(x) then
			return x.proxy
		end
		x = x.parent
	end
end

I.define("Instance", nil, {
	abstract = true,
	props = {
		Name = { type = "string", default = function(d) return d.class.name end },
		ClassName = { type = "string", readonly = true, get = function(d) return d.class.name end },
		Parent = {
			type = "Instance",
			get = function(d) return d.parent and d.parent.proxy end,
			set = function(d, v) I.set_parent(d, v and I.data[v]) end,
		},
		Archivable = { type = "bool", default = true },
	},
	events = { "Changed", "ChildAdded", "ChildRemoved", "DescendantAdded", "DescendantRemoving",
		"AncestryChanged", "AttributeChanged", "Destroying" },
	methods = {
		GetFullName = function(d)
			return I.full_name(d)
		end,
		GetChildren = function(d)
			return list(d.children)
		end,
		GetDescendants = function(d)
			return list(descendants(d))
		end,
		FindFirstChild = function(d, name, recursive)
			string_arg(name, "FindFirstChild")
			return proxy_of(find_child(d, name, recursive, function(c)
				return I.get(c, "Name") == name
			end))
		end,
		FindFirstChildOfClass = function(d, class_name)
			string_arg(class_name, "FindFirstChildOfClass")
			return proxy_of(find_child(d, nil, false, function(c)
				return c.class.name == class_name
			end))
		end,
		FindFirstChildWhichIsA = function(d, class_name, recursive)
			string_arg(class_name, "FindFirstChildWhichIsA")
			return proxy_of(find_child(d, nil, recursive, function(c)
				return I.class_is(c.class, class_name)
			end))
		end,
		FindFirstAncestor = function(d, name)
			return find_ancestor(d, function(x)
				return I.get(x, "Name") == name
			end)
		end,
		FindFirstAncestorOfClass = function(d, class_name)
			return find_ancestor(d, function(x)
				return x.class.name == class_name
			end)
		end,
		FindFirstAncestorWhichIsA = function(d, class_name)
			return find_ancestor(d, function(x)
				return I.class_is(x.class, class_name)
			end)
		end,
		WaitForChild = function(d, name, timeout)
			string_arg(name, "WaitForChild")
			for _, c in ipairs(d.children) do
				if I.get(c, "Name") == name then
					return c.proxy
				end
			end
			if timeout ~= nil and type(timeout) ~= "number" then
				error("invalid argument #2 to 'WaitForChild' (number expected, got " .. types.typeof(timeout) .. ")", 0)
			end
			local added = I.signal(d, "ChildAdded")
			return S.block(function(token)
				local conn = added:Connect(function(child)
					if I.get(I.data[child], "Name") == name then
						S.wake(token, child)
					end
				end)
				local timer
				if timeout then
					timer = S.timer(timeout * S.scale(), function()
						S.wake(token, nil)
					end)
				else
					local where = I.full_name(d)
					timer = S.timer(5 * S.scale(), function()
						timer = nil
						I.warn(string.format("Infinite yield possible on '%s:WaitForChild(\"%s\")'", where, name))
					end)
				end
				token.cleanup = function()
					conn:Disconnect()
					S.cancel_timer(timer)
				end
			end)
		end,
		IsA = function(d, class_name)
			return I.class_is(d.class, string_arg(class_name, "IsA"))
		end,
		IsDescendantOf = function(d, other)
			return is_ancestor(instance_arg(other, "IsDescendantOf"), d)
		end,
		IsAncestorOf = function(d, other)
			return is_ancestor(d, instance_arg(other, "IsAncestorOf"))
		end,
		Destroy = function(d)
			I.destroy(d)
		end,
		ClearAllChildren = function(d)
			local kids = table.move(d.children, 1, #d.children, 1, {})
			for _, c in ipairs(kids) do
				I.destroy(c)
			end
		end,
		Clone = function(d)
			return proxy_of(I.clone(d))
		end,
		GetAttribute = function(d, name)
			string_arg(name, "GetAttribute")
			return d.attrs[name]
		end,
		SetAttribute = function(d, name, value)
			I.set_attribute(d, name, value)
		end,
		GetAttributes = function(d)
			local out = {}
			for k, v in pairs(d.attrs) do
				out[k] = v
			end
			return out
		end,
		GetAttributeChangedSignal = function(d, name)
			string_arg(name, "GetAttributeChangedSignal")
			return I.signal(d, "attr:" .. name)
		end,
		GetPropertyChangedSignal = function(d, name)
			if type(name) ~= "string" or not merged(d.class, "props")[name] then
				error(tostring(name) .. " is not a valid property name.", 0)
			end
			return I.signal(d, "prop:" .. name)
		end,
		GetTags = function(d)
			return table.move(d.tags, 1, #d.tags, 1, {})
		end,
		HasTag = function(d, tag)
			return I.has_tag(d, tag)
		end,
		AddTag = function(d, tag)
			string_arg(tag, "AddTag")
			I.add_tag(d, tag)
		end,
		RemoveTag = function(d, tag)
			I.remove_tag(d, tag)
		end,
	},
})

return I
