// The fork floor measured from a process shaped like the harness: the same
// libraries loaded and bound, the simulator preloaded by the caller. Prints
// the seconds it took.
#include <cstdio>
#include <string>

#include "channels/facility.h"
#include "fork_floor.h"
#include "seal/seal.h"

int main() {
    // Touch what the harness touches before its first fork.
    const proclog::SubmissionKey key = proclog::deriveSubmissionKey("floor");
    const std::string sealed =
        proclog::sealReport(std::string(4096, 't'), key.data(), proclog::kSubmissionKeyLength,
                            proclog::kSubmissionIv.data());
    if (sealed.empty() || get_proc_log_level() == 0x7fffffff) {
        return 1;
    }
    std::printf("%.6f\n", proclog::bench::forkFloorSeconds());
    return 0;
}
