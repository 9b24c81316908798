#include "channels/child_call.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "channels/child_wait.h"
#include "common/transcript_format.h"

namespace proclog {

namespace {

using Clock = std::chrono::steady_clock;

// What the wait status of a child killed by SIGKILL reads.
constexpr int kKilledStatus = SIGKILL;
// A killed child is normally gone at once; one stuck inside the kernel may
// never be, and is then left behind.
constexpr std::chrono::seconds kReapGrace{2};
// In the harness every signal is blocked, so SIGCHLD stays pending and ends
// each slice at once. Where it is not blocked it is discarded instead, and
// the slice bounds how late the end of a child is seen.
constexpr std::chrono::milliseconds kSlice{100};

bool reaped(pid_t pid, int& status) {
    int seen = 0;
    pid_t got = 0;
    while ((got = waitpid(pid, &seen, WNOHANG)) == -1 && errno == EINTR) {
    }
    if (got == pid) {
        status = seen;
        return true;
    }
    // -1: no such child (it was never ours); nothing to wait for.
    return got == -1;
}

bool reapedBefore(pid_t pid, Clock::time_point deadline, int& status) {
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    while (!reaped(pid, status)) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        const auto slice = std::min<Clock::duration>(deadline - now, kSlice);
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count();
        const timespec timeout{static_cast<time_t>(nanos / 1000000000),
                               static_cast<long>(nanos % 1000000000)};
        sigtimedwait(&childEnded, nullptr, &timeout);
    }
    return true;
}

} // namespace

int waitForChild(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    if (reapedBefore(pid, Clock::now() + limit, status)) {
        return status;
    }
    kill(pid, SIGKILL);
    if (reapedBefore(pid, Clock::now() + kReapGrace, status)) {
        return status;
    }
    return kKilledStatus;
}

ChildOutcome runInChild(const std::function<void(std::int32_t& cell)>& call, Report& report) {
    void* mapping = mmap(nullptr, sizeof(std::int32_t), PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        // No cell to bring a result back in, so no child and no call.
        report << format::numberLine(format::kChildFinishedHead, 0);
        return {-1, kNoResult};
    }
    auto* cell = static_cast<std::int32_t*>(mapping);
    *cell = kNoResult;

    const pid_t pid = fork();
    if (pid == 0) {
        call(*cell);
        // Not exit(): the child must not run the harness's exit handlers or
        // flush the stdio buffers it inherited.
        _exit(0);
    }
    const int status = pid > 0 ? waitForChild(pid, kChildWaitLimit) : 0;
    report << format::numberLine(format::kChildFinishedHead, status);
    const std::int32_t value = *cell;
    munmap(mapping, sizeof(std::int32_t));
    return {pid > 0 ? static_cast<std::int32_t>(pid) : -1, value};
}

} // namespace proclog
