// Stand-in for the facility's user-space library: each call is the facility's
// system call, made through the C library's syscall() as the real one does.
// Built without sibling calls, so every call returns into this library: the
// kernel simulator tells library calls from raw ones by that return address.
#include <unistd.h>

#include "proclog_contract.h"

extern "C" {

int proc_log_message(int level, const char* text) {
    return static_cast<int>(syscall(PROCLOG_NR_LOG, text, static_cast<long>(level)));
}

int set_proc_log_level(int level) {
    return static_cast<int>(syscall(PROCLOG_NR_SET_LEVEL, static_cast<long>(level)));
}

int get_proc_log_level() {
    return static_cast<int>(syscall(PROCLOG_NR_GET_LEVEL));
}

} // extern "C"
