// Re-runs kept by content: a student's re-run is filed under the digest of
// their patch, their libraries, the harness and the kernel's recipe
// (scripts/verify/recipe), so that a second run of a
// class (after an interruption, or with a few new students) redoes nothing
// it has done. What is kept is sealed: a digest of every file, keyed with a
// secret kept outside the results folder, so that a stored re-run edited
// after the fact is re-run, not believed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace proclog {

class Store {
  public:
    // `sealKey` is the secret of the seals (scripts/verify/store-key);
    // `machineryDigest` stands for the harness and the kernel's recipe.
    Store(std::filesystem::path root, std::string machineryDigest, std::string sealKey);

    // `kernelSetting` says what the kernel is built with when it is not the
    // default: two settings never share a re-run.
    std::string keyOf(const std::string& patch, const std::string& libproclog,
                      const std::string& libconnector, const std::string& kernelSetting = "") const;
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path dir(const std::string& key) const { return root_ / key; }
    // The student's files, copied: the unit never reads the class folder.
    std::filesystem::path inputDir(const std::string& key) const { return dir(key) / "input"; }
    std::filesystem::path unitDir(const std::string& key) const { return dir(key) / "unit"; }

    // A re-run is complete when its input and unit folders are as they were
    // sealed; `tampered` (when given) says whether something was kept there
    // that does not match its seal. A run that failed for the machinery
    // (failedForTheMachinery) is never sealed, nor complete when found.
    bool complete(const std::string& key, bool* tampered = nullptr) const;
    bool markComplete(const std::string& key) const;
    // Another folder of the key (a second boot) sealed on its own.
    bool sealed(const std::string& key, const std::string& folder) const;
    bool seal(const std::string& key, const std::string& folder) const;
    // A fresh folder for the key with the inputs in it; any half-done
    // earlier attempt is removed first.
    bool stage(const std::string& key, const std::string& patch, const std::string& libproclog,
               const std::string& libconnector) const;

  private:
    std::string sealOf(const std::string& key, const std::vector<std::string>& folders) const;
    std::filesystem::path root_;
    std::string machineryDigest_;
    std::string sealKey_;
};

// One verify per results folder: an exclusive lock on a file in it, held
// while the object lives (and let go by the system when the process dies),
// holding who took it for the line that names them.
class FolderLock {
  public:
    // Nothing, with `error` naming the holder, when another process has it.
    static std::optional<FolderLock> take(const std::filesystem::path& file, std::string& error);
    FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    FolderLock& operator=(FolderLock&&) = delete;
    ~FolderLock();

  private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Whether the student's kernel is also built from clean and compared: a
// share of `percent` of all keys, chosen by the key so that it is stable.
bool auditChosen(const std::string& key, unsigned percent);

// Writes `content` to `path` through a temporary file and a rename.
bool writeWhole(const std::filesystem::path& path, const std::string& content);

} // namespace proclog
