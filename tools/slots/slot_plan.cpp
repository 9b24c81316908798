/*
 * Works out how a student's tree differs from the base and what the build must therefore redo,
 * then checks that the kernel built has it. keepPristine saves Linux's own files, pristineOf finds
 * them again, and stagePristine and slotChanges both rely on it. The changes from slotChanges feed
 * staleObjects and changedTable, and the `checked` objects and the names from definedSyscalls go
 * to missingFromBuild after the build. keepPristine and stagePristine copy files; the other
 * functions just read and report.
 */
#include "slots/slot_plan.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <system_error>

#include <sys/stat.h>

#include "patch/patch_reader.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

// As the shell's tests: `-f` and `-d` follow a link, `-L` does not.
bool isFile(const fs::path& path) {
    // With an error code the query does not throw: a path that cannot be examined counts as no.
    // The three tests below do the same.
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}
bool isFolder(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}
bool isLink(const fs::path& path) {
    std::error_code ignored;
    return fs::is_symlink(path, ignored);
}
// Follows links, so a link whose target is gone is not there; slotChanges asks isLink as well for
// that reason.
bool isThere(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

bool sameBytes(const fs::path& a, const fs::path& b) {
    std::error_code first_error;
    std::error_code second_error;
    // Both sizes are fetched before the errors are tested. The errors matter even when the sizes
    // agree, as two failed calls return the same value.
    if (fs::file_size(a, first_error) != fs::file_size(b, second_error) || first_error ||
        second_error) {
        return false;
    }
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second) {
        return false;
    }
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

// The object is newer than the image: `-nt` compares modification times
// to the nanosecond.
bool newerThan(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) {
        return false;
    }
    // Nanoseconds decide within the same second alone: 10 s 5 ns is newer than 10 s 3 ns, but 9 s
    // 900 ns is not newer than 10 s 0 ns. Equal times are not newer.
    if (first.st_mtim.tv_sec != second.st_mtim.tv_sec) {
        return first.st_mtim.tv_sec > second.st_mtim.tv_sec;
    }
    return first.st_mtim.tv_nsec > second.st_mtim.tv_nsec;
}

} // namespace

std::vector<std::string> definedSyscalls(const ParsedPatch& patch) {
    // The first group is the optional COMPAT_, so the name is the second: `SYSCALL_DEFINE1(hello,
    // int, n)` gives "hello". Static, so the pattern is compiled once.
    static const std::regex define(R"(^\s*(COMPAT_)?SYSCALL_DEFINE[0-6]\(\s*([A-Za-z0-9_]+))");
    std::vector<std::string> names;
    for (const PatchFile& file : patch.files) {
        for (const AddedLine& line : file.added) {
            std::smatch match;
            if (std::regex_search(line.text, match, define)) {
                names.push_back(match[2]);
            }
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<SlotBase> readSlotBase(const fs::path& dir) {
    std::ifstream file(dir / "reference.paths");
    if (!file) {
        return std::nullopt;
    }
    // An empty list is still a base, one without reference paths; nothing is returned just when
    // the file cannot be opened.
    SlotBase base{dir, {}};
    for (std::string line; std::getline(file, line);) {
        if (!line.empty()) {
            base.referencePaths.insert(line);
        }
    }
    return base;
}

bool keepPristine(const SlotBase& base, std::string& error) {
    for (const std::string& path : base.referencePaths) {
        const fs::path from = base.dir / "src" / path;
        // A path the reference patch adds has no file in Linux and gets no copy. pristineOf later
        // reads that absence as "not in Linux".
        if (!isFile(from)) {
            continue;
        }
        std::error_code failed;
        const fs::path to = base.dir / "pristine" / path;
        fs::create_directories(to.parent_path(), failed);
        if (!failed) {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, failed);
        }
        if (failed) {
            error = "cannot keep Linux's " + path + ": " + failed.message();
            return false;
        }
    }
    return true;
}

std::optional<fs::path> pristineOf(const SlotBase& base, const std::string& path) {
    // Never falls back to src for a reference path: src holds the reference's version there, not
    // Linux's.
    if (base.referencePaths.contains(path)) {
        const fs::path pristine = base.dir / "pristine" / path;
        return isFile(pristine) ? std::optional(pristine) : std::nullopt;
    }
    const fs::path own = base.dir / "src" / path;
    return isFile(own) && !isLink(own) ? std::optional(own) : std::nullopt;
}

bool stagePristine(const SlotBase& base, const std::vector<std::string>& patchPaths,
                   const fs::path& tree, std::string& error) {
    for (const std::string& path : patchPaths) {
        const std::optional<fs::path> from = pristineOf(base, path);
        // A path Linux does not have is left out of the stage, for the patch to create.
        if (!from) {
            continue;
        }
        std::error_code failed;
        const fs::path to = tree / path;
        fs::create_directories(to.parent_path(), failed);
        if (!failed) {
            // A copy and not a link, so that patching the stage cannot change the base's file.
            fs::copy_file(*from, to, fs::copy_options::overwrite_existing, failed);
        }
        if (failed) {
            error = "cannot put Linux's " + path + " into the stage: " + failed.message();
            return false;
        }
    }
    return true;
}

std::optional<std::string>
stageFault(const SlotBase& base, const std::vector<std::string>& patchPaths, const fs::path& tree) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(tree, error), end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        const fs::file_status status = it->symlink_status(error);
        // The status is the entry's own, so a link is refused even when it points to a regular
        // file.
        if (error || (!fs::is_directory(status) && !fs::is_regular_file(status))) {
            return "the patch makes something other than regular files";
        }
    }
    if (error) {
        return "the patch's tree cannot be read";
    }
    const fs::path src = base.dir / "src";
    for (const std::string& path : patchPaths) {
        // Paths without a file in the tree, such as those the patch deletes, replace nothing and
        // need no check.
        if (!isFile(tree / path)) {
            continue;
        }
        if (isFolder(src / path) && !isLink(src / path)) {
            return "the patch makes a file where the tree has a folder: " + path;
        }
        // Climbs through the parents from the deepest: "a/b/c.c" tests "a/b", then "a". The test
        // for slash > 0 keeps slash - 1 from wrapping round. A parent that is a link is refused
        // even when it leads to a folder, as the file would land elsewhere.
        for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
             slash = path.rfind('/', slash - 1)) {
            const fs::path parent = src / path.substr(0, slash);
            if (isLink(parent) || isFile(parent)) {
                return "the patch puts a file inside a file of the tree: " + path;
            }
        }
    }
    return std::nullopt;
}

