/*
 * Turns stored runs, edits and class listings into named byte strings for the fuzzers.
 * transcriptSeeds opens the runs first and then adds the kept inputs of two folders; classSeeds
 * builds its inputs from listings, which can draw on the same runs and on the transcript corpus.
 * Both use addKeptInputs and hand it the suffix and the function that makes an input. Runs are
 * reached through RunLookup functions, so applyEdit and buildClassInput need not know the folders.
 */
#include "seeds.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "submission/open_submission.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A file that cannot be opened leaves `in` failed. An empty file sets the fail bit on `bytes`
    // instead, so it is read as an empty string and not as an error.
    if (!in) {
        throw SeedError("cannot read " + path.string());
    }
    return bytes.str();
}

// The regular files of a folder, by name, so that seeds come in one order.
std::vector<fs::path> filesOf(const fs::path& folder) {
    std::vector<fs::path> files;
    // Reports a missing folder as a SeedError, before directory_iterator would throw its own
    // filesystem_error.
    if (!fs::is_directory(folder)) {
        throw SeedError("no folder " + folder.string());
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A name from a listing or an edit names a file in one folder, never a path.
fs::path fileIn(const fs::path& folder, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        throw SeedError("'" + name + "' is not a name of a file in " + folder.string());
    }
    return folder / name;
}

// What follows a listing line's keyword, its escapes written out.
std::string textAfter(std::string_view line, std::string_view keyword) {
    // The line has to begin with the keyword already, as only its length is used here.
    return unescapeSeedText(line.substr(keyword.size()));
}

// The inputs kept in a folder: a file ending in `made` is made into its
// input by `make`, any other is the input. Two inputs of one name would
// leave the fuzzer only one of them.
template <typename Make>
void addKeptInputs(std::vector<Seed>& seeds, const fs::path& folder, const std::string& made,
                   Make make) {
    for (const fs::path& file : filesOf(folder)) {
        Seed seed{file.filename().string(), readBytes(file)};
        // Only the last suffix counts, so NAME.edit becomes NAME. A file called just ".edit" has
        // no extension by the rules of std::filesystem and is kept as its bytes.
        if (file.extension() == made) {
            seed.name = file.stem().string();
            try {
                seed.bytes = make(seed.bytes);
            } catch (const SeedError& error) {
                throw SeedError(file.string() + ": " + error.what());
            }
        }
        // `seeds` also holds what earlier folders and the stored runs gave, so the check spans
        // them all: t clashes with t.edit, and a file named run-x clashes with the stored run x.
        for (const Seed& kept : seeds) {
            if (kept.name == seed.name) {
                throw SeedError("two kept inputs are named " + seed.name + ", one in " +
                                folder.string());
            }
        }
        seeds.push_back(std::move(seed));
    }
}

RunLookup storedRuns(const fs::path& runs) {
    // The folder is captured by value, so the lookup can outlive the argument it was made from.
    return [runs](const std::string& name) { return openStoredRun(runs, name); };
}

// A seed of the corpus by the name the fuzzer knows it by: NAME as kept, or
// made from NAME.edit.
RunLookup corpusSeeds(const fs::path& corpus, const RunLookup& stored) {
    return [corpus, stored](const std::string& name) {
        // The edit wins when both files exist. Without one, the name goes through fileIn again
        // without its suffix, and that is where ".." is refused, since "...edit" passes as a plain
        // name.
        const fs::path edit = fileIn(corpus, name + ".edit");
        return fs::exists(edit) ? applyEdit(readBytes(edit), stored)
                                : readBytes(fileIn(corpus, name));
    };
}

} // namespace

std::string openStoredRun(const fs::path& runs, const std::string& name) {
    // Names written in edits and listings arrive here through storedRuns, so they are checked
    // before they become part of a path.
    const fs::path run = fileIn(runs, name);
    const OpenedSubmission opened =
        openSubmissionFile((run / "submission.bin").string(),
                           (run / "PATCH_HERE" / "p1.diff").string(), kSubmissionIv);
    if (!opened.opened) {
        throw SeedError("stored run " + name + ": " + opened.error);
    }
    return opened.transcript;
}

