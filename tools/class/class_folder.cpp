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

// An empty part is no id, so the doubled underscore in "ann__5" is passed over and 5 is still
// found.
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

bool listed(const std::vector<std::string>& paths, std::string_view path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// What the folder's listing holds at `path`: a link on its way counts, as
// following it would find something there.
FoundAs foundIn(const ListedEntry& entry, const std::string& path) {
    if (listed(entry.files, path)) {
        return FoundAs::File;
    }
    if (listed(entry.folders, path)) {
        return FoundAs::Other;
    }
    for (std::size_t slash = path.size(); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        if (listed(entry.links, std::string_view(path).substr(0, slash))) {
            return FoundAs::Other;
        }
    }
    return FoundAs::Nothing;
}

StudentFile fileIn(const ListedEntry& entry, const std::string& path) {
    return {fs::path(entry.name) / path, foundIn(entry, path)};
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

// The files a re-run takes from a student's folder, in their roles: the
// patch in PATCH_HERE/ before the top's, the libraries beside the
// submission before the top's.
void findRolesInFolder(const ListedEntry& entry, ClassSubmission& submission) {
    submission.folder = entry.name;
    if (!submission.patch.empty()) {
        submission.patchFile = {submission.patch, FoundAs::File};
    } else {
        submission.patchFile = fileIn(entry, "PATCH_HERE/p1.diff");
        if (submission.patchFile.found == FoundAs::Nothing) {
            submission.patchFile = fileIn(entry, "p1.diff");
        }
    }
    // Where the submission is, or was looked for, relative to the folder.
    const std::string sealed = submission.submission.empty()
                                   ? std::string("submission.bin")
                                   : submission.submission.generic_string().substr(
                                         entry.name.empty() ? 0 : entry.name.size() + 1);
    submission.submissionFile = fileIn(entry, sealed);
    const std::string beside(dirName(sealed));
    for (auto [library, name] : {std::pair{&submission.libproclog, "libproclog.so"},
                                 std::pair{&submission.libconnector, "libconnector.so"}}) {
        *library = fileIn(entry, beside + name);
        if (library->found == FoundAs::Nothing) {
            *library = fileIn(entry, name);
        }
    }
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
    findRolesInFolder(entry, submission);
    return submission;
}

// An entry at the top of the class by its name: a flat file or what stands
// in its place.
StudentFile topFile(const std::vector<ListedEntry>& listing, const std::string& name) {
    for (const ListedEntry& entry : listing) {
        if (entry.name == name) {
            return {name, entry.isFolder || entry.isLink ? FoundAs::Other : FoundAs::File};
        }
    }
    return {name, FoundAs::Nothing};
}

// The flat files a re-run takes, in their roles: the libraries are the last
// entries of the listing whose names carry the student id and end in
// "_" + the library's name ("Ann Lee_12345_..._libproclog.so").
void findFlatRoles(const std::vector<ListedEntry>& listing, ClassSubmission& submission) {
    submission.folder = "";
    const auto orTop = [&](const fs::path& found, const char* role) {
        return found.empty() ? topFile(listing, submission.name + "_" + role)
                             : StudentFile{found, FoundAs::File};
    };
    submission.patchFile = orTop(submission.patch, "p1.diff");
    submission.submissionFile = orTop(submission.submission, "submission.bin");
    for (auto [library, role] : {std::pair{&submission.libproclog, "libproclog.so"},
                                 std::pair{&submission.libconnector, "libconnector.so"}}) {
        fs::path found;
        for (const ListedEntry& entry : listing) {
            const std::optional<LmsName> lms = parseLmsName(entry.name);
            if (lms && lms->id == submission.id &&
                (lms->rest == role || lms->rest.ends_with(std::string("_") + role))) {
                found = entry.name;
            }
        }
        *library = found.empty() ? topFile(listing, submission.name + "_" + role)
                                 : topFile(listing, found.string());
    }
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
        if (entry.isFolder || entry.isLink) {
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
        findFlatRoles(listing, submission);
        submissions.push_back(std::move(submission));
    }
}

// The files, links and folders under `folder`, relative to it, bounded in
// depth and count.
void listFolder(const fs::path& folder, ListedEntry& entry) {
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
        std::string relative = walk->path().lexically_relative(folder).generic_string();
        if (fs::is_directory(status)) {
            entry.folders.push_back(std::move(relative));
        } else if (fs::is_symlink(status)) {
            entry.links.push_back(std::move(relative));
        } else {
            entry.files.push_back(std::move(relative));
            if (entry.files.size() >= kMaxFilesPerFolder) {
                break;
            }
        }
    }
}

} // namespace

