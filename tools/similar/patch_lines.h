// The lines a patch adds, file by file: what a student wrote, without the
// kernel's context lines around it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace proclog::similar {

struct AddedLine {
    int number = 0;   // in the new file, from the hunk head
    std::string text; // without the leading "+" or its line feed
};

struct PatchFile {
    std::string path; // the new file's name, without "b/"
    std::vector<AddedLine> added;
    std::vector<std::string> removed; // for the digest of exact copies
};

struct ParsedPatch {
    std::vector<PatchFile> files;
    // Why nothing or not all of it can be compared: "empty patch", "not a
    // unified diff", "binary hunk in FILE". Text hunks beside a binary one
    // are still compared.
    std::vector<std::string> problems;
};

// Reads a unified diff (diff -u, diff -ruN, git diff). Hunk lengths from the
// heads decide where a hunk ends, so an added line that reads "+++ x" or
// "@@" stays an added line; a head that promises more lines than follow is
// taken as far as it goes.
ParsedPatch parsePatch(std::string_view patch);

} // namespace proclog::similar
