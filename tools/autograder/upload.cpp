/*
 * Finds the three files to grade in an uploaded folder tree, checks their contents and copies them
 * to where the run expects them. findUpload walks the tree once, gathers candidates by file name,
 * settles each name on one path and then inspects the chosen files. Problems are collected as
 * lines and not thrown, so a student can learn of several at once. A path left empty always has a
 * problem line beside it, so stageUpload should follow only when usable() is true.
 */
#include "autograder/upload.h"

#include <algorithm>
#include <map>

#include "base/bounded_file.h"
#include "base/shared_object.h"
#include "patch/patch_reader.h"
#include "submission/open_submission.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

// An upload is a few files; a tree much larger than this is not a student's
// work, and walking it must not cost the run its time limit.
constexpr std::size_t kMaxEntries = 10000;
// Entries directly in the root have depth 0. A folder met at depth 16 is still seen but not
// entered.
constexpr int kMaxDepth = 16;

// The order matters: findUpload pairs these names by index with the patch, libproclog and
// libconnector fields.
const std::vector<std::string>& roles() {
    static const std::vector<std::string> names = {"p1.diff", "libproclog.so", "libconnector.so"};
    return names;
}

std::string relativeText(const fs::path& path, const fs::path& root) {
    return path.lexically_relative(root).generic_string();
}

// Of several files of one name, the one a student most likely meant: the
// harness's own place for the patch, or one content they all share.
fs::path chooseAmong(const std::string& role, const std::vector<fs::path>& found,
                     const fs::path& root, std::vector<std::string>& problems) {
    // `found` must hold at least one path; findUpload reports an empty list before it calls here.
    if (found.size() == 1) {
        return found.front();
    }
    // The place decides only when exactly one patch stands directly in a PATCH_HERE folder. With
    // none or several there, all candidates go on to the comparison of contents.
    if (role == "p1.diff") {
        std::vector<fs::path> inPlace;
        std::copy_if(
            found.begin(), found.end(), std::back_inserter(inPlace),
            [](const fs::path& path) { return path.parent_path().filename() == "PATCH_HERE"; });
        if (inPlace.size() == 1) {
            return inPlace.front();
        }
    }
    // Each file is compared with the first, so at most two contents are in memory at a time, and
    // the loop ends at the first difference. A file that cannot be read or is over the bound
    // counts as different, since sameness could not be shown.
    std::string first;
    bool same = true;
    for (std::size_t i = 0; i < found.size() && same; ++i) {
        std::string content, ignored;
        if (!readBoundedFile(found[i].string(), kMaxLibraryBytes, content, ignored)) {
            same = false;
        } else if (i == 0) {
            first = std::move(content);
        } else {
            same = content == first;
        }
    }
    if (same) {
        return found.front();
    }
    std::string places;
    for (const fs::path& path : found) {
        places += (places.empty() ? "" : ", ") + relativeText(path, root);
    }
    problems.push_back("the upload holds " + std::to_string(found.size()) +
                       " different files named " + role + " (" + places +
                       "); keep only the one to grade");
    // The empty path tells findUpload to skip the content check; the problem is already recorded.
    return {};
}

void checkPatch(const fs::path& path, std::vector<std::string>& problems) {
    std::string content, why;
    if (!readBoundedFile(path.string(), kMaxPatchBytes, content, why)) {
        problems.push_back("p1.diff cannot be read: " + why);
        return;
    }
    if (content.empty()) {
        problems.push_back("p1.diff is empty");
        return;
    }
    const ParsedPatch patch = parsePatch(content);
    // One file with a hunk is enough to count as a diff. none_of is also true for an empty list,
    // so text in which no file was recognised lands here too.
    if (std::none_of(patch.files.begin(), patch.files.end(),
                     [](const PatchFile& file) { return !file.hunks.empty(); })) {
        problems.push_back("p1.diff is not a unified diff (no \"--- \", \"+++ \" and \"@@\" "
                           "lines): hand in the output of diff -u or git diff");
    } else if (!patch.refusedPaths.empty()) {
        // The list is not empty in this branch, so the subtraction cannot wrap. Three refused
        // paths show the first and "(and 2 more)".
        const std::size_t more = patch.refusedPaths.size() - 1;
        problems.push_back("p1.diff: " + patch.refusedPaths.front() +
                           (more ? " (and " + std::to_string(more) + " more)" : "") +
                           "; make it with diff -ruN or git diff from the top of the trees");
    }
}

