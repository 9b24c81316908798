// One run from the patch file to submission.bin.
#pragma once

#include <string>

namespace proclog {

// Exit statuses of a run.
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitNoPatch = 1;
inline constexpr int kExitCheckFailed = 3;
inline constexpr int kExitWriteFailed = 4;
inline constexpr int kExitCommandFailed = 5;
inline constexpr int kExitCryptoFailed = 6;
inline constexpr int kExitOutOfMemory = 7;

inline constexpr const char* kPatchPath = "PATCH_HERE/p1.diff";
inline constexpr const char* kSubmissionPath = "submission.bin";

// The whole patch file; prints the fixed line and exits 1 when it cannot be
// opened.
std::string readPatchFile();

// Replaces `path` whole with `content`, through a temporary file in the same
// folder and a rename. On failure returns false with the reason in `error`
// and leaves an existing file untouched.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error);

// The run; returns the process exit status.
int runSubmission();

} // namespace proclog
