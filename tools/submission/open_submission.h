// Turning a sealed submission back into its transcript.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/bounded_file.h"
#include "seal/seal.h"

namespace proclog {

inline constexpr std::size_t kMaxSubmissionBytes = 16u << 20;

inline constexpr const char* kDoesNotOpen =
    "submission does not open with this patch and IV: its padding is wrong for this key "
    "(sealed with another patch or IV)";

// Why a file did not open, told apart so that a grader knows what to ask for.
enum class OpenFailure {
    None,
    Unreadable,   // missing, not a regular file, too large (the reason says which)
    Empty,        // nothing but line breaks
    NotBase64,    // bytes outside the Base64 text the harness writes
    PartialBlock, // not a whole number of cipher blocks: cut short or damaged
    WrongKey,     // whole blocks, but the padding is wrong for this patch and IV
    OutOfMemory,
};

struct OpenedSubmission {
    bool opened = false;
    std::string transcript; // when opened
    std::string error;      // one line, when not
    OpenFailure failure = OpenFailure::None;
    // The Base64 text is laid out as the harness writes it (lines of 72, each
    // ending in a line feed). A file that opens but is laid out otherwise was
    // encoded again by some other tool. Empty when it is.
    std::string layoutDifference;
};

// How `sealedText` differs from the harness's own Base64 layout, or "".
std::string base64LayoutDifference(std::string_view sealedText);

// Unseals the text with the key of the patch content. Every transcript a run
// writes begins with "kbuild: ", so a text that decrypts to valid padding but
// not to that (one wrong key in 256 does) is refused like a padding failure.
OpenedSubmission openSealedText(const std::string& sealedText, const std::string& patchContent,
                                const SubmissionIv& iv);
// The same with the key already derived.
OpenedSubmission openSealedText(const std::string& sealedText, const SubmissionKey& key,
                                const SubmissionIv& iv);

// Reads both files (bounded) and opens the submission.
OpenedSubmission openSubmissionFile(const std::string& submissionPath, const std::string& patchPath,
                                    const SubmissionIv& iv);

} // namespace proclog
