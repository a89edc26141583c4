// The Linux job as the spawns see it: each program started in it comes with its holder.
#pragma once

#include <filesystem>

#include "platform/linux/base/unique_fd.hpp"
#include "platform/process/job.hpp"

namespace corvanta::platform {

struct HeldProgram {
    int holder_pid;
    UniqueFd holder;   // pidfd
    int program_pid;   // leads a session of its own
    UniqueFd program;  // pidfd; empty when the program had already gone
    UniqueFd link;     // the holder's link, shut down when the job is closed
};

class HeldJob : public Job {
public:
    virtual const std::filesystem::path& holder_path() const = 0;
    virtual void held_add(HeldProgram program) = 0;
};

}  // namespace corvanta::platform
