// Turning a sealed submission back into its transcript.
#pragma once

#include <cstddef>
#include <string>

#include "seal/seal.h"

namespace proclog {

inline constexpr std::size_t kMaxSubmissionBytes = 16u << 20;
// Patches are hashed whole; a bound keeps a hostile folder from filling memory.
inline constexpr std::size_t kMaxPatchBytes = 64u << 20;

inline constexpr const char* kDoesNotOpen = "submission does not open with this patch and IV";

struct OpenedSubmission {
    bool opened = false;
    std::string transcript; // when opened
    std::string error;      // one line, when not
};

// Unseals the text with the key of the patch content. Every transcript a run
// writes begins with "kbuild: ", so a text that decrypts to valid padding but
// not to that (one wrong key in 256 does) is refused like a padding failure.
OpenedSubmission openSealedText(const std::string& sealedText, const std::string& patchContent,
                                const SubmissionIv& iv);

// Reads both files (bounded) and opens the submission.
OpenedSubmission openSubmissionFile(const std::string& submissionPath, const std::string& patchPath,
                                    const SubmissionIv& iv);

} // namespace proclog
