// The plan commands. The listing and the preparation are built; saving and deleting answer "not
// available yet".
#pragma once

#include "app/application.hpp"
#include "core/base/json.hpp"

namespace corvanta::app {

void plan_commands_add(Router& router);

// {plans: the entries of the plans folder, folder: that folder as text}; never fails.
core::Json plan_list();

}  // namespace corvanta::app
