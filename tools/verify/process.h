// Running the verify scripts as child processes, without a shell.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace proclog {

// Runs argv[0] (a path) with standard input from /dev/null and standard
// output and error into `log`. The exit status, 128 + signal when killed,
// or -1 when it could not be started.
int runLogged(const std::vector<std::string>& argv, const std::filesystem::path& log);

// As runLogged, but its standard output goes to this process's standard
// error: for a long step whose progress lines a person waits on.
int runShowingOutput(const std::vector<std::string>& argv, const std::filesystem::path& log);

// Runs argv[0] (a path, or a name looked up on PATH) and captures its
// standard output; standard error goes to `log`. -1 when it cannot start.
int runCaptured(const std::vector<std::string>& argv, const std::filesystem::path& log,
                std::string& output);

} // namespace proclog
