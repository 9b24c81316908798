// Gradescope's results.json for one submission re-run on a real kernel: the
// re-run's marks as the score, its tests grouped as the course chooses, and
// the VM verdict as the output the student reads.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "seal/seal.h"

namespace proclog {

// How the re-run's graded tests become the platform's tests.
enum class TestGrouping {
    Rows,  // each level test, and one per row of each side's 8 x 8 matrix
    Cells, // every graded test as it stands
    Sides, // one per side
};

struct AutograderOptions {
    TestGrouping grouping = TestGrouping::Rows;
    std::string visibility = "visible";      // of the result and its tests
    std::string stdoutVisibility = "hidden"; // the run's own output is staff's
};

// The platform's words for who sees what.
const std::vector<std::string>& visibilityWords();

// From the run folder of `scripts/verify/unit` (its verdict decided again, so
// that the folder alone decides it).
nlohmann::json resultsOfRun(const std::string& runDir, const SubmissionIv& iv,
                            const AutograderOptions& options);

// A submission that could not be run: score 0, every reason for the student.
nlohmann::json resultsOfProblems(const std::vector<std::string>& problems,
                                 const AutograderOptions& options);

// A re-run the grader's machine failed (its sandbox, qemu, a tool, the
// disk): the platform needs a score, so 0, with a text that tells the
// student it is not their submission's fault and a flag (the test's name,
// and extra_data.machinery_failed) that staff can look for to re-run it.
nlohmann::json resultsOfMachinery(const std::string& what, const AutograderOptions& options);

} // namespace proclog