// Folder and file lines open the input wherever they stand in the listing; the students follow in
// listing order, each after a NUL byte. "folder a" with students X and Y gives "D a", a line feed,
// NUL, X, NUL, Y.
std::string buildClassInput(std::string_view listing, const RunLookup& runs,
                            const RunLookup& corpusSeeds) {
    std::string folders;
    std::vector<std::string> students;
    std::string edit; // the edit of the student being read, if any
    std::size_t editStart = 0;
    // An edit has no end mark, so it is applied when a line comes that is not part of it, or when
    // the listing ends. An open edit holds at least its 'from' line, so an empty one means that
    // none is open.
    const auto endEdit = [&] {
        if (edit.empty()) {
            return;
        }
        try {
            students.push_back(applyEdit(edit, runs));
        } catch (const SeedError& error) {
            throw SeedError("student at line " + std::to_string(editStart) + ": " + error.what());
        }
        edit.clear();
    };
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < listing.size()) {
        // npos is the largest value, so min turns a missing last line feed into the end of the
        // listing; `start` then passes the size and the loop ends.
        const std::size_t end = std::min(listing.find('\n', start), listing.size());
        const std::string_view line = listing.substr(start, end - start);
        start = end + 1;
        ++number;
        const bool editLine =
            !line.empty() && (line[0] == '-' || line[0] == '+' || line[0] == ' ' ||
                              line.starts_with("at ") || line == "cut");
        // Such lines count only while an edit is open. After a comment or an empty line has ended
        // it, they are refused below as unknown.
        if (!edit.empty() && editLine) {
            edit.append(line).push_back('\n');
            continue;
        }
        // Done before the new line is handled, so that students keep their order, and outside the
        // try, so that an error in the finished edit is not reported under this line's number.
        endEdit();
        try {
            if (line.empty() || line[0] == '#') {
            } else if (line.starts_with("folder ")) {
                folders += "D " + textAfter(line, "folder ") + "\n";
            } else if (line.starts_with("file ")) {
                folders += "F " + textAfter(line, "file ") + "\n";
            } else if (line.starts_with("student from ")) {
                // Leaving out "student " (8 characters) gives "from RUN", the line applyEdit needs
                // first.
                edit = std::string(line.substr(8)) + "\n";
                editStart = number;
            } else if (line.starts_with("student seed ")) {
                students.push_back(corpusSeeds(textAfter(line, "student seed ")));
            } else if (line.starts_with("student text ")) {
                students.push_back(textAfter(line, "student text ") + "\n");
            } else {
                throw SeedError("not a line of a class listing: '" + std::string(line) + "'");
            }
        } catch (const SeedError& error) {
            throw SeedError("listing line " + std::to_string(number) + ": " + error.what());
        }
    }
    endEdit();
    std::string input = folders;
    for (const std::string& student : students) {
        input += '\0';
        input += student;
    }
    return input;
}

std::vector<Seed> transcriptSeeds(const SeedFolders& folders) {
    std::vector<Seed> seeds;
    std::vector<fs::path> runs;
    for (const fs::directory_entry& entry : fs::directory_iterator(folders.runs)) {
        if (entry.is_directory()) {
            runs.push_back(entry.path());
        }
    }
    // directory_iterator gives entries in no set order.
    std::sort(runs.begin(), runs.end());
    for (const fs::path& run : runs) {
        const std::string name = run.filename().string();
        seeds.push_back({"run-" + name, openStoredRun(folders.runs, name)});
    }
    const RunLookup stored = storedRuns(folders.runs);
    for (const char* folder : {"corpus", "regressions"}) {
        addKeptInputs(seeds, folders.fuzz / folder, ".edit",
                      [&](const std::string& edit) { return applyEdit(edit, stored); });
    }
    return seeds;
}

std::vector<Seed> classSeeds(const SeedFolders& folders) {
    const RunLookup runs = storedRuns(folders.runs);
    // 'student seed' looks in corpus/ and not in class-corpus/, so a class can reuse a transcript
    // seed, made from its edit if it has one.
    const RunLookup corpus = corpusSeeds(folders.fuzz / "corpus", runs);
    std::vector<Seed> seeds;
    for (const char* folder : {"class-corpus", "class-regressions"}) {
        addKeptInputs(seeds, folders.fuzz / folder, ".class", [&](const std::string& listing) {
            return buildClassInput(listing, runs, corpus);
        });
    }
    return seeds;
}

} // namespace proclog
