/*
 * Puts a wait status into words with the macros of sys/wait.h.
 */
#include "transcript/wait_status.h"

#include <cstring>

#include <sys/wait.h>

namespace proclog {

std::string waitStatusWords(std::int32_t status) {
    const int value = static_cast<int>(status);
    // Zero is taken first, as WIFEXITED holds for it too and would give "exited with status 0".
    if (value == 0) {
        return "ended normally";
    }
    if (WIFSIGNALED(value)) {
        const int signal = WTERMSIG(value);
        // Null for a signal without an abbreviation; the number then stands alone.
        const char* abbreviation = sigabbrev_np(signal);
        return "killed by signal " + std::to_string(signal) +
               (abbreviation == nullptr ? "" : " (SIG" + std::string(abbreviation) + ")");
    }
    if (WIFEXITED(value)) {
        return "exited with status " + std::to_string(WEXITSTATUS(value));
    }
    return "ended with wait status " + std::to_string(value);
}

} // namespace proclog
