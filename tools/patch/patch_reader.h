// A student's patch read once, the way GNU patch reads it with -p1: its
// files, their hunks and the lines they add. Every consumer of a patch
// (verify, the autograder, the similarity check, the kernel build's
// scripts) reads it here, so that none of them sees another file than
// patch writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace proclog {

// The name a file head gives a file that is new (as the old one) or
// deleted (as the new one).
inline constexpr std::string_view kNoFile = "/dev/null";

struct AddedLine {
    int number = 0;   // in the new file, from the hunk head
    std::string text; // without the leading "+" or its line feed
};

struct PatchHunk {
    long oldStart = 0, oldCount = 1, newStart = 0, newCount = 1;
    std::string text; // the head and the lines taken, each with a line feed
};

struct PatchFile {
    // With -p1: one leading component stripped from "--- " and "+++ "
    // names, none from git's "rename from", "copy to" and the like; kNoFile
    // for a new or deleted file; empty when the patch never says.
    std::string oldPath, newPath;
    bool renamed = false, copied = false;
    std::vector<PatchHunk> hunks;
    std::vector<AddedLine> added;
    std::vector<std::string> removed; // for the digest of exact copies

    // The file the changes are about: the new one, or the old one of a
    // deleted file.
    const std::string& path() const;
};

struct ParsedPatch {
    std::vector<PatchFile> files;
    // Why nothing or not all of it can be compared: "empty patch", "not a
    // unified diff", "binary hunk in FILE". Text hunks beside a binary one
    // are still compared.
    std::vector<std::string> problems;
    // A line for each path that is not canonical (see pathFault), once
    // each, in the order the patch names them. A patch with any is refused
    // wherever its paths decide which files are read or written.
    std::vector<std::string> refusedPaths;
};

// Reads a unified diff (diff -u, diff -ruN, git diff). Hunk lengths from the
// heads decide where a hunk ends, so an added line that reads "+++ x" or
// "@@" stays an added line; a head that promises more lines than follow is
// taken as far as it goes.
ParsedPatch parsePatch(std::string_view patch);

// Why a path (after the strip) is not canonical, as "an empty component",
// or empty when it is: relative, inside the tree and written one way only.
// Refused rather than normalised, as GNU patch does not take
// "kernel//sys.c" for "kernel/sys.c" either.
std::string pathFault(std::string_view path);

// Every path the patch names, old and new, sorted and once each, kNoFile
// left out.
std::vector<std::string> namedPaths(const ParsedPatch& patch);

} // namespace proclog