// `why` holds either the read error or the reason from isSharedObject, which must read well after
// "is".
void checkLibrary(const std::string& role, const fs::path& path,
                  std::vector<std::string>& problems) {
    std::string content, why;
    if (!readBoundedFile(path.string(), kMaxLibraryBytes, content, why)) {
        problems.push_back(role + " cannot be read: " + why);
    } else if (!isSharedObject(content, why)) {
        problems.push_back(role + " is " + why +
                           "; hand in the library built with -shared for "
                           "x86-64");
    }
}

} // namespace

Upload findUpload(const fs::path& root) {
    Upload upload;
    std::map<std::string, std::vector<fs::path>> found;
    std::error_code failure;
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, failure);
    if (failure) {
        upload.problems.push_back("the upload's folder cannot be read: " + failure.message());
        return upload;
    }
    std::size_t entries = 0;
    for (; walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
        if (failure) {
            upload.problems.push_back("a folder of the upload cannot be read: " +
                                      failure.message());
            break;
        }
        // Folders, links and unrelated files count too: entry 10000 is still handled, entry 10001
        // ends the walk.
        if (++entries > kMaxEntries) {
            upload.problems.push_back("the upload holds more than " + std::to_string(kMaxEntries) +
                                      " files and folders");
            break;
        }
        const fs::directory_entry& entry = *walk;
        // Holds for the current entry only, so it must come before the next increment.
        if (walk.depth() >= kMaxDepth) {
            walk.disable_recursion_pending();
        }
        const std::string name = entry.path().filename().string();
        const bool wanted = std::find(roles().begin(), roles().end(), name) != roles().end();
        // Must come before is_regular_file, which follows a link and would accept one that points
        // to a regular file.
        if (entry.is_symlink(failure)) {
            if (wanted) {
                upload.problems.push_back(relativeText(entry.path(), root) +
                                          " is a link; hand in the file itself");
            }
            continue;
        }
        if (!entry.is_regular_file(failure)) {
            continue;
        }
        if (wanted) {
            found[name].push_back(entry.path());
        } else {
            upload.ignored.push_back(relativeText(entry.path(), root));
        }
    }
    // Directory order is unspecified; sorting gives the same list for the same upload.
    std::sort(upload.ignored.begin(), upload.ignored.end());
    fs::path* places[] = {&upload.patch, &upload.libproclog, &upload.libconnector};
    for (std::size_t i = 0; i < roles().size(); ++i) {
        // operator[] makes an empty list for a name never met, which the test below reports as
        // missing. Sorting fixes which of several equal copies front() picks in chooseAmong.
        std::vector<fs::path>& candidates = found[roles()[i]];
        std::sort(candidates.begin(), candidates.end());
        if (candidates.empty()) {
            upload.problems.push_back(roles()[i] + " is missing from the upload");
            continue;
        }
        *places[i] = chooseAmong(roles()[i], candidates, root, upload.problems);
    }
    if (!upload.patch.empty()) {
        checkPatch(upload.patch, upload.problems);
    }
    if (!upload.libproclog.empty()) {
        checkLibrary("libproclog.so", upload.libproclog, upload.problems);
    }
    if (!upload.libconnector.empty()) {
        checkLibrary("libconnector.so", upload.libconnector, upload.problems);
    }
    return upload;
}

bool stageUpload(const Upload& upload, const fs::path& stage, std::string& error) {
    std::error_code failure;
    fs::create_directories(stage / "libs", failure);
    // Does nothing once `failure` is set, and the && chain below stops at the first failed copy,
    // so the message tells of the first error. A file left in the stage by an earlier run is
    // replaced.
    const auto copy = [&](const fs::path& from, const fs::path& to) {
        return !failure && fs::copy_file(from, to, fs::copy_options::overwrite_existing, failure);
    };
    if (!failure && copy(upload.patch, stage / "p1.diff") &&
        copy(upload.libproclog, stage / "libs" / "libproclog.so") &&
        copy(upload.libconnector, stage / "libs" / "libconnector.so")) {
        return true;
    }
    error = "the upload could not be copied for the run: " + failure.message();
    return false;
}

} // namespace proclog
