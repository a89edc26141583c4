// The plan commands: plan_list, plan_save, plan_delete and plan_prepare. The three that touch the
// plans folder run on the blocking pool.
#pragma once

#include "app/application.hpp"
#include "core/base/json.hpp"

namespace corvanta::app {

void plan_commands_add(Router& router);

// {plans: the entries of the plans folder, folder: that folder as text}; never fails.
core::Json plan_list();

}  // namespace corvanta::app
