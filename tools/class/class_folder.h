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

// How the reader found one of a student's files.
enum class FoundAs {
    Nothing, // nothing of that name there
    File,    // a file it listed (a regular one, or a special one to be named so)
    Other,   // a symbolic link or a folder of that name, not followed
};

// One of a student's files, where it is or, when none was found, where it
// was looked for last.
struct StudentFile {
    std::filesystem::path path;
    FoundAs found = FoundAs::Nothing;
};

struct ClassSubmission {
    std::string id; // the student id the name carries, else the folder's name
    // The student as every output names them: the name the LMS gave
    // ("Ann Lee" of "Ann Lee_12345_assignsubmission_file"), else the
    // folder's; where two students of the class would share one, each is
    // named as handed in.
    std::string name;
    std::string handedIn; // the folder's name, or the files' common prefix, as handed in
    ClassLayout layout = ClassLayout::FolderPerStudent;
    std::filesystem::path submission; // empty when none was found
    std::filesystem::path patch;      // empty when none was found
    std::string problem;              // why it cannot be graded, when it cannot
    bool ambiguous = false;           // the problem is two candidates for one file
    // Where the student's files are: their folder, or the class folder for
    // flat files and a class of one.
    std::filesystem::path folder;
    // Every file a re-run takes, each in its role: the patch and submission
    // above, or where they were looked for when not found; each library
    // beside the submission, else at the top of the folder, else (flat
    // files) by the student id.
    StudentFile patchFile, submissionFile, libproclog, libconnector;
    // A student folder that is a symbolic link (ClassReadOptions::linkedFolders):
    // where it points. Nothing in it is read.
    std::string linkedTo;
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
    // The symbolic links and folders inside (relative, as files are): never
    // a student's file, but named where one is looked for.
    std::vector<std::string> links{}, folders{};
    // A symbolic link at the top of the class (neither folder nor file to
    // the reader); `isFolder` says whether it leads to a folder.
    bool isLink = false;
    std::string linkTarget{};
};

struct ClassReadOptions {
    unsigned workers = 1; // threads walking the folders
    // A student folder that is a symbolic link is a student too, who cannot
    // be read: for a re-run, which leaves nobody out without a word.
    bool linkedFolders = false;
    // A patch with no submission beside it is a student too, as an archive
    // of earlier years often keeps them: for comparing patches only, never
    // for grading or re-running, which need the submission.
    bool patchAlone = false;
};

// The submissions of a listing, sorted by name. Pure, so that any listing,
// however hostile, can be tried without a file system.
std::vector<ClassSubmission> submissionsOf(const std::vector<ListedEntry>& listing,
                                           const ClassReadOptions& options = {});

// Lists `dir` once (symbolic links are not followed, folders are read at
// most a few levels deep and a bounded number of entries wide) and returns
// its submissions, sorted by name. False with `error` when `dir` cannot be
// read or holds no submission at all.
bool readClassFolder(const std::filesystem::path& dir, std::vector<ClassSubmission>& submissions,
                     std::string& error, unsigned workers = 1);
bool readClassFolder(const std::filesystem::path& dir, std::vector<ClassSubmission>& submissions,
                     std::string& error, const ClassReadOptions& options);

} // namespace proclog
