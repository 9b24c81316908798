/*
 * Writes files and folders so that a new result appears under its final name only once it is
 * complete. Both functions let a callback write to a temporary name beside the target and then
 * rename it; standard output and folders that already exist are written directly.
 */
#include "base/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace proclog {

bool writeOutput(const std::string& path, const std::function<void(std::ostream&)>& write,
                 std::ostream& standardOutput, std::string& error) {
    if (path == "-") {
        write(standardOutput);
        standardOutput.flush();
        if (!standardOutput) {
            error = "cannot write to standard output";
            return false;
        }
        return true;
    }
    // Beside the target, so the rename stays on one file system and replaces an older file in one
    // step. The process id keeps two processes apart, but not two threads writing the same path.
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (file) {
            write(file);
            // Closing flushes the last buffer, so a full disk shows in the stream's state before
            // the rename.
            file.close();
        }
        if (!file) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool writeFolder(
    const std::string& dir,
    const std::function<bool(const std::string& folder, bool fresh, std::string& error)>& fill,
    std::string& error) {
    namespace fs = std::filesystem;
    std::error_code code;
    // "pages/" names the folder "pages": the new one is made beside it.
    fs::path target = fs::path(dir).lexically_normal();
    if (!target.has_filename() && target.has_parent_path()) {
        target = target.parent_path();
    }
    // symlink_status looks at a link itself, so even a link that leads nowhere counts as existing.
    const bool fresh = !fs::exists(fs::symlink_status(target, code));
    const std::string folder =
        fresh ? target.string() + ".tmp-" + std::to_string(getpid()) : target.string();
    fs::create_directories(folder, code);
    if (code) {
        error = "cannot make " + dir + ": " + code.message();
        return false;
    }
    bool whole = fill(folder, fresh, error);
    if (whole && fresh) {
        fs::rename(folder, target, code);
        if (code) {
            error = "cannot make " + dir + ": " + code.message();
            whole = false;
        }
    }
    // Only a folder made here is removed; in an existing one, whatever `fill` wrote stays.
    if (!whole && fresh) {
        fs::remove_all(folder, code);
    }
    return whole;
}

} // namespace proclog
