// Re-runs kept by content: a student's re-run is filed under the digest of
// their patch, their libraries and the harness, so that a second run of a
// class (after an interruption, or with a few new students) redoes nothing
// it has done.
#pragma once

#include <filesystem>
#include <string>

namespace proclog {

class Store {
  public:
    Store(std::filesystem::path root, std::string harnessDigest);

    std::string keyOf(const std::string& patch, const std::string& libproclog,
                      const std::string& libconnector) const;
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path dir(const std::string& key) const { return root_ / key; }
    // The student's files, copied: the unit never reads the class folder.
    std::filesystem::path inputDir(const std::string& key) const { return dir(key) / "input"; }
    std::filesystem::path unitDir(const std::string& key) const { return dir(key) / "unit"; }

    bool complete(const std::string& key) const;
    void markComplete(const std::string& key) const;
    // A fresh folder for the key with the inputs in it; any half-done
    // earlier attempt is removed first.
    bool stage(const std::string& key, const std::string& patch, const std::string& libproclog,
               const std::string& libconnector) const;

  private:
    std::filesystem::path root_;
    std::string harnessDigest_;
};

// Whether the student's kernel is also built from clean and compared: a
// share of `percent` of all keys, chosen by the key so that it is stable.
bool auditChosen(const std::string& key, unsigned percent);

// A student's results folder name: the folder name with every byte but
// letters, digits, '.', '-' and '_' as '_' (and a leading '_' before a dot
// or for no name at all), at most 200 of them, with a digest suffix when that
// changed anything, so that two names never share a folder, none is hidden
// and every one is a valid file name.
std::string resultsFolderName(const std::string& name);

// Writes `content` to `path` through a temporary file and a rename.
bool writeWhole(const std::filesystem::path& path, const std::string& content);

} // namespace proclog
