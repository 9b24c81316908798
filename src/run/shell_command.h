#pragma once

#include <stdexcept>
#include <string>

namespace proclog {

// The one error a run raises and leaves to its end: a header command that
// could not be started.
struct CommandStartError : std::runtime_error {
    CommandStartError() : std::runtime_error("popen() failed!") {}
};

// Runs the command through the shell and returns what it wrote on standard
// output. Throws CommandStartError when it cannot start.
std::string runShellCommand(const std::string& command);

} // namespace proclog
