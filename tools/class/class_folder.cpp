#include "class/class_folder.h"

#include <algorithm>
#include <map>

#include "base/parallel.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

// Deep and wide enough for a student who zipped a whole working folder, small
// enough that a hostile tree cannot keep the grader busy.
// An upload unpacked inside a folder or two of its own still fits.
constexpr int kMaxDepth = 8;
constexpr std::size_t kMaxFilesPerFolder = 10000;

constexpr const char* kNoPatch = "no patch (PATCH_HERE/p1.diff or p1.diff)";
// Where it was looked for, so that an upload nested deeper is told apart.
const std::string kNoSubmissionHere =
    "no submission.bin (looked " + std::to_string(kMaxDepth) + " folders deep)";

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view dirName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

bool isSubmissionFile(std::string_view name) {
    // LMSs rename a second upload "submission-1.bin" or "submission (1).bin".
    return name.starts_with("submission") && name.ends_with(".bin");
}

// The files of one student folder: submission.bin, and the patch that goes
// with it (beside it in PATCH_HERE/ first, as the harness reads it).
void findFilesInFolder(const ListedEntry& entry, const ClassReadOptions& options,
                       ClassSubmission& submission) {
    std::vector<std::string> submissions;
    std::vector<std::string> patches;
    for (const std::string& file : entry.files) {
        const std::string_view base = baseName(file);
        if (base == "submission.bin") {
            submissions.push_back(file);
        } else if (base == "p1.diff") {
            patches.push_back(file);
        }
    }
    if (submissions.empty() && !(options.patchAlone && !patches.empty())) {
        submission.problem = kNoSubmissionHere;
        return;
    }
    if (submissions.size() > 1) {
        std::sort(submissions.begin(), submissions.end());
        submission.ambiguous = true;
        submission.problem =
            "more than one submission.bin (" + submissions[0] + ", " + submissions[1] + ")";
        return;
    }
    if (!submissions.empty()) {
        submission.submission = fs::path(entry.name) / submissions[0];
    }
    const std::string beside(submissions.empty() ? "" : dirName(submissions[0]));
    for (const std::string& candidate : {beside + "PATCH_HERE/p1.diff", beside + "p1.diff"}) {
        if (std::find(patches.begin(), patches.end(), candidate) != patches.end()) {
            submission.patch = fs::path(entry.name) / candidate;
            return;
        }
    }
    if (patches.size() == 1) {
        submission.patch = fs::path(entry.name) / patches[0];
        return;
    }
    submission.ambiguous = !patches.empty();
    submission.problem = patches.empty()       ? kNoPatch
                         : submissions.empty() ? "more than one p1.diff, none at the top"
                                               : "more than one p1.diff, none beside "
                                                 "submission.bin";
}

ClassSubmission folderSubmission(const ListedEntry& entry, const ClassReadOptions& options) {
    ClassSubmission submission;
    submission.name = entry.name;
    submission.id = entry.name;
    const std::optional<LmsName> lms = parseLmsName(entry.name);
    if (lms && (lms->rest.empty() || lms->rest.starts_with("assignsubmission"))) {
        submission.layout = ClassLayout::LmsFolders;
        submission.id = lms->id;
    }
    findFilesInFolder(entry, options, submission);
    return submission;
}

