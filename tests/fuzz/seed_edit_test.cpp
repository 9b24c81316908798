// Edits of a stored run and class listings make exactly the bytes they
// describe, and refuse a run that no longer reads as they expect.
#include <fstream>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "seed_edit.h"
#include "seeds.h"

namespace proclog {
namespace {

// Binary mode keeps the bytes as given. The parent folder must exist already, since opening the
// stream does not create it, and a failed open passes silently.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A stored run of three lines, and one whose last line has no line feed.
std::string runNamed(const std::string& name) {
    if (name == "abc") {
        return "a\nb\nc\n";
    }
    // The missing line feed has to survive an edit of another line; the maker of inputs must not
    // add one.
    if (name == "open") {
        return "a\nb";
    }
    // Thrown through applyEdit to the caller, which is how the unknown_run case sees this text.
    throw SeedError("no stored run " + name);
}

// One edit with its outcome. A null error means the edit must apply and give exactly the bytes in
// made; otherwise made is not looked at.
struct EditCase {
    const char* name;
    const char* edit;
    std::string made;           // the input, when the edit applies
    const char* error{nullptr}; // part of the error, when it does not
};

class SeedEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(SeedEdit, MakesItsInputOrSaysWhyNot) {
    const EditCase& c = GetParam();
    // Outside the try block, so a SeedError from an edit that should apply is not caught here and
    // fails the test.
    if (c.error == nullptr) {
        EXPECT_EQ(applyEdit(c.edit, runNamed), c.made);
        return;
    }
    try {
        const std::string made = applyEdit(c.edit, runNamed);
        // Reached only when an edit that should be refused was applied; the bytes it made are
        // printed with escapes.
        ADD_FAILURE() << "made " << ::testing::PrintToString(made);
    } catch (const SeedError& error) {
        // Compares only a part of the message, so its wording around that part may change.
        EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeedEdit,
    ::testing::Values(
        EditCase{"unchanged", "# the run itself\nfrom abc\n", "a\nb\nc\n", nullptr},
        EditCase{"replaced", "from abc\nat 2\n-b\n+B\n+B2\n", "a\nB\nB2\nc\n", nullptr},
        EditCase{"inserted_after_context", "from abc\nat 1\n a\n+x\n", "a\nx\nb\nc\n", nullptr},
        EditCase{"deleted_in_two_changes", "from abc\nat 1\n-a\n\nat 3\n-c\n", "b\n", nullptr},
        EditCase{"cut_mid_line", "from abc\nat 2\n-b\n+b-part\ncut\n", "a\nb-part", nullptr},
        EditCase{"escaped_bytes", "from abc\nat 3\n-c\n+\\xff\\x00\\\\\n",
                 std::string("a\nb\n\xff\0\\\n", 8), nullptr},
        EditCase{"unterminated_run_kept_so", "from open\nat 1\n-a\n+A\n", "A\nb", nullptr},
        // A remade run that no longer reads as the edit expects.
        EditCase{"context_not_found", "from abc\nat 2\n-a\n+x\n", "",
                 "edit line 3: line 2 of the run does not read 'a'"},
        EditCase{"context_past_the_end", "from abc\nat 3\n-c\n-d\n", "",
                 "line 4 of the run does not read 'd'"},
        EditCase{"insert_without_context", "from abc\nat 2\n+x\n", "", "gives no line of the run"},
        EditCase{"changes_out_of_order", "from abc\nat 3\n-c\nat 1\n-a\n", "",
                 "changes go in order"},
        EditCase{"line_beyond_the_run", "from abc\nat 9\n+x\n", "", "changes go in order"},
        EditCase{"line_zero", "from abc\nat 0\n", "", "line number from 1"},
        EditCase{"no_run_named", "at 1\n-a\n", "", "'from' comes before"},
        EditCase{"no_run_at_all", "# nothing\n", "", "no 'from' line"},
        EditCase{"unknown_run", "from nobody\n", "", "no stored run nobody"},
        EditCase{"two_runs", "from abc\nfrom abc\n", "", "given once"},
        EditCase{"text_after_cut", "from abc\nat 1\n-a\ncut\n+b\n", "", "follow 'cut'"},
        EditCase{"bad_escape", "from abc\nat 1\n-a\n+\\q\n", "", "\\xHH"},
        EditCase{"short_escape", "from abc\nat 1\n-a\n+\\x4\n", "", "\\xHH"},
        EditCase{"stray_line", "from abc\nat 1\nreplace a\n", "", "not a line of an edit"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Checks the bytes of a whole class built from a listing, then the errors for listings that cannot
// be built.
TEST(ClassListing, JoinsTheFolderListingAndEachStudentByNul) {
    // Stands in for the seed corpus. It is a lookup apart from runNamed: "student seed" names are
    // found here, "student from" names among the stored runs.
    const RunLookup corpus = [](const std::string& name) -> std::string {
        if (name == "seed-one") {
            return "kbuild: seed\n";
        }
        throw SeedError("no seed " + name);
    };
    // Has each kind of entry once, and "student from" twice: with an edit that runs on to the
    // blank line, and with none. The file name carries an escaped NUL, which must come out as a
    // real byte.
    const std::string listing = "# a class\n"
                                "folder anna\tsubmission.bin\tPATCH_HERE/p1.diff\n"
                                "file r\\x00.txt\n"
                                "student from abc\n"
                                "at 2\n"
                                "-b\n"
                                "+B\n"
                                "\n"
                                "student seed seed-one\n"
                                "student from open\n"
                                "student text not sealed\n";
    using namespace std::string_literals;
    // Folders become "D " lines and files "F " lines, then a NUL goes before each student's text.
    // The run named open keeps its missing line feed, so its b is followed directly by the next
    // NUL. The s suffix keeps the NULs inside the literal; an octal digit right after \0 would be
    // read as part of that escape.
    EXPECT_EQ(
        buildClassInput(listing, runNamed, corpus),
        "D anna\tsubmission.bin\tPATCH_HERE/p1.diff\nF r\0.txt\n\0a\nB\nc\n\0kbuild: seed\n\0a\nb\0not sealed\n"s);

    for (const auto& [bad, error] : std::vector<std::pair<std::string, std::string>>{
             {"student from abc\nat 2\n-x\n", "student at line 1: edit line 3: line 2 of the run"},
             {"student seed elsewhere\n", "listing line 1: no seed elsewhere"},
             {"folder a\nstudent\n", "listing line 2: not a line of a class listing"}}) {
        try {
            buildClassInput(bad, runNamed, corpus);
            ADD_FAILURE() << bad;
        } catch (const SeedError& caught) {
            EXPECT_NE(std::string(caught.what()).find(error), std::string::npos) << caught.what();
        }
    }
}

// A student's seed is a file of the corpus, kept as it is or as an edit of a
// stored run, and never a path out of that folder.
TEST(ClassListing, SeedsAreFilesOfTheCorpusAlone) {
    testing::ScratchDir dir;
    const std::filesystem::path fuzz = dir.path() / "fuzz";
    for (const char* folder : {"corpus", "class-regressions", "class-corpus"}) {
        std::filesystem::create_directories(fuzz / folder);
    }
    writeFile(fuzz / "corpus" / "kept", "kbuild: kept\n");
    // Replaces the first line of the stored run none and cuts there, leaving "kbuild: made"
    // without a line feed. The listing below calls this seed made, without the suffix.
    writeFile(fuzz / "corpus" / "made.edit",
              "from none\nat 1\n-kbuild: #1 SMP PREEMPT_DYNAMIC @0\n+kbuild: made\ncut\n");
    // Lies one level above the corpus, so "../secret" leads to a real file. The refusal must
    // therefore come from the check of the name and not from a file that is missing.
    writeFile(fuzz / "secret", "kbuild: not a seed\n");
    using namespace std::string_literals;
    for (const auto& [listing, made] : std::vector<std::pair<std::string, std::string>>{
             {"student seed kept\nstudent seed made\n", "\0kbuild: kept\n\0kbuild: made"s},
             {"student seed ../secret\n", ""},
             {"student seed ..\n", ""}}) {
        SCOPED_TRACE(listing);
        // Each round overwrites the same file, so the folder holds one class and classSeeds must
        // return exactly one seed.
        writeFile(fuzz / "class-corpus" / "one.class", listing);
        try {
            const std::vector<Seed> seeds = classSeeds({FUZZ_RUNS_DIR, fuzz});
            // Stops before seeds[0] is read when there is no seed.
            ASSERT_EQ(seeds.size(), 1u);
            EXPECT_EQ(seeds[0].bytes, made);
        } catch (const SeedError& error) {
            // An empty made marks a listing that must be refused, so an error for any other
            // listing fails here.
            EXPECT_TRUE(made.empty()) << error.what();
            EXPECT_NE(std::string(error.what()).find("is not a name of a file in"),
                      std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace proclog
