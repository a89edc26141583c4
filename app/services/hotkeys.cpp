/*
 * Registering shortcuts changes nothing here, because the body is empty.
 */
#include "app/services/hotkeys.hpp"

namespace corvanta::app {

void hotkeys_register(Application&) {}

}  // namespace corvanta::app
