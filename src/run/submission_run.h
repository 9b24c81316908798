// One run from the patch file to submission.bin.
#pragma once

#include <string>

#include "common/run_end.h"

namespace proclog {

inline constexpr const char* kPatchPath = "PATCH_HERE/p1.diff";
inline constexpr const char* kSubmissionPath = "submission.bin";

// The whole patch file; prints kNoPatchLine and exits with kExitNoPatch when
// it cannot be read.
std::string readPatchFile();

// Replaces `path` whole with `content`, through a temporary file in the same
// folder and a rename. On failure returns false with the reason in `error`
// and leaves an existing file untouched.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error);

// The run; returns the process exit status (common/run_end.h). The run ends
// at once, without returning, where the patch or the kernel log fails and
// where the level tests cannot switch identity.
int runSubmission();

} // namespace proclog
