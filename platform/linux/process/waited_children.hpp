// The children that an owner waits for by pid (a terminal's program, a job's leader), so that
// reaping adopted orphans never takes an exit status that someone else is waiting to read.
#pragma once

#include <mutex>

namespace corvanta::platform {

// Held across fork by a spawn, so that a child that ends at once is already known when a reaper
// looks; the three functions below expect it to be held.
std::mutex& waited_children_mutex();

// A pid may be added twice (a terminal's program that also leads a job); each add takes a remove.
void waited_children_add(int pid);
void waited_children_remove(int pid);
bool waited_children_has(int pid);

}  // namespace corvanta::platform
