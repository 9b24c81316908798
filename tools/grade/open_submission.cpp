/*
 * Opens a sealed submission by deriving the key from the patch content and the IV, unsealing the
 * text and checking how it begins. The file version reads both inputs within their size limits and
 * hands them to the in-memory version. Failures come back as a one-line error in the result, with
 * the opened flag left false.
 */
#include "grade/open_submission.h"

#include <exception>

#include <cryptopp/cryptlib.h>

#include "common/transcript_format.h"
#include "grade/bounded_file.h"

namespace proclog {

namespace {
constexpr std::string_view kTranscriptStart = format::kKbuildHead;
} // namespace

OpenedSubmission openSealedText(const std::string& sealedText, const std::string& patchContent,
                                const SubmissionIv& iv) {
    OpenedSubmission result;
    try {
        const SubmissionKey key = deriveSubmissionKey(patchContent, iv);
        std::string text = unsealReport(sealedText, key.data(), kSubmissionKeyLength, iv.data());
        if (!text.starts_with(kTranscriptStart)) {
            result.error = kDoesNotOpen;
            return result;
        }
        result.transcript = std::move(text);
        result.opened = true;
    } catch (const CryptoPP::Exception&) {
        // A wrong patch and damaged text get the same message.
        result.error = kDoesNotOpen;
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, its base class, or a memory
        // shortage would be reported as a wrong patch.
        result.error = "out of memory while opening the submission";
    } catch (const std::exception&) {
        result.error = kDoesNotOpen;
    }
    return result;
}

OpenedSubmission openSubmissionFile(const std::string& submissionPath, const std::string& patchPath,
                                    const SubmissionIv& iv) {
    OpenedSubmission result;
    std::string patch;
    if (!readBoundedFile(patchPath, kMaxPatchBytes, patch, result.error)) {
        return result;
    }
    std::string sealed;
    if (!readBoundedFile(submissionPath, kMaxSubmissionBytes, sealed, result.error)) {
        return result;
    }
    return openSealedText(sealed, patch, iv);
}

} // namespace proclog
