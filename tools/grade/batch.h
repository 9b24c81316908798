// Grading a folder that holds one folder per submission.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "grade/transcript.h"
#include "seal/seal.h"

namespace proclog {

struct GradeRow {
    std::string name;
    bool opened = false;
    bool consistent = false;
    // Recomputed when the transcript follows the structure, else the claim.
    PerSide<std::optional<Tally>> tallies;
    std::string error; // why it did not open, or the first inconsistency
};

// One submission folder: its patch (PATCH_HERE/p1.diff, else p1.diff) and its
// submission.bin.
GradeRow gradeFolder(const std::filesystem::path& folder, const SubmissionIv& iv);

// Every folder of `dir`, sorted by name, graded over `workers` threads.
// `progress(done, total)` is called from the calling thread now and then.
// False with `error` when `dir` cannot be listed.
bool gradeAll(const std::filesystem::path& dir, const SubmissionIv& iv, unsigned workers,
              const std::function<void(std::size_t, std::size_t)>& progress,
              std::vector<GradeRow>& rows, std::string& error);

void writeRowsCsv(const std::vector<GradeRow>& rows, std::ostream& out);
void writeRowsTable(const std::vector<GradeRow>& rows, std::ostream& out);
nlohmann::json rowsJson(const std::vector<GradeRow>& rows);

} // namespace proclog
