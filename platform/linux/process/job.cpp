// Jobs on Linux: each program under a holder of ours that is a child subreaper; closing the job
// freezes and kills the holder, the program, the program's session and everything below them,
// then reaps what comes back to this process; and the reaping of the orphans this process adopts.
#include "platform/process/job.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/self.hpp"
#include "platform/linux/process/held_job.hpp"
#include "platform/linux/process/holder.hpp"
#include "platform/linux/process/process_tree.hpp"
#include "platform/linux/process/waited_children.hpp"

namespace corvanta::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto k_reap_budget = 1000ms;
constexpr auto k_poll_pause = 1ms;

UniqueFd handle_copy(const UniqueFd& handle) {
    return handle ? UniqueFd(::fcntl(handle.get(), F_DUPFD_CLOEXEC, 3)) : UniqueFd();
}

// The killed processes come back to this process as zombies once their killed parents (the
// holder last) have gone; a child someone waits for is left to its waiter.
void tree_reap(HeldProcesses& held) {
    const int self = ::getpid();
    std::vector<int> pending;
    {
        std::lock_guard guard(waited_children_mutex());
        for (const auto& [pid, handle] : held)
            if (handle && !waited_children_has(pid))
                pending.push_back(pid);
    }
    const auto deadline = Clock::now() + k_reap_budget;
    while (!pending.empty()) {
        std::erase_if(pending, [&](int pid) {
            siginfo_t info{};
            if (::waitid(P_PIDFD, static_cast<id_t>(held[pid].get()), &info, WEXITED | WNOHANG) == 0)
                return info.si_pid != 0;
            if (errno == EINTR)
                return false;
            // Not a child of ours yet while its parent of the job is still dying; a parent outside
            // the job (init, without the subreaper) reaps it itself.
            auto entry = process_read(pid);
            return !entry || (entry->ppid != self && !held.contains(entry->ppid));
        });
        if (pending.empty() || Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(k_poll_pause);
    }
}

class LinuxJob final : public HeldJob {
public:
    explicit LinuxJob(std::filesystem::path holder) : m_holder(std::move(holder)) {}

    ~LinuxJob() override { kill_all(); }

    const std::filesystem::path& holder_path() const override { return m_holder; }

    void held_add(HeldProgram program) override {
        std::lock_guard guard(m_lock);
        m_programs.push_back(std::move(program));
    }

    void terminate() override {
        // Set first: a program's waiter may wake as soon as the kill lands.
        m_terminated = true;
        kill_all();
    }

    bool terminated() const override { return m_terminated; }

private:
    void kill_all() {
        std::lock_guard guard(m_lock);
        for (const HeldProgram& program : m_programs) {
            HeldProcesses held;
            held.emplace(program.holder_pid, handle_copy(program.holder));
            if (program.program)
                held.emplace(program.program_pid, handle_copy(program.program));
            tree_kill(TreeRoots{{}, program.program_pid}, held);
            // Whatever the kill could not reach, the holder ends on its own once its link is gone.
            ::shutdown(program.link.get(), SHUT_RDWR);
            tree_reap(held);
        }
    }

    std::filesystem::path m_holder;
    std::mutex m_lock;
    std::vector<HeldProgram> m_programs;
    std::atomic<bool> m_terminated{false};
};

bool adopted_zombie(const ProcessEntry& entry, int self, int own_session) {
    return entry.ppid == self && entry.state == 'Z' && entry.session != own_session;
}

std::vector<int> adopted_zombies(int self, int own_session) {
    std::vector<int> found;
    for (const auto& [pid, entry] : process_table())
        if (adopted_zombie(entry, self, own_session))
            found.push_back(pid);
    return found;
}

}  // namespace

void job_subreaper_enable() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

void job_orphans_reap() {
    const int self = ::getpid();
    const int own_session = ::getsid(0);
    std::vector<int> candidates = adopted_zombies(self, own_session);
    if (candidates.empty())
        return;
    std::lock_guard guard(waited_children_mutex());
    for (int pid : candidates) {
        if (waited_children_has(pid))
            continue;
        UniqueFd handle(pidfd_open(pid));
        if (!handle)
            continue;
        auto entry = process_read(pid);
        if (!entry || !adopted_zombie(*entry, self, own_session))
            continue;
        siginfo_t info{};
        ::waitid(P_PIDFD, static_cast<id_t>(handle.get()), &info, WEXITED | WNOHANG);
    }
}

std::unique_ptr<Job> Job::create() {
    std::filesystem::path holder = executable_dir() / k_holder_name;
    if (::access(holder.c_str(), X_OK) != 0)
        return nullptr;
    return std::make_unique<LinuxJob>(std::move(holder));
}

}  // namespace corvanta::platform
