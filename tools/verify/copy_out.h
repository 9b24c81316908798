// Host root taking a file out of a folder a sandbox wrote: the sandbox's
// user may have left links, pipes, devices or huge files under the names a
// build makes, so nothing of the path is followed and only a regular file of
// that user's, within a bound, is copied.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace proclog {

struct CopyOutRequest {
    std::filesystem::path from; // the sandbox's folder (the folder itself is ours)
    std::string path;           // inside it, relative, components separated by '/'
    std::filesystem::path to;   // the file written, in a folder of ours
    std::size_t limit = 0;      // most bytes taken
    std::optional<uid_t> owner; // the sandbox's user: a file of anyone else's is refused
};

enum class CopyOutResult {
    Copied,
    Refused, // the file is not one the sandbox may hand out (its doing)
    Failed,  // our side could not read the folder or write the copy
};

// Copies whole or not at all: `to` appears only complete and an older file
// of that name stays when the copy does not happen. `error` says why not.
CopyOutResult copyOut(const CopyOutRequest& request, std::string& error);

} // namespace proclog