// Flat files grouped by the student id their names carry.
void addFlatFiles(const std::vector<ListedEntry>& listing, const ClassReadOptions& options,
                  std::vector<ClassSubmission>& submissions) {
    struct Group {
        ClassSubmission submission;
        std::vector<std::string> submissionFiles;
        std::vector<std::string> patchFiles;
    };
    std::map<std::string, Group> groups;
    for (const ListedEntry& entry : listing) {
        if (entry.isFolder) {
            continue;
        }
        const std::optional<LmsName> lms = parseLmsName(entry.name);
        if (!lms) {
            continue;
        }
        Group& group = groups[lms->id];
        if (group.submission.name.empty()) {
            group.submission.name = lms->student + "_" + lms->id;
            group.submission.id = lms->id;
            group.submission.layout = ClassLayout::FlatFiles;
        }
        const std::string_view original = baseName(lms->rest);
        std::string_view role = original;
        // "..._assignsubmission_file_p1.diff": the original name is the last part.
        if (const std::size_t underscore = role.rfind('_'); underscore != std::string_view::npos) {
            role = role.substr(underscore + 1);
        }
        if (isSubmissionFile(role)) {
            group.submissionFiles.push_back(entry.name);
        } else if (role.ends_with(".diff")) {
            group.patchFiles.push_back(entry.name);
        }
    }
    for (auto& [id, group] : groups) {
        ClassSubmission& submission = group.submission;
        std::sort(group.submissionFiles.begin(), group.submissionFiles.end());
        std::sort(group.patchFiles.begin(), group.patchFiles.end());
        if (group.submissionFiles.empty() &&
            !(options.patchAlone && group.patchFiles.size() == 1)) {
            submission.problem = "no submission file (NAME_" + id + "_..._submission.bin)";
        } else if (group.submissionFiles.size() > 1) {
            submission.ambiguous = true;
            submission.problem = "more than one submission file (" + group.submissionFiles[0] +
                                 ", " + group.submissionFiles[1] + ")";
        } else if (group.patchFiles.empty()) {
            submission.problem = "no patch (NAME_" + id + "_..._p1.diff)";
        } else if (group.patchFiles.size() > 1) {
            submission.ambiguous = true;
            submission.problem =
                "more than one patch (" + group.patchFiles[0] + ", " + group.patchFiles[1] + ")";
        } else {
            if (!group.submissionFiles.empty()) {
                submission.submission = group.submissionFiles[0];
            }
            submission.patch = group.patchFiles[0];
        }
        submissions.push_back(std::move(submission));
    }
}

// The files under `folder`, relative to it, bounded in depth and count.
std::vector<std::string> filesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code code;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, code);
    for (; !code && walk != fs::recursive_directory_iterator(); walk.increment(code)) {
        std::error_code ignored;
        const fs::file_status status = walk->symlink_status(ignored);
        if (fs::is_directory(status) && walk.depth() + 1 >= kMaxDepth) {
            walk.disable_recursion_pending();
        }
        // Special files are listed too, so that the grader says what they are;
        // symbolic links are not followed out of the class.
        if (!fs::is_directory(status) && !fs::is_symlink(status)) {
            files.push_back(walk->path().lexically_relative(folder).generic_string());
            if (files.size() >= kMaxFilesPerFolder) {
                break;
            }
        }
    }
    return files;
}

} // namespace

