// What the harness calls in the facility's two libraries (libproclog.so and
// libconnector.so). They are closed, so the harness declares them itself.
#pragma once

#include <cstdint>

// The record a connector hands back for a harness-side level operation. The
// connector owns it; the harness only reads it.
struct SyscallRequest {
    std::int32_t callNumber;
    std::uint32_t argCount;
    std::uint32_t firstArg;
    std::uint32_t secondArg;
};

// Exported under its C++ mangled name.
int getPROC_LOG_CALL();

extern "C" {
int proc_log_message(int level, const char* text);
int set_proc_log_level(int level);
int get_proc_log_level();
SyscallRequest* retrieve_set_level_params(int level);
SyscallRequest* retrieve_get_level_params();
int interpret_set_level_result(int raw);
int interpret_get_level_result(int raw);
}
