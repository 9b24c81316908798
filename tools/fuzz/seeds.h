// The fuzzers' seeds, made from the stored runs when fuzzing starts (and by
// the regression test) rather than kept as copies of them.
//
// Transcript seeds: every stored run, every file of corpus/, and every input
// of regressions/ (an edit of a stored run, NAME.edit, or the bytes as kept).
// Class seeds: every listing of class-corpus/ (NAME.class) and every input
// of class-regressions/, as checkClassFuzzInput reads them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "seed_edit.h"

namespace proclog {

struct Seed {
    std::string name;
    std::string bytes;
};

// The folders seeds are made from: the store of real runs (a folder per run
// with submission.bin and PATCH_HERE/p1.diff) and the fuzzers' own folder.
struct SeedFolders {
    std::filesystem::path runs;
    std::filesystem::path fuzz;
};

// The transcript of the stored run NAME. Throws SeedError.
std::string openStoredRun(const std::filesystem::path& runs, const std::string& name);

// A class listing as one class input. The grammar, a line each:
//
//   # a comment (also an empty line)
//   folder NAME<TAB>FILE<TAB>FILE...   a folder of the class and its files
//   file NAME                          a file at the top of the class
//   student from RUN                   a student's transcript: the stored
//                                      run, changed by the edit lines
//                                      (at, -, +, space, cut) that follow
//   student seed NAME                  a student's transcript: corpus/NAME
//   student text TEXT                  a student's file: TEXT and a line feed
//
// TEXT and names write a byte as \xHH. Throws SeedError, naming the line.
std::string buildClassInput(std::string_view listing, const RunLookup& runs,
                            const RunLookup& corpusSeeds);

// Throw SeedError when a run, an edit or a listing does not make its input.
std::vector<Seed> transcriptSeeds(const SeedFolders& folders);
std::vector<Seed> classSeeds(const SeedFolders& folders);

} // namespace proclog
