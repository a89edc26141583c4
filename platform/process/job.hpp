// A job: a child and every process it starts, ended together when the job is closed.
#pragma once

#include <memory>

namespace corvanta::platform {

// Makes this process the reaper of orphaned descendants, so a job's processes stay findable after
// their parent ends. Called once at start-up of the dashboard.
void job_subreaper_enable();

// Reaps the ended orphans that were adopted by this process: zombie children outside this
// process's session that no terminal and no live job waits for. Children that other code starts in
// this process's own session are left to their waiters.
void job_orphans_reap();

class Job {
public:
    // The leader must lead a session of its own (setsid; forkpty does this); nothing otherwise.
    // The job's owner waits for the leader; while the job lives no reaping here takes it.
    static std::unique_ptr<Job> create(int leader_pid);
    virtual ~Job() = default;  // closing kills whatever is still in the job

    // Kills every process of the leader's session and every descendant of the leader, with
    // SIGKILL, and marks the job so that the leader's end can be told apart from its own exit.
    virtual void terminate() = 0;
    virtual bool terminated() const = 0;
};

}  // namespace corvanta::platform
