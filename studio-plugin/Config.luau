-- Written by Corvanta when it installs the plugin: the link's key, ports and build stamp.
return {
	build = "@@BUILD@@",
	token = "@@TOKEN@@",
	ports = { @@PORTS@@ },
}
