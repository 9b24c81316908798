// Finding the students of a class folder and what each handed in.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace proclog {

// Whether `path` is `root` or below it, both already canonical.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& root);

// One student's files: the patch (p1.diff or PATCH_HERE/p1.diff), the two
// facility libraries and the claimed submission.bin.
struct StudentFiles {
    std::string name;  // the folder's name as it stands, any bytes
    std::string lmsId; // the student id an LMS folder's name carries, else empty
    std::filesystem::path patch, libproclog, libconnector, submission;
    // Why the student cannot be verified (a file missing, not a shared
    // object, leaving the class folder); empty when all is there.
    std::string problem;
};

// Every student of `classDir` in the layouts grading reads (a folder per
// student, LMS folders, flat files), sorted by name; a student folder that
// is a symbolic link is one too, which cannot be verified (links are not
// followed), so that nobody is left out without a word. False with `error` when
// the folder cannot be listed or holds no submission at all.
bool findStudents(const std::filesystem::path& classDir, std::vector<StudentFiles>& students,
                  std::string& error);

} // namespace proclog
