// The Studio plugin's model, packed from studio-plugin/ at build time: the text before the key,
// ports and build stamp are filled in.
#pragma once

#include <string_view>

namespace corvanta::app {

std::string_view studio_plugin_template();

}  // namespace corvanta::app
