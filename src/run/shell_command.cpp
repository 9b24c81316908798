/*
 * Runs a shell command through a pipe and collects its output.
 */
#include "run/shell_command.h"

#include <cstdio>

namespace proclog {

std::string runShellCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw CommandStartError();
    }
    char piece[128];
    // A line over 127 characters arrives in pieces, which the appends rejoin.
    while (std::fgets(piece, sizeof piece, pipe) != nullptr) {
        output += piece;
    }
    pclose(pipe);
    return output;
}

} // namespace proclog
