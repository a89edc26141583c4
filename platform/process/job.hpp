// A job: programs started in it and every process they start, ended together when the job is closed.
#pragma once

#include <memory>

namespace corvanta::platform {

// Makes this process the reaper of orphaned descendants, so that what a job's holder leaves when
// it is killed comes back here to be reaped. Called once at start-up of the dashboard.
void job_subreaper_enable();

// Reaps the ended orphans that were adopted by this process: zombie children outside this
// process's session that no terminal and no live job waits for. Children that other code starts in
// this process's own session are left to their waiters.
void job_orphans_reap();

// Each program started in a job runs under a holder process of ours that adopts every orphan below
// it, so a process that leaves with setsid, a double fork or nohup is still the job's. The holder
// ends its tree when this process dies.
class Job {
public:
    // Nothing when the holder program cannot be found.
    static std::unique_ptr<Job> create();
    virtual ~Job() = default;  // closing kills whatever is still in the job

    // Freezes every process of the job, then kills them all with SIGKILL, and marks the job so that
    // its programs' end can be told apart from their own exit.
    virtual void terminate() = 0;
    virtual bool terminated() const = 0;
};

}  // namespace corvanta::platform
