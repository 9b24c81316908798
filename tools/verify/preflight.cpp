/*
 * Collects what is lacking for a re-run as lines of text, and looks for a folder that bars the way
 * to the cache. missingForVerify runs one of two program tables against the given PATH value and
 * gathers every miss instead of stopping at the first. unreachableCache resolves the cache's path
 * and walks it from the root down, stopping at the first folder closed to others. Both only look
 * and change nothing on the machine.
 */
#include "verify/preflight.h"

#include <cstdio>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace proclog {

namespace fs = std::filesystem;

namespace {

struct Program {
    const char* name;
    const char* package;
};

// What scripts/verify runs on the host, around and inside the sandbox.
constexpr Program kBuildPrograms[] = {
    {"bwrap", "bubblewrap"},
    {"setpriv", "util-linux"},
    {"prlimit", "util-linux"},
    {"flock", "util-linux"},
    {"qemu-system-x86_64", "qemu-system-x86"},
    {"busybox", "busybox-static"},
    {"make", "make"},
    {"gcc", "gcc"},
    {"patch", "patch"},
    {"flex", "flex"},
    {"bison", "bison"},
    {"bc", "bc"},
    {"xz", "xz-utils"},
    {"lz4", "lz4"},
};
constexpr Program kSlurmPrograms[] = {
    {"sbatch", "slurm-client"},
    {"squeue", "slurm-client"},
    {"scancel", "slurm-client"},
};

// Takes the folders from the argument, not from this process's environment. An empty entry, which
// a shell reads as the current folder, is passed over.
bool onPath(const std::string& path, const std::string& name) {
    std::istringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((fs::path(folder) / name).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// The mask drops the file type bits that st_mode carries: 040750 becomes "0750". Four octal digits
// and the closing zero fit the buffer.
std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::vector<std::string> missingForVerify(const std::string& path, bool slurm,
                                          const fs::path& kernelSource,
                                          const std::string& sourcePackage) {
    std::vector<std::string> lines;
    const auto check = [&](const auto& programs) {
        for (const Program& program : programs) {
            if (!onPath(path, program.name)) {
                lines.push_back(std::string(program.name) + " is not installed (Debian package " +
                                program.package + ")");
            }
        }
    };
    if (slurm) {
        check(kSlurmPrograms);
        return lines;
    }
    check(kBuildPrograms);
    std::error_code failure;
    if (!fs::is_regular_file(kernelSource, failure)) {
        lines.push_back("the kernel source " + kernelSource.string() +
                        " is not installed (Debian package " + sourcePackage + ")");
    }
    return lines;
}

std::optional<std::string> unreachableCache(const fs::path& cache) {
    std::error_code failure;
    // Made absolute first, because a relative path of which nothing exists would stay relative and
    // leave no root to start the walk from.
    const fs::path real = fs::weakly_canonical(fs::absolute(cache), failure);
    if (failure) {
        return "the cache " + cache.string() + " cannot be resolved: " + failure.message();
    }
    // The root is checked by itself before the loop, as relative_path leaves it out.
    fs::path walked = real.root_path();
    const auto closed = [&](const fs::path& folder) -> std::optional<std::string> {
        struct stat status {};
        if (lstat(folder.c_str(), &status) != 0) {
            return std::nullopt; // made later, by root, as its umask says
        }
        // Only the execute bit for others counts, since that is what lets them pass through: 0711
        // is open, 0750 is closed although its group may enter. Read permission is not needed to
        // reach a known name below.
        if (S_ISDIR(status.st_mode) && (status.st_mode & S_IXOTH) == 0) {
            return "the cache " + cache.string() +
                   " is not reachable by the build sandbox's users (" + folder.string() +
                   " is mode " + modeText(status.st_mode) +
                   "); use a cache under /var/cache or make the path traversable";
        }
        return std::nullopt;
    };
    if (auto why = closed(walked)) {
        return why;
    }
    for (const fs::path& part : real.relative_path()) {
        walked /= part;
        if (auto why = closed(walked)) {
            return why;
        }
    }
    return std::nullopt;
}

} // namespace proclog
