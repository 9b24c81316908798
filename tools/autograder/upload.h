// What a student uploaded to an autograding platform: the patch and the two
// facility libraries, wherever in the upload's folders they stand.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace proclog {

struct Upload {
    std::filesystem::path patch, libproclog, libconnector;
    // Each a line for the student: a file missing, two different files of
    // one name, a link, a library that is not one, a patch that is no diff or
    // names a path that is not canonical.
    std::vector<std::string> problems;
    // Files of the upload that play no part, relative to its folder.
    std::vector<std::string> ignored;
    bool usable() const { return problems.empty(); }
};

// Walks `root` (never through a link, at most a bounded number of entries
// and folders deep) and checks each file by its bytes, never by running it.
Upload findUpload(const std::filesystem::path& root);

// Copies the three files to `stage` as p1.diff, libs/libproclog.so and
// libs/libconnector.so. False with `error` when a copy fails.
bool stageUpload(const Upload& upload, const std::filesystem::path& stage, std::string& error);

} // namespace proclog
