#pragma once

#include <string>

namespace proclog {

// Runs the command through the shell and returns what it wrote on standard
// output. Throws std::runtime_error("popen() failed!") when it cannot start.
std::string runShellCommand(const std::string& command);

} // namespace proclog