// Tries the parts between underscores from left to right. In "leeann_LATE_12345_67890_p1.diff" the
// part "LATE" fails, then "12345" matches with `start` at 11: the student is "leeann_LATE", cut to
// "leeann", and the rest is "67890_p1.diff". A later number never replaces the first.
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
            // An id at the very end, as in "Ann Lee_12345", leaves the rest empty, which
            // folderSubmission also accepts as an LMS folder.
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
        if (entry.isLink) {
            self.links.push_back(entry.name);
        } else if (!entry.isFolder) {
            self.files.push_back(entry.name);
        } else {
            self.folders.push_back(entry.name);
        }
        if (entry.name == "PATCH_HERE" && entry.isFolder && !entry.isLink) {
            for (auto [inside, all] :
                 {std::pair{&entry.files, &self.files}, std::pair{&entry.links, &self.links},
                  std::pair{&entry.folders, &self.folders}}) {
                for (const std::string& path : *inside) {
                    all->push_back("PATCH_HERE/" + path);
                }
            }
        }
    }
    return folderSubmission(self, {});
}

// Each LMS student by the name the LMS gave, unless another student of the
// class would have it too (two "Ann Lee"s, or two uploads of one): then
// both keep the name they were handed in with, which no other has.
void nameAsTheLmsDoes(std::vector<ClassSubmission>& submissions) {
    std::map<std::string, std::size_t> uses;
    std::vector<std::string> given(submissions.size());
    for (std::size_t i = 0; i < submissions.size(); ++i) {
        ClassSubmission& submission = submissions[i];
        submission.handedIn = submission.name;
        given[i] = submission.name;
        if (submission.layout != ClassLayout::FolderPerStudent) {
            if (const std::optional<LmsName> lms = parseLmsName(submission.name)) {
                given[i] = lms->student;
            }
        }
        ++uses[given[i]];
    }
    for (std::size_t i = 0; i < submissions.size(); ++i) {
        if (uses[given[i]] == 1) {
            submissions[i].name = given[i];
        }
    }
}

} // namespace

std::vector<ClassSubmission> submissionsOf(const std::vector<ListedEntry>& listing,
                                           const ClassReadOptions& options) {
    std::vector<ClassSubmission> submissions;
    for (const ListedEntry& entry : listing) {
        if (entry.isFolder && !entry.isLink) {
            submissions.push_back(folderSubmission(entry, options));
        }
    }
    addFlatFiles(listing, options, submissions);
    const bool atTop = std::any_of(listing.begin(), listing.end(), [](const ListedEntry& entry) {
        return !entry.isFolder && !entry.isLink && entry.name == "submission.bin";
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
    nameAsTheLmsDoes(submissions);
    std::sort(submissions.begin(), submissions.end(),
              [](const ClassSubmission& a, const ClassSubmission& b) { return a.name < b.name; });
    return submissions;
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
            entry.isLink = true;
            entry.isFolder = fs::is_directory(entries->status(ignored));
            entry.linkTarget = fs::read_symlink(entries->path(), ignored).string();
        }
        listing.push_back(std::move(entry));
    }
    // A folder's walk is a few directory reads that wait on the file system:
    // a class's thousand of them go side by side.
    std::vector<ListedEntry*> folders;
    for (ListedEntry& entry : listing) {
        if (entry.isFolder && !entry.isLink) {
            folders.push_back(&entry);
        }
    }
    forEachParallel(folders.size(), options.workers,
                    [&](std::size_t i) { listFolder(dir / folders[i]->name, *folders[i]); });
    submissions = submissionsOf(listing, options);
    if (submissions.size() == 1 && submissions.front().name.empty()) {
        // The folder is one student's: named as the folder is.
        const fs::path whole = fs::absolute(dir, code).lexically_normal();
        const fs::path named = whole.has_filename() ? whole : whole.parent_path();
        ClassSubmission& self = submissions.front();
        self.name = self.id = self.handedIn = named.filename().string();
    }
    for (ClassSubmission& submission : submissions) {
        for (fs::path* path : {&submission.submission, &submission.patch}) {
            if (!path->empty()) {
                *path = dir / *path;
            }
        }
        submission.folder = submission.folder.empty() ? dir : dir / submission.folder;
        for (StudentFile* file : {&submission.patchFile, &submission.submissionFile,
                                  &submission.libproclog, &submission.libconnector}) {
            file->path = dir / file->path;
        }
    }
    if (submissions.empty()) {
        error = "the class folder " + dir.string() +
                " holds no submissions: no folder, and no file whose name carries a student id";
        return false;
    }
    if (options.linkedFolders) {
        for (const ListedEntry& entry : listing) {
            if (entry.isLink && entry.isFolder) {
                ClassSubmission& linked = submissions.emplace_back();
                linked.name = linked.id = linked.handedIn = entry.name;
                linked.folder = dir / entry.name;
                linked.linkedTo = entry.linkTarget;
                linked.problem = "the student folder is a symbolic link (to " + entry.linkTarget +
                                 "), and links are not followed";
            }
        }
        std::stable_sort(
            submissions.begin(), submissions.end(),
            [](const ClassSubmission& a, const ClassSubmission& b) { return a.name < b.name; });
    }
    return true;
}

bool readClassFolder(const fs::path& dir, std::vector<ClassSubmission>& submissions,
                     std::string& error, unsigned workers) {
    return readClassFolder(dir, submissions, error, ClassReadOptions{.workers = workers});
}

} // namespace proclog
