// What one student's build in a slot must redo, decided against the base:
// the base is Linux with the reference patch, built once; a student's tree is
// Linux with their patch. The files their patch makes differ from the base's
// replace the base's, and the objects of the C and assembly files among them
// are removed, so that they are compiled again whatever the times say.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace proclog {

struct ParsedPatch;

// The system calls the patch's added lines define, sorted and once each: the
// names the kernel's symbols must then have (sys_NAME).
std::vector<std::string> definedSyscalls(const ParsedPatch& patch);

// The base as build-kernel reads it: BASE/src (Linux + the reference
// patch), BASE/pristine (the reference's files as Linux has them) and
// BASE/reference.paths (the paths the reference patch names).
struct SlotBase {
    std::filesystem::path dir;
    std::set<std::string> referencePaths;
};

// Reads BASE/reference.paths; nothing when it cannot be read.
std::optional<SlotBase> readSlotBase(const std::filesystem::path& dir);

// Keeps in BASE/pristine, before the reference patch is applied to
// BASE/src, Linux's own file of each reference path it has one of. False
// with `error` when one could not be copied.
bool keepPristine(const SlotBase& base, std::string& error);

// The file the path has in plain Linux, if it has one there: the pristine
// copy of a reference path, else the base tree's own regular file (never a
// link of it).
std::optional<std::filesystem::path> pristineOf(const SlotBase& base, const std::string& path);

// Puts into TREE the plain Linux files of the patch's paths, for the patch
// to apply to. False with `error` when one could not be copied.
bool stagePristine(const SlotBase& base, const std::vector<std::string>& patchPaths,
                   const std::filesystem::path& tree, std::string& error);

// Why the tree the patch made cannot replace the base's files (something
// other than a folder or regular file in it, a file where Linux has a
// folder, a file inside one of Linux's files), or nothing when it can.
std::optional<std::string> stageFault(const SlotBase& base,
                                      const std::vector<std::string>& patchPaths,
                                      const std::filesystem::path& tree);

// A path whose file in the student's tree is not the base's: `want` is the
// file it should be (in TREE, or plain Linux's for a reference path the
// student's patch leaves alone), empty when it should not exist.
struct SlotChange {
    std::string path;
    std::string want;
    bool operator==(const SlotChange&) const = default;
};

// Every path either patch names whose file differs from the base's, sorted.
std::vector<SlotChange> slotChanges(const SlotBase& base,
                                    const std::vector<std::string>& patchPaths,
                                    const std::filesystem::path& tree);

// Where the kernel's build keeps a C or assembly file's object, or nothing
// for another kind of file.
std::optional<std::string> objectOf(const std::string& path);

struct StaleObjects {
    std::vector<std::string> removed; // their objects under OBJ
    std::vector<std::string> checked; // of those, the ones this build must compile again
};

// The objects of the changed C and assembly files that OBJ holds (those the
// configuration builds): each removed, and the ones whose file stays checked
// after the build.
StaleObjects staleObjects(const std::vector<SlotChange>& changes, const std::filesystem::path& obj);

// The file the system call table must come from when it differs from the
// base's (`/dev/null` when the student deletes it), or nothing when it does
// not differ.
std::optional<std::string> changedTable(const std::vector<SlotChange>& changes,
                                        const std::string& tablePath);

// Whether every regular file under FOLDER of BASE_OBJ is byte for byte the
// same in OBJ: a table whose generated headers come out as the base's keeps
// the base's objects.
bool sameGeneratedFiles(const std::filesystem::path& baseObj, const std::filesystem::path& obj,
                        const std::string& folder);

// Why the kernel built does not carry the patch, a line each: a system
// call the patch defines that System.map lacks, or (checked) an object
// missing or newer than the image.
std::vector<std::string> missingFromBuild(const std::vector<std::string>& syscalls,
                                          const std::string& systemMap,
                                          const std::vector<std::string>& checked,
                                          const std::filesystem::path& obj,
                                          const std::string& image);

} // namespace proclog
