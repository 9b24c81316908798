// Grading a class: every submission of a class folder, over all cores, with
// the integrity signals that only the whole class can give.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "class/class_folder.h"
#include "class/parallel.h"
#include "seal/seal.h"
#include "submission/open_submission.h"
#include "transcript/graded_tests.h"
#include "transcript/integrity.h"
#include "transcript/likely_causes.h"
#include "transcript/marks.h"
#include "transcript/transcript.h"

namespace proclog {

struct GradeRow {
    std::string name; // the folder or files as handed in
    std::string id;   // the student id
    ClassLayout layout = ClassLayout::FolderPerStudent;
    bool opened = false;
    bool consistent = false;
    // Recomputed when the transcript follows the structure, else the claim.
    SideTallies tallies;
    std::string error; // why it did not open, or the first inconsistency
    OpenFailure failure = OpenFailure::None;
    std::vector<Flag> flags;
    std::vector<GradedTest> tests;
    std::vector<LikelyCause> causes;

    // For the comparisons across the class.
    std::string patchDigest;
    std::optional<SubmissionKey> patchKey;
    std::uint64_t transcriptHash = 0;
    std::vector<std::string> messages;       // the random messages, in order
    std::vector<std::uint64_t> recordHashes; // of each record found, pid and timestamp in it
    std::string ksum;
    std::string sealedText; // kept only when it did not open

    Verdict verdict() const { return verdictOf(opened, consistent, tallies); }
};

// Fills `row` from an opened transcript: check, marks, tests, header flags.
void gradeTranscript(const std::string& transcriptText, const HeaderExpectations& expectations,
                     GradeRow& row);

// Fills `row` from a submission already opened: why it did not open, or its
// graded transcript and the flag of a Base64 text that another tool laid out.
void gradeOpened(const OpenedSubmission& opened, const HeaderExpectations& expectations,
                 GradeRow& row);

GradeRow gradeSubmission(const ClassSubmission& submission, const SubmissionIv& iv,
                         const HeaderExpectations& expectations = {});

// Every submission of the class folder `dir`, sorted by name, graded over
// `workers` threads, with the class flags. `progress(done, total)` is called
// from the calling thread now and then. False with `error` when `dir`
// cannot be read or holds no submission.
bool gradeAll(const std::filesystem::path& dir, const SubmissionIv& iv,
              const HeaderExpectations& expectations, unsigned workers,
              const std::function<void(std::size_t, std::size_t)>& progress,
              std::vector<GradeRow>& rows, std::string& error);

// Frees the rows over `workers` threads. A class's rows hold about a million
// small allocations, which one thread takes longer to free than the CSV
// takes to write.
void releaseRows(std::vector<GradeRow>& rows, unsigned workers);

} // namespace proclog
