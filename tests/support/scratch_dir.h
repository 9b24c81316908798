// Scratch working directories and bounded child processes for tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace proclog::testing {

// A fresh directory under the system's temporary folder, removed on destruction.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

  private:
    std::filesystem::path path_;
};

struct ProcessResult {
    int exitStatus = -1; // -1 when killed by a signal or timed out
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments in `workingDir`, with `extraEnv` added to
// the environment, standard input from /dev/null. Killed after `limit`.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::filesystem::path& workingDir,
                         const std::map<std::string, std::string>& extraEnv = {},
                         std::chrono::seconds limit = std::chrono::seconds(120));

std::string readFile(const std::filesystem::path& path);

} // namespace proclog::testing
