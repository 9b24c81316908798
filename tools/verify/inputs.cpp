#include "verify/inputs.h"

#include <algorithm>

#include "base/bounded_file.h"
#include "base/shared_object.h"
#include "class/class_folder.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

// Joins reasons with "; " and puts no separator before the first, as in "no p1.diff; no
// libproclog.so".
void addProblem(std::string& problems, const std::string& problem) {
    problems += (problems.empty() ? "" : "; ") + problem;
}

// The student's file if it is a regular file that stays in the class folder
// once symbolic links are followed; else empty, with the reason added.
fs::path acceptedFile(const StudentFile& file, const fs::path& root, const std::string& label,
                      std::string& problems) {
    if (file.found == FoundAs::Nothing) {
        addProblem(problems, "no " + label);
        return {};
    }
    std::error_code error;
    fs::path real = fs::weakly_canonical(file.path, error);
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

// Compares whole path components, not characters: for root /class/a, the path /class/ab/p1.diff is
// outside because "ab" differs from "a". The root itself counts as inside. An unresolved ".."
// would count as an ordinary component, hence the need for canonical paths.
bool isInside(const fs::path& path, const fs::path& root) {
    const auto [rootEnd, ignored] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

namespace {

// One student as the class reader found them, each file checked to stay in
// the class folder and each library to be one.
StudentFiles studentOf(const ClassSubmission& submission, const fs::path& root) {
    StudentFiles student;
    student.name = submission.name;
    if (submission.layout != ClassLayout::FolderPerStudent) {
        student.lmsId = submission.id;
    }
    if (!submission.linkedTo.empty()) {
        student.problem = submission.problem;
        return student;
    }
    std::string problem;
    // Two candidates for one file is the reader's reason; for a missing file
    // ours names the file and a link out of the class.
    if (submission.ambiguous) {
        addProblem(problem, submission.problem);
    }
    student.patch = acceptedFile(submission.patchFile, root, "p1.diff", problem);
    student.submission = acceptedFile(submission.submissionFile, root, "submission.bin", problem);
    student.libproclog = acceptedFile(submission.libproclog, root, "libproclog.so", problem);
    student.libconnector = acceptedFile(submission.libconnector, root, "libconnector.so", problem);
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
    ClassReadOptions options;
    options.linkedFolders = true;
    std::vector<ClassSubmission> submissions;
    if (!readClassFolder(root, submissions, error, options)) {
        return false;
    }
    students.clear();
    for (const ClassSubmission& submission : submissions) {
        if (!submission.linkedTo.empty() || !submission.handedIn.starts_with(".")) {
            students.push_back(studentOf(submission, root));
        }
    }
    return true;
}

} // namespace proclog