std::vector<SlotChange> slotChanges(const SlotBase& base,
                                    const std::vector<std::string>& patchPaths,
                                    const fs::path& tree) {
    const std::set<std::string> named(patchPaths.begin(), patchPaths.end());
    std::set<std::string> all = base.referencePaths;
    all.insert(named.begin(), named.end());
    const fs::path src = base.dir / "src";
    std::vector<SlotChange> changes;
    for (const std::string& path : all) {
        std::string want;
        if (isFile(tree / path)) {
            want = (tree / path).string();
        } else if (!named.contains(path)) {
            if (const std::optional<fs::path> pristine = pristineOf(base, path)) {
                want = pristine->string();
            }
        }
        const fs::path have = src / path;
        // Contents are compared, not times, so a student's file that matches the reference's is no
        // change and its object is kept.
        if (!want.empty() && isFile(have) && sameBytes(want, have)) {
            continue;
        }
        // Nothing wanted and nothing there. A link with no target still counts as there, and so is
        // reported for removal.
        if (want.empty() && !isThere(have) && !isLink(have)) {
            continue;
        }
        changes.push_back({path, want});
    }
    return changes;
}

std::optional<std::string> objectOf(const std::string& path) {
    for (const std::string_view suffix : {".c", ".S"}) {
        if (path.ends_with(suffix)) {
            // "kernel/sys.c" becomes "kernel/sys.o". missingFromBuild relies on the two-character
            // ending.
            return path.substr(0, path.size() - suffix.size()) + ".o";
        }
    }
    return std::nullopt;
}

StaleObjects staleObjects(const std::vector<SlotChange>& changes, const fs::path& obj) {
    StaleObjects stale;
    for (const SlotChange& change : changes) {
        const std::optional<std::string> object = objectOf(change.path);
        if (!object || !isFile(obj / *object)) {
            continue;
        }
        stale.removed.push_back(*object);
        // The object of a deleted source is removed too, but the build is not expected to make it
        // again.
        if (!change.want.empty()) {
            stale.checked.push_back(*object);
        }
    }
    return stale;
}

std::optional<std::string> changedTable(const std::vector<SlotChange>& changes,
                                        const std::string& tablePath) {
    for (const SlotChange& change : changes) {
        if (change.path == tablePath) {
            // An empty `want` means the table is deleted; /dev/null keeps that apart from "not
            // changed" and reads as an empty file.
            return change.want.empty() ? std::string("/dev/null") : change.want;
        }
    }
    return std::nullopt;
}

bool sameGeneratedFiles(const fs::path& baseObj, const fs::path& obj, const std::string& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(baseObj / folder, error), end; it != end;
         it.increment(error)) {
        if (error) {
            return false;
        }
        // is_regular_file follows links, so links are ruled out first. Files are looked up from
        // the base's side: one missing from OBJ fails in sameBytes, one that OBJ has in addition
        // is not looked at.
        if (!it->is_symlink(error) && it->is_regular_file(error)) {
            const fs::path relative = it->path().lexically_relative(baseObj);
            if (!sameBytes(it->path(), obj / relative)) {
                return false;
            }
        }
    }
    // A folder that cannot be opened compares no files at all; the error keeps that from counting
    // as the same.
    return !error;
}

std::vector<std::string> missingFromBuild(const std::vector<std::string>& syscalls,
                                          const std::string& systemMap,
                                          const std::vector<std::string>& checked,
                                          const fs::path& obj, const std::string& image) {
    std::set<std::string> symbols;
    std::size_t start = 0;
    while (start < systemMap.size()) {
        const std::size_t end = std::min(systemMap.find('\n', start), systemMap.size());
        // The symbol is what follows the line's last space: in "1 T ab" the end is 6 and the space
        // 3, so two characters from 4 give "ab". The search runs backwards and may reach an
        // earlier line when this one has no space, hence the test against `start`.
        const std::size_t space = systemMap.rfind(' ', end);
        if (space != std::string::npos && space >= start) {
            symbols.insert(systemMap.substr(space + 1, end - space - 1));
        }
        start = end + 1;
    }
    std::vector<std::string> missing;
    for (const std::string& name : syscalls) {
        // On x86-64 the kernel names the entry of system call NAME __x64_sys_NAME. The whole
        // symbol must match, so "hello2" does not stand in for "hello".
        if (!symbols.contains("__x64_sys_" + name)) {
            missing.push_back("sys_" + name + " is not in System.map");
        }
    }
    for (const std::string& object : checked) {
        // An object newer than the image was compiled after the image was linked, so the image
        // cannot contain it.
        if (!isFile(obj / object) || newerThan(obj / object, obj / image)) {
            missing.push_back(object.substr(0, object.size() - 2) + " changed but " + object +
                              " was not compiled into this kernel");
        }
    }
    return missing;
}

} // namespace proclog
