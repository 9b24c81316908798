/*
 * Turns each submission into one GradeRow over several threads, then compares the finished rows.
 * gradeAll lists the folder and runs gradeSubmission per index; that reads and unseals the two
 * files and hands on to gradeOpened, which calls gradeTranscript if a transcript came out. What
 * goes wrong with one submission is told in its row, while gradeAll returns false only when the
 * folder cannot be listed.
 */
#include "class/batch.h"

#include <string_view>

#include "base/bounded_file.h"
#include "base/parallel.h"
#include "class/class_flags.h"
#include "transcript/check.h"

namespace proclog {

namespace fs = std::filesystem;

void gradeTranscript(const std::string& transcriptText, const HeaderExpectations& expectations,
                     GradeRow& row) {
    const Transcript transcript = readTranscript(transcriptText);
    const CheckResult result = checkTranscript(transcript);
    row.opened = true;
    row.consistent = result.consistent();
    for (const Side side : kSides) {
        // A side the check could not recompute falls back to the tally the transcript claims.
        row.tallies[side] =
            result.recomputed[side] ? result.recomputed[side] : transcript.claimed[side];
    }
    row.tests = gradedTests(transcript);
    row.causes = likelyCauses(transcript, result);
    row.transcriptHash = std::hash<std::string_view>{}(transcriptText);
    row.ksum = transcript.ksum;
    // Messages are kept in transcript order because the class flags compare them as sequences;
    // record hashes are sorted there before use.
    for (const Pass& pass : transcript.passes) {
        for (const Pair& pair : pass.pairs) {
            for (const PairSide& side : pair.sides) {
                if (!side.message.empty()) {
                    row.messages.push_back(side.message);
                }
                if (side.found && !side.record.empty()) {
                    row.recordHashes.push_back(std::hash<std::string_view>{}(side.record));
                }
            }
        }
    }
    if (!result.consistent()) {
        // Needs at least one problem in every inconsistent result. The row stays opened, with its
        // tallies, although it now has an error.
        const Problem& first = result.problems.front();
        row.error = "line " + std::to_string(first.line) + ": " + first.reason;
        row.flags.push_back(
            {"inconsistent", "the transcript's own lines contradict it: " + row.error, ""});
    }
    addHeaderFlags(transcript, expectations, row.flags);
}

void gradeOpened(const OpenedSubmission& opened, const HeaderExpectations& expectations,
                 GradeRow& row) {
    row.failure = opened.failure;
    if (!opened.opened) {
        row.error = opened.error;
        return;
    }
    gradeTranscript(opened.transcript, expectations, row);
    if (!opened.layoutDifference.empty()) {
        row.flags.push_back({"base64-layout",
                             "the Base64 text is not laid out as the harness writes it (" +
                                 opened.layoutDifference +
                                 "): it was encoded again by another tool",
                             "submission.bin is not laid out as the harness writes it: hand in "
                             "the file the harness wrote, unchanged"});
    }
}

GradeRow gradeSubmission(const ClassSubmission& submission, const SubmissionIv& iv,
                         const HeaderExpectations& expectations) {
    GradeRow row;
    row.name = submission.name;
    row.id = submission.id;
    row.layout = submission.layout;
    // Holds for each early return below; gradeOpened replaces it once unsealing was tried.
    row.failure = OpenFailure::Unreadable;
    try {
        if (!submission.problem.empty()) {
            row.error = submission.problem;
            return row;
        }
        std::string patch;
        std::string sealed;
        if (!readBoundedFile(submission.patch.string(), kMaxPatchBytes, patch, row.error) ||
            !readBoundedFile(submission.submission.string(), kMaxSubmissionBytes, sealed,
                             row.error)) {
            return row;
        }
        // Stored before unsealing, so that a row that fails to open still offers its patch's key
        // when another student's submission is tried against it.
        row.patchDigest = digestText(patch);
        row.patchKey = deriveSubmissionKey(patch, iv);
        const OpenedSubmission opened = openSealedText(sealed, *row.patchKey, iv);
        gradeOpened(opened, expectations, row);
        // The sealed text is kept only for rows that did not open, where addClassFlags tries the
        // other patches' keys on it.
        if (!opened.opened) {
            row.sealedText = std::move(sealed);
        }
    } catch (const std::exception& error) {
        // One submission never stops the batch, whatever it holds.
        row.opened = false;
        // Fields filled before the throw, such as the patch digest and key, stay in the row.
        row.error = error.what();
    }
    return row;
}

bool gradeAll(const fs::path& dir, const SubmissionIv& iv, const HeaderExpectations& expectations,
              unsigned workers, const std::function<void(std::size_t, std::size_t)>& progress,
              std::vector<GradeRow>& rows, std::string& error) {
    std::vector<ClassSubmission> submissions;
    if (!readClassFolder(dir, submissions, error, workers)) {
        return false;
    }
    // Sized before the threads start, so that each call assigns its own element and the vector
    // never reallocates under them.
    rows.assign(submissions.size(), GradeRow{});
    forEachParallel(
        submissions.size(), workers,
        [&](std::size_t i) { rows[i] = gradeSubmission(submissions[i], iv, expectations); },
        progress);
    addClassFlags(rows, iv);
    return true;
}

void releaseRows(std::vector<GradeRow>& rows, unsigned workers) {
    // Assigning an empty row frees the old strings and vectors on the worker, which leaves clear()
    // little to do.
    forEachParallel(rows.size(), workers, [&](std::size_t i) { rows[i] = GradeRow{}; });
    rows.clear();
}

} // namespace proclog
