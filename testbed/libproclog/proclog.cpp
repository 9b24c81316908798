// Stand-in for the facility's user-space library: each call is the facility's
// system call, made through the C library's syscall() as the real one does.
// Built without sibling calls, so every call returns into this library: the
// kernel simulator tells library calls from raw ones by that return address.
// The numbers are the testbed's (proclog_calls.h), read once at load.
#include <unistd.h>

#include "proclog_calls.h"

namespace {
const ProclogCalls calls = proclogCallsFromEnvironment(nullptr);
} // namespace

extern "C" {

int proc_log_message(int level, const char* text) {
    return static_cast<int>(syscall(calls.log, text, static_cast<long>(level)));
}

int set_proc_log_level(int level) {
    return static_cast<int>(syscall(calls.set, static_cast<long>(level)));
}

int get_proc_log_level() {
    return static_cast<int>(syscall(calls.get));
}

} // extern "C"
