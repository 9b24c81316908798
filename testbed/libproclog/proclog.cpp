// Stand-in for the facility's user-space library: each call is the facility's
// system call, made through the C library's syscall() as the real one does.
#include <unistd.h>

#include "proclog_contract.h"

extern "C" {

int proc_log_message(int level, const char* text) {
    return static_cast<int>(syscall(PROCLOG_NR_LOG, text, level));
}

int set_proc_log_level(int level) {
    return static_cast<int>(syscall(PROCLOG_NR_SET_LEVEL, level));
}

int get_proc_log_level() { return static_cast<int>(syscall(PROCLOG_NR_GET_LEVEL)); }

} // extern "C"
