/*
 * Turns a failure into its text and, in the two stopping functions, ends the process with
 * std::exit, so the callers' locals are not destroyed.
 */
#include "common/run_end.h"

#include <cstdio>
#include <cstdlib>

#include "common/plan.h"

namespace proclog {

std::string kernelLogErrorLine(int failure) {
    return "An error occured (" + std::to_string(failure) + "). Please try again later\n";
}

void stopWithLine(std::string_view line, int status) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::exit(status);
}

void reportRunFailure(const std::string& what) {
    // The precision bounds the name, as a string_view need not be NUL-terminated.
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(kProcessName.size()), kProcessName.data(),
                 what.c_str());
}

void stopWithFailure(const std::string& what, int status) {
    reportRunFailure(what);
    std::exit(status);
}

} // namespace proclog