std::optional<LmsName> parseLmsName(std::string_view name) {
    std::size_t start = name.find('_');
    if (start == 0 || start == std::string_view::npos) {
        return std::nullopt;
    }
    while (start != std::string_view::npos) {
        const std::size_t end = name.find('_', start + 1);
        const std::string_view part = name.substr(
            start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
        if (allDigits(part)) {
            LmsName parsed;
            parsed.student = std::string(name.substr(0, start));
            // Canvas marks a late upload between the name and the id.
            if (parsed.student.ends_with("_LATE") && parsed.student.size() > 5) {
                parsed.student.resize(parsed.student.size() - 5);
            }
            parsed.id = std::string(part);
            parsed.rest = end == std::string_view::npos ? "" : std::string(name.substr(end + 1));
            return parsed;
        }
        start = end;
    }
    return std::nullopt;
}

namespace {

// As Gradescope hands an autograder one submission: the student's files at
// the top of the folder, which is then the one student (named by the
// caller, who knows the folder).
ClassSubmission topSubmission(const std::vector<ListedEntry>& listing) {
    ListedEntry self{"", true, {}};
    for (const ListedEntry& entry : listing) {
        if (!entry.isFolder) {
            self.files.push_back(entry.name);
        } else if (entry.name == "PATCH_HERE") {
            for (const std::string& file : entry.files) {
                self.files.push_back("PATCH_HERE/" + file);
            }
        }
    }
    return folderSubmission(self, {});
}

} // namespace

std::vector<ClassSubmission> submissionsOf(const std::vector<ListedEntry>& listing,
                                           const ClassReadOptions& options) {
    std::vector<ClassSubmission> submissions;
    for (const ListedEntry& entry : listing) {
        if (entry.isFolder) {
            submissions.push_back(folderSubmission(entry, options));
        }
    }
    addFlatFiles(listing, options, submissions);
    const bool atTop = std::any_of(listing.begin(), listing.end(), [](const ListedEntry& entry) {
        return !entry.isFolder && entry.name == "submission.bin";
    });
    const bool others =
        std::any_of(submissions.begin(), submissions.end(), [](const ClassSubmission& submission) {
            return !submission.submission.empty();
        });
    if (atTop && !others) {
        return {topSubmission(listing)};
    }
    if (atTop) {
        // Never taken for the class, never dropped without a word.
        ClassSubmission stray;
        stray.name = stray.id = "submission.bin";
        stray.problem = "a submission.bin at the top of a class folder that holds other "
                        "students' submissions";
        submissions.push_back(std::move(stray));
    }
    std::sort(submissions.begin(), submissions.end(),
              [](const ClassSubmission& a, const ClassSubmission& b) { return a.name < b.name; });
    return submissions;
}

bool readClassFolder(const fs::path& dir, std::vector<ClassSubmission>& submissions,
                     std::string& error, unsigned workers) {
    return readClassFolder(dir, submissions, error, ClassReadOptions{.workers = workers});
}

bool readClassFolder(const fs::path& dir, std::vector<ClassSubmission>& submissions,
                     std::string& error, const ClassReadOptions& options) {
    std::error_code code;
    fs::directory_iterator entries(dir, code);
    if (code) {
        error = "cannot read the class folder " + dir.string() + ": " + code.message();
        return false;
    }
    std::vector<ListedEntry> listing;
    for (; entries != fs::directory_iterator(); entries.increment(code)) {
        if (code) {
            error = "cannot read the class folder " + dir.string() + ": " + code.message();
            return false;
        }
        std::error_code ignored;
        const fs::file_status status = entries->symlink_status(ignored);
        ListedEntry entry;
        entry.name = entries->path().filename().string();
        if (fs::is_directory(status)) {
            entry.isFolder = true;
        } else if (fs::is_symlink(status)) {
            continue;
        }
        listing.push_back(std::move(entry));
    }
    // A folder's walk is a few directory reads that wait on the file system:
    // a class's thousand of them go side by side.
    std::vector<ListedEntry*> folders;
    for (ListedEntry& entry : listing) {
        if (entry.isFolder) {
            folders.push_back(&entry);
        }
    }
    forEachParallel(folders.size(), options.workers,
                    [&](std::size_t i) { folders[i]->files = filesUnder(dir / folders[i]->name); });
    submissions = submissionsOf(listing, options);
    if (submissions.size() == 1 && submissions.front().name.empty()) {
        // The folder is one student's: named as the folder is.
        const fs::path whole = fs::absolute(dir, code).lexically_normal();
        const fs::path named = whole.has_filename() ? whole : whole.parent_path();
        submissions.front().name = submissions.front().id = named.filename().string();
    }
    for (ClassSubmission& submission : submissions) {
        for (fs::path* path : {&submission.submission, &submission.patch}) {
            if (!path->empty()) {
                *path = dir / *path;
            }
        }
    }
    if (submissions.empty()) {
        error = "the class folder " + dir.string() +
                " holds no submissions: no folder, and no file whose name carries a student id";
        return false;
    }
    return true;
}

} // namespace proclog
