// A temporary folder per test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace proclog::testing {

class ScratchDir {
  public:
    ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Writes `content` to `name` (folders created as needed); returns its path.
    std::string write(const std::string& name, const std::string& content) const;

  private:
    std::filesystem::path path_;
};

std::string readFile(const std::string& path);

} // namespace proclog::testing
