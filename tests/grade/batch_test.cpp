// `grade`: one row per submission folder, whatever the folders hold.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "fixtures.h"
#include "grade/batch.h"
#include "scratch_dir.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;
using testing::fixtureDir;
using testing::fixtureTranscript;
using testing::readFile;
using testing::replaceFirst;
using testing::runTool;
using testing::ScratchDir;

// The source files must exist and the targets must not: copy_file throws in both cases, so a
// broken setup fails before anything is graded.
void copyFixture(const std::string& name, const fs::path& to, bool patchAtTop = false) {
    fs::create_directories(to);
    fs::copy_file(fixtureDir(name) / "submission.bin", to / "submission.bin");
    if (patchAtTop) {
        fs::copy_file(fixtureDir(name) / "PATCH_HERE" / "p1.diff", to / "p1.diff");
    } else {
        fs::create_directories(to / "PATCH_HERE");
        fs::copy_file(fixtureDir(name) / "PATCH_HERE" / "p1.diff", to / "PATCH_HERE" / "p1.diff");
    }
}

// A class folder with good, bad and hostile submissions.
class ClassFolder : public ::testing::Test {
  protected:
    // Each folder differs in one respect: anna is in order, bert has the patch beside the
    // submission, carl has the wrong patch, dora is empty, emil has a pipe for a submission, fred
    // has garbage in it, and gina opens but scores lower.
    void SetUp() override {
        const fs::path& root = dir_.path();
        copyFixture("none", root / "anna");
        copyFixture("keep-suppressed", root / "bert", true);
        copyFixture("late-delivery", root / "carl");
        // The submission is sealed with a key derived from its own patch, so another run's patch
        // makes it unreadable. The overwrite option is needed because copyFixture has already put
        // a patch there.
        fs::copy_file(fixtureDir("none") / "PATCH_HERE" / "p1.diff",
                      root / "carl" / "PATCH_HERE" / "p1.diff",
                      fs::copy_options::overwrite_existing);
        fs::create_directories(root / "dora");
        copyFixture("none", root / "emil, \"the second\"");
        // mkfifo fails on a name that exists, so the copied file goes first. Opening a pipe that
        // has no writer blocks, so a reader that did not look at the file type first would hang
        // the whole batch.
        fs::remove(root / "emil, \"the second\"" / "submission.bin");
        mkfifo((root / "emil, \"the second\"" / "submission.bin").c_str(), 0600);
        copyFixture("none", root / "fred");
        dir_.write("fred/submission.bin", "garbage\n");
        copyFixture("wrong-level-tag", root / "gina");
        // A plain file beside the folders must not get a row, which the count of seven rows
        // checks.
        dir_.write("not-a-folder.txt", "ignored");
    }

    ScratchDir dir_;
};

TEST_F(ClassFolder, OneRowPerFolderAndOneBadFolderNeverStopsTheBatch) {
    std::vector<GradeRow> rows;
    std::string error;
    ASSERT_TRUE(gradeAll(dir_.path(), kSubmissionIv, 4, nullptr, rows, error));
    // A name without a row would read as a default GradeRow here, so the number of rows is
    // asserted before the lookups.
    std::map<std::string, GradeRow> byName;
    for (const GradeRow& row : rows) {
        byName[row.name] = row;
    }
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows.front().name, "anna");
    EXPECT_TRUE(byName["anna"].consistent);
    EXPECT_EQ(byName["anna"].tallies[kHarness], (Tally{277, 133}));
    EXPECT_EQ(byName["bert"].tallies[kLibrary], (Tally{249, 133}));
    EXPECT_EQ(byName["carl"].error, "submission does not open with this patch and IV");
    EXPECT_EQ(byName["dora"].error, "no patch (PATCH_HERE/p1.diff or p1.diff)");
    EXPECT_NE(byName["emil, \"the second\""].error.find("is not a regular file"),
              std::string::npos);
    EXPECT_FALSE(byName["fred"].opened);
    EXPECT_EQ(byName["gina"].tallies[kLibrary], (Tally{241, 133}));
}

// A spreadsheet may run a cell that starts with "=", "+" or "-", so such a cell gets a leading
// apostrophe. Quoting comes on top of that: "+1,2" is also put in quotes for its comma, "-bad"
// gets the apostrophe alone, and the inner dash of "plain-name" changes nothing.
TEST(GradeCsv, CellsThatLookLikeFormulasStayText) {
    std::vector<GradeRow> rows(3);
    rows[0].name = "=HYPERLINK(\"http://x\",\"y\")";
    rows[1].name = "+1,2";
    rows[2].name = "plain-name";
    rows[2].error = "-bad";
    std::ostringstream out;
    writeRowsCsv(rows, out);
    // Splitting at line feeds gives one row per line only because no cell here holds a line feed.
    std::istringstream lines(out.str());
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) {
        all.push_back(line);
    }
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[1].starts_with("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",")) << all[1];
    EXPECT_TRUE(all[2].starts_with("\"'+1,2\",")) << all[2];
    EXPECT_TRUE(all[3].starts_with("plain-name,")) << all[3];
    EXPECT_TRUE(all[3].ends_with(",'-bad")) << all[3];
}

