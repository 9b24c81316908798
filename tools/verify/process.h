// Running the verify scripts as child processes, without a shell.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace proclog {

// Variables set for a child on top of this process's environment
// ("NAME=value" each), so that what the scripts are told travels with the
// call, not through this process's own environment.
using ChildEnvironment = std::vector<std::string>;

// Runs argv[0] (a path) with standard input from /dev/null and standard
// output and error into `log`. The exit status, 128 + signal when killed,
// or -1 when it could not be started.
int runLogged(const std::vector<std::string>& argv, const std::filesystem::path& log,
              const ChildEnvironment& environment = {});

// As runLogged, but its standard output goes to this process's standard
// error: for a long step whose progress lines a person waits on.
int runShowingOutput(const std::vector<std::string>& argv, const std::filesystem::path& log,
                     const ChildEnvironment& environment = {});

// Runs argv[0] (a path, or a name looked up on PATH) and captures its
// standard output; standard error goes to `log`. -1 when it cannot start.
int runCaptured(const std::vector<std::string>& argv, const std::filesystem::path& log,
                std::string& output, const ChildEnvironment& environment = {});

} // namespace proclog
