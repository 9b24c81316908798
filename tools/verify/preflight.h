// What verify needs of the machine, looked at before any work, so that a
// machine that cannot re-run a class says so once instead of failing every
// student: the programs its scripts run, and a cache the build sandbox's
// users can reach.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace proclog {

// One line for each program a re-run needs that is not on `path` (a PATH
// value), naming its Debian package, and for a kernel source that is not
// installed. With `slurm` only the programs that submit and watch the job:
// the nodes build and boot.
std::vector<std::string> missingForVerify(const std::string& path, bool slurm,
                                          const std::filesystem::path& kernelSource,
                                          const std::string& sourcePackage = "linux-source-6.1");

// Why the build sandbox's users (no owner, no group of anything on the
// host) cannot reach `cache`: the first existing folder on its way,
// symbolic links resolved, that others may not traverse. Nothing when
// they can.
std::optional<std::string> unreachableCache(const std::filesystem::path& cache);

} // namespace proclog
