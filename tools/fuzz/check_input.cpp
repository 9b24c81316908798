#include "check_input.h"

#include <cstdlib>
#include <sstream>

#include "grade/check.h"
#include "grade/open_submission.h"
#include "grade/report.h"
#include "grade/transcript.h"

namespace proclog {

void checkFuzzInput(std::string_view input) {
    // Small inputs also go through the opening of a hostile submission file:
    // any bytes must give a transcript or a one-line error, never a throw.
    if (input.size() <= 4096) {
        const OpenedSubmission opened =
            openSealedText(std::string(input), "--- a\n+++ b\n", kSubmissionIv);
        if (opened.opened != opened.error.empty()) {
            std::abort();
        }
    }
    const Transcript transcript = readTranscript(input);
    const CheckResult result = checkTranscript(transcript);
    std::ostringstream text;
    writeCheckText(transcript, result, text);
    const std::string json = dumpJson(checkJson(transcript, result));
    // Every outcome is either consistent with recomputed tallies or has a
    // reason; anything else is a bug in the checker.
    if (result.consistent() != result.problems.empty() ||
        (result.consistent() && !result.recomputed[kLibrary]) ||
        (transcript.structureError && result.consistent()) || json.empty() ||
        text.str().find("VERDICT: ") == std::string::npos) {
        std::abort();
    }
}

} // namespace proclog
