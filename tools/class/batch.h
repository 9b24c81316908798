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
#include "row/grade_row.h"
#include "seal/seal.h"
#include "submission/open_submission.h"
#include "transcript/integrity.h"

namespace proclog {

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
