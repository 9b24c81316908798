#include "verify/inputs.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/bounded_file.h"
#include "base/shared_object.h"
#include "class/class_folder.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

void addProblem(std::string& problems, const std::string& problem) {
    problems += (problems.empty() ? "" : "; ") + problem;
}

// The file at `path` if it is a regular file that stays in the class folder
// once symbolic links are followed; else empty, with the reason added.
fs::path acceptedFile(const fs::path& path, const fs::path& root, const std::string& label,
                      std::string& problems) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) {
        addProblem(problems, "no " + label);
        return {};
    }
    fs::path real = fs::weakly_canonical(path, error);
    if (error || !isInside(real, root)) {
        addProblem(problems, label + " leads outside the class folder");
        return {};
    }
    if (!fs::is_regular_file(real, error)) {
        addProblem(problems, label + " is not a regular file");
        return {};
    }
    return real;
}

} // namespace

bool isInside(const fs::path& path, const fs::path& root) {
    const auto [rootEnd, ignored] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

namespace {

// The files of a flat download by the student id their names carry.
using FlatFiles = std::map<std::string, std::vector<fs::path>>;

FlatFiles flatFilesOf(const fs::path& root) {
    FlatFiles files;
    std::error_code failure;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, failure)) {
        if (const std::optional<LmsName> lms = parseLmsName(entry.path().filename().string())) {
            files[lms->id].push_back(entry.path());
        }
    }
    return files;
}

// Of a student's flat files, the last whose name ends in `_` + role
// ("Ann Lee_12345_..._libproclog.so"), or empty.
fs::path flatFileOf(const std::vector<fs::path>& files, const std::string& role) {
    fs::path found;
    for (const fs::path& file : files) {
        const std::string rest = parseLmsName(file.filename().string())->rest;
        if (rest == role || rest.ends_with("_" + role)) {
            found = file;
        }
    }
    return found;
}

// One student of the class reader: the files it found, and the libraries
// beside their submission (or in their folder, or, in a flat download,
// beside their other files), each checked to stay in the class folder.
StudentFiles studentOf(const ClassSubmission& submission, const fs::path& root,
                       const FlatFiles& flatFiles) {
    StudentFiles student;
    student.name = submission.name;
    if (submission.layout != ClassLayout::FolderPerStudent) {
        student.lmsId = submission.id;
    }
    std::string problem;
    // Two candidates for one file is the reader's reason; for a missing file
    // ours names the file and a link out of the class.
    if (submission.ambiguous) {
        addProblem(problem, submission.problem);
    }
    const auto accept = [&](const fs::path& path, const char* label) {
        return acceptedFile(path, root, label, problem);
    };
    if (submission.layout == ClassLayout::FlatFiles) {
        student.folder = root;
        const auto flat = [&](const fs::path& found, const char* role) {
            return accept(found.empty() ? root / (submission.name + "_" + role) : found, role);
        };
        student.patch = flat(submission.patch, "p1.diff");
        student.submission = flat(submission.submission, "submission.bin");
        const auto found = flatFiles.find(submission.id);
        const std::vector<fs::path> none;
        const std::vector<fs::path>& files = found == flatFiles.end() ? none : found->second;
        student.libproclog = flat(flatFileOf(files, "libproclog.so"), "libproclog.so");
        student.libconnector = flat(flatFileOf(files, "libconnector.so"), "libconnector.so");
    } else {
        // A class folder with the files at its top is the one student's.
        const bool atTop = submission.submission.parent_path() == root;
        student.folder = atTop ? root : root / submission.name;
        const fs::path nested = student.folder / "PATCH_HERE" / "p1.diff";
        std::error_code failure;
        const fs::path patch = !submission.patch.empty() ? submission.patch
                               : fs::exists(fs::symlink_status(nested, failure))
                                   ? nested
                                   : student.folder / "p1.diff";
        student.patch = accept(patch, "p1.diff");
        const fs::path sealed = submission.submission.empty() ? student.folder / "submission.bin"
                                                              : submission.submission;
        student.submission = accept(sealed, "submission.bin");
        const fs::path beside = sealed.parent_path();
        const auto library = [&](const char* name) {
            const bool there = fs::exists(fs::symlink_status(beside / name, failure));
            return accept(there ? beside / name : student.folder / name, name);
        };
        student.libproclog = library("libproclog.so");
        student.libconnector = library("libconnector.so");
    }
    for (const fs::path* library : {&student.libproclog, &student.libconnector}) {
        std::string content;
        std::string why;
        if (!library->empty() &&
            (!readBoundedFile(library->string(), kMaxLibraryBytes, content, why) ||
             !isSharedObject(content, why))) {
            addProblem(problem, library->filename().string() + ": " + why);
        }
    }
    student.problem = problem;
    return student;
}

} // namespace

bool findStudents(const fs::path& classDir, std::vector<StudentFiles>& students,
                  std::string& error) {
    std::error_code failure;
    const fs::path root = fs::canonical(classDir, failure);
    if (failure || !fs::is_directory(root, failure)) {
        error = "cannot read the class folder " + classDir.string();
        return false;
    }
    // The layouts grading reads: a folder per student, an LMS download of
    // folders, or its flat files.
    std::vector<ClassSubmission> submissions;
    if (!readClassFolder(root, submissions, error)) {
        return false;
    }
    const bool flat = std::any_of(submissions.begin(), submissions.end(),
                                  [](const auto& s) { return s.layout == ClassLayout::FlatFiles; });
    const FlatFiles flatFiles = flat ? flatFilesOf(root) : FlatFiles{};
    students.clear();
    for (const ClassSubmission& submission : submissions) {
        if (!submission.name.starts_with(".")) {
            students.push_back(studentOf(submission, root, flatFiles));
        }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(root, failure)) {
        std::error_code ignored;
        if (fs::is_symlink(entry.symlink_status(ignored)) &&
            fs::is_directory(entry.status(ignored))) {
            StudentFiles linked;
            linked.name = entry.path().filename().string();
            linked.folder = entry.path();
            linked.problem = "the student folder is a symbolic link (to " +
                             fs::read_symlink(entry.path(), ignored).string() +
                             "), and links are not followed";
            students.push_back(std::move(linked));
        }
    }
    std::sort(students.begin(), students.end(),
              [](const StudentFiles& a, const StudentFiles& b) { return a.name < b.name; });
    return true;
}

} // namespace proclog
