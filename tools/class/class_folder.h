// Reading a class folder: which submission and which patch belong to which
// student, in the three layouts a class arrives in. Grading and re-running
// a class both start here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "row/class_layout.h"

namespace proclog {

struct ClassSubmission {
    std::string id;   // the student id the name carries, else the folder's name
    std::string name; // the folder's name, or the files' common prefix, as handed in
    ClassLayout layout = ClassLayout::FolderPerStudent;
    std::filesystem::path submission; // empty when none was found
    std::filesystem::path patch;      // empty when none was found
    std::string problem;              // why it cannot be graded, when it cannot
    bool ambiguous = false;           // the problem is two candidates for one file
};

// The student's name and id in an LMS name: the first "_"-separated part
// after a non-empty name that is all digits ("Ann Lee_12345_assignsubmission_
// file", "leeann_LATE_12345_67890_p1.diff"). `rest` is what follows the id.
struct LmsName {
    std::string student;
    std::string id;
    std::string rest;
};
std::optional<LmsName> parseLmsName(std::string_view name);

// One entry of the class folder as listed: its name and whether it is a
// folder; folders come with the relative paths of the regular files inside.
struct ListedEntry {
    std::string name;
    bool isFolder = false;
    std::vector<std::string> files; // relative to the folder, "/"-separated
};

struct ClassReadOptions {
    unsigned workers = 1; // threads walking the folders
    // A patch with no submission beside it is a student too, as an archive
    // of earlier years often keeps them: for comparing patches only, never
    // for grading or re-running, which need the submission.
    bool patchAlone = false;
};

// The submissions of a listing, sorted by name. Pure, so that any listing,
// however hostile, can be tried without a file system.
std::vector<ClassSubmission> submissionsOf(const std::vector<ListedEntry>& listing,
                                           const ClassReadOptions& options = {});

// Lists `dir` (symbolic links are left out, folders are
// read at most a few levels deep and a bounded number of entries wide) and
// returns its submissions, the folders walked over `workers` threads. False
// with `error` when `dir` cannot be read or holds no submission at all.
bool readClassFolder(const std::filesystem::path& dir, std::vector<ClassSubmission>& submissions,
                     std::string& error, unsigned workers = 1);
bool readClassFolder(const std::filesystem::path& dir, std::vector<ClassSubmission>& submissions,
                     std::string& error, const ClassReadOptions& options);

} // namespace proclog
