--!strict
-- What a Corvanta plugin's code finds in scope besides the language's own libraries: the table
-- `corvanta`. Type declarations only, for editors; plugins run as Lua 5.4, so the plugin's own
-- file must not use Luau-only syntax (type annotations, +=, continue, interpolated strings).
--
-- In scope: the base library without dofile, loadfile, load, print, collectgarbage and warn
-- (setmetatable refuses __gc), string (without string.dump), table, math, utf8, coroutine, and
-- os.time, os.date and os.clock. There is no io, no debug, no package and no require.
--
-- Limits: 32 MiB of memory per plugin; code that runs 5 seconds without returning or waiting on a
-- capability stops the plugin; at most 32 timers; at most 8 MiB of events waiting for the host.

export type Tone = "default" | "accent" | "good" | "warn" | "bad"

export type DrawOp = {
	op: "clear" | "rect" | "line" | "circle" | "text",
	x: number?, y: number?, w: number?, h: number?, radius: number?,
	x1: number?, y1: number?, x2: number?, y2: number?, r: number?,
	text: string?, size: number?, align: ("start" | "center" | "end")?,
	tone: Tone?, alpha: number?, width: number?, fill: boolean?,
}

export type SelectOption = string | { value: string, label: string? }

-- One node of a widget tree. A table with keys 1..n only is sent as an array, so `children = {}`
-- arrives as an empty array.
export type WidgetNode = {
	kind: "row" | "stack" | "label" | "button" | "iconButton" | "slider" | "toggle" | "select"
		| "progress" | "spacer" | "image" | "video" | "audio" | "canvas",
	id: string?,
	tone: Tone?,
	hidden: boolean?,
	disabled: boolean?,
	title: any?,
	summary: boolean?,
	fill: boolean?,
	align: ("start" | "center" | "end" | "between")?,
	children: { WidgetNode }?,
	text: string?,
	muted: boolean?,
	ellipsis: boolean?,
	icon: string?,
	min: number?, max: number?, step: number?,
	value: any?,
	options: { SelectOption }?,
	src: string?, mime: string?, asset: string?, poster: string?,
	controls: boolean?, loop: boolean?, autoplay: boolean?, muteAudio: boolean?,
	width: number?, height: number?,
	draw: { DrawOp }?,
}

-- Restates fields of the node named by `id`.
export type WidgetPatch = {
	id: string,
	text: string?, value: any?, tone: Tone?, disabled: boolean?, hidden: boolean?, title: any?,
	icon: string?, muted: boolean?, options: { SelectOption }?, src: string?, mime: string?,
	asset: string?, poster: string?, draw: { DrawOp }?,
}

-- What a widget control sends: the node's id, and nil for buttons, the new state of a toggle, the
-- number of a slider or the chosen value of a select.
export type WidgetAction = { id: string, value: any? }

export type FetchOptions = { method: string?, headers: { [string]: string }?, body: string? }
export type FetchReply = { status: number, ok: boolean, headers: { [string]: string }, body: string }

-- Every capability waits for the host's answer and gives the value, or nil and the failure text.
-- The host decides, from the manifest's permissions, whether the plugin may make the call.
-- Call them from the plugin's file or its handlers, not from inside a coroutine of its own.
declare corvanta: {
	-- The plugin's id, the slot its widget is drawn in, the ids of its tiles and its settings.
	id: string,
	slot: string,
	tiles: { string },
	settings: { [string]: any },
	-- Stands where a JSON array holds null, so that the positions after it stay put.
	null: any,

	-- Draws the whole widget, or the tile `tile`.
	render: (tree: WidgetNode, tile: string?) -> (),
	-- Changes fields of named nodes: one patch or an array of them.
	patch: (patches: WidgetPatch | { WidgetPatch }, tile: string?) -> (),
	-- The handler of widget actions; what it returns is the action's answer. A later call replaces it.
	onAction: (handler: ((action: WidgetAction) -> any)?) -> (),
	-- The handler of the agent tool `name` (as the manifest's mcp.tools names it); what it returns
	-- is the tool's result, an error it raises the tool's failure.
	onTool: (name: string, handler: ((arguments: any) -> any)?) -> (),
	-- Runs `handler` every `seconds` (the host keeps it between 0.25 s and one day). Only while the
	-- plugin's file runs, not from a handler.
	every: (seconds: number, handler: () -> ()) -> (),
	-- A line in the dashboard's log; its arguments are joined with spaces.
	log: (...any) -> (),
	-- A desktop notification.
	notify: (title: string, body: string?) -> (),
	-- Runs when the plugin is switched off or reloaded; release what the plugin holds here.
	onDispose: (handler: (() -> ())?) -> (),

	open: (url: string) -> (boolean?, string?),
	browse: (url: string, tile: string?, title: string?) -> ({ tile: string }?, string?),
	wait: (seconds: number) -> (boolean?, string?),
	randomBytes: (count: number?) -> (string?, string?),
	fetch: (url: string, options: FetchOptions?) -> (FetchReply?, string?),
	-- The payload as a table: from, to, contentType, filename, skipIfSha256.
	relay: (request: { [string]: any }) -> ({ [string]: any }?, string?),
	claude: {
		usage: (days: number?) -> (any, string?),
	},
	media: {
		state: () -> (any, string?),
		command: (name: string, value: any?) -> (any, string?),
	},
	storage: {
		get: (key: string) -> (any, string?),
		set: (key: string, value: any) -> (boolean?, string?),
		keys: () -> ({ string }?, string?),
	},
	secrets: {
		get: (key: string) -> (string?, string?),
		set: (key: string, value: string?) -> (boolean?, string?),
	},
	oauth: {
		authorize: (request: { clientId: string, scope: (string | { string })? }) -> ({ authorized: boolean, scope: string, available: boolean }?, string?),
		token: () -> (string?, string?),
		status: () -> ({ authorized: boolean, scope: string, available: boolean }?, string?),
		clear: () -> (boolean?, string?),
	},
	assets: {
		open: (name: string) -> (any, string?),
		list: () -> (any, string?),
		write: (bytes: string, mime: string) -> (any, string?),
		close: (handle: string) -> (any, string?),
	},
}