TEST_F(ClassFolder, CsvJsonAndTableWithTheirStatuses) {
    // The table is written into the class folder itself. As a plain file it gets no row, so the
    // later calls still see seven folders.
    const std::string csvPath = (dir_.path() / "grades.csv").string();
    EXPECT_EQ(runTool({"grade", "--csv", csvPath, dir_.path().string()}).status, 2);
    const std::string csv = readFile(csvPath);
    std::istringstream lines(csv);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) {
        all.push_back(line);
    }
    // One heading and seven rows, so folder number i, counted from 0, is at all[i + 1]; in the
    // JSON array below it is at i.
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[0], "name,library_sum,library_count,harness_sum,harness_count,consistent,error");
    EXPECT_EQ(all[1], "anna,277,133,277,133,yes,");
    // Sums, counts and verdict stay empty for a submission that did not open: five empty cells
    // before the error.
    EXPECT_EQ(all[3], "carl,,,,,,submission does not open with this patch and IV");
    EXPECT_TRUE(all[5].starts_with("\"emil, \"\"the second\"\"\",,,,,,")) << all[5];

    const auto json = runTool({"grade", "--json", dir_.path().string()});
    EXPECT_EQ(json.status, 2);
    const nlohmann::json document = nlohmann::json::parse(json.out);
    ASSERT_EQ(document.size(), 7u);
    EXPECT_EQ(document[1]["library"]["sum"], 249);
    // Null and not false: a submission that did not open has no verdict, which differs from an
    // inconsistent one.
    EXPECT_TRUE(document[2]["consistent"].is_null());
    EXPECT_EQ(json.err, "") << "no progress line when standard error is no terminal";

    const auto table = runTool({"grade", dir_.path().string()});
    EXPECT_NE(table.out.find("anna"), std::string::npos);
    EXPECT_NE(table.out.find("unopened  no patch"), std::string::npos) << table.out;

    // The two output forms exclude each other, which is a usage error; a folder that does not
    // exist gives 2 like a submission that cannot be graded.
    EXPECT_EQ(runTool({"grade", "--json", "--csv", csvPath, dir_.path().string()}).status, 64);
    EXPECT_EQ(runTool({"grade", (dir_.path() / "absent").string()}).status, 2);
}

TEST(GradeStatus, ZeroWhenAllConsistentOneWhenAnyIsNot) {
    ScratchDir dir;
    // Both fixtures are consistent, so the status is 0 until s7 is replaced below.
    for (int i = 0; i < 40; ++i) {
        copyFixture(i % 2 == 0 ? "none" : "crash-child", dir.path() / ("s" + std::to_string(i)));
    }
    EXPECT_EQ(runTool({"grade", "--json", dir.path().string()}).status, 0);

    // Changes only the total the transcript claims. Its entries still add up to 277, so the check
    // must find the difference and report its own sum.
    const std::string broken =
        replaceFirst(fixtureTranscript("none"), "LIB RES: 277", "LIB RES: 278");
    const std::string patch = readFile(dir.path() / "s0" / "PATCH_HERE" / "p1.diff");
    // Sealing under the key of the patch that goes into s7 lets the altered transcript open, so
    // the grading gets as far as the consistency check. s7 held the crash-child run, so its patch
    // has to be replaced as well.
    const SubmissionKey key = deriveSubmissionKey(patch);
    dir.write("s7/submission.bin",
              sealReport(broken, key.data(), kSubmissionKeyLength, kSubmissionIv.data()));
    dir.write("s7/PATCH_HERE/p1.diff", patch);
    const auto run = runTool({"grade", "--json", dir.path().string()});
    EXPECT_EQ(run.status, 1);
    const nlohmann::json document = nlohmann::json::parse(run.out);
    // Rows are in text order of the names, where s10 to s19 come before s2. The names s0 to s6 and
    // s10 to s39 make 7 + 30 = 37 rows before s7.
    EXPECT_EQ(document[37]["name"], "s7");
    EXPECT_EQ(document[37]["consistent"], false);
    EXPECT_EQ(document[37]["library"]["sum"], 277) << "the recomputed sum";
}

} // namespace
} // namespace proclog
