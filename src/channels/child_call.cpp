#include "channels/child_call.h"

#include <cerrno>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/transcript_format.h"

namespace proclog {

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
    int status = 0;
    if (pid > 0) {
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }
    report << format::numberLine(format::kChildFinishedHead, status);
    const std::int32_t value = *cell;
    munmap(mapping, sizeof(std::int32_t));
    return {pid > 0 ? static_cast<std::int32_t>(pid) : -1, value};
}

} // namespace proclog
