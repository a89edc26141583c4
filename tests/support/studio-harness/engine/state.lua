-- What one process (one DataModel) holds, shared by the engine's modules.
return {
	host = nil,         -- the host table
	args = {},          -- host.args
	peer = "edit",      -- "edit", "server" or "client"
	game = nil,         -- the DataModel's data
	services = {},      -- class name -> data
	run = { running = false, run_mode = false, paused = false },
	test = nil,         -- the playtest started from this edit DataModel
	log = {},           -- LogService history
	http_log = {},      -- every request the plugin made
	input_calls = {},   -- every virtual-input call
	plugin = { widgets = {}, buttons = {}, ctx = nil, object = nil, loaded = false },
}
