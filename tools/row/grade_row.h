// What grading found of one submission: a row of the class, which every
// output shows and the flags across a class compare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "row/class_layout.h"
#include "seal/seal.h"
#include "submission/open_submission.h"
#include "transcript/graded_tests.h"
#include "transcript/integrity.h"
#include "transcript/likely_causes.h"
#include "transcript/marks.h"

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

} // namespace proclog
