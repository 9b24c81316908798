// A child's wait status as the harness records it, in words.
#pragma once

#include <cstdint>
#include <string>

namespace proclog {

// "killed by signal 9 (SIGKILL)", "exited with status 3"; 0 is "ended normally".
std::string waitStatusWords(std::int32_t status);

} // namespace proclog
