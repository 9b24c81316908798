// One proc-log operation through the library side or the harness side,
// traced in the transcript. Results come back raw.
#pragma once

#include <cstdint>
#include <string>

#include "common/types.h"

namespace proclog {

LogCallResult invokeProcLog(Channel channel, std::int32_t level, const std::string& text,
                            Report& report);
std::int32_t invokeSetLevel(Channel channel, std::int32_t level, Report& report);
std::int32_t invokeGetLevel(Channel channel, Report& report);

} // namespace proclog
