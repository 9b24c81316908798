// `grade`: a row per submission whatever the folders hold, the marks the
// same in every output, and the statuses.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "class/batch.h"
#include "fixtures.h"
#include "scratch_dir.h"
#include "text/markup_escape.h"
#include "vm/console.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;
using testing::copyFixture;
using testing::fixtureDir;
using testing::fixtureTranscript;
using testing::readFile;
using testing::replaceFirst;
using testing::runTool;
using testing::ScratchDir;

// A class folder with good, bad and hostile submissions.
class ClassFolder : public ::testing::Test {
  protected:
    // Lays out seven folders that each end differently, plus one stray file. gtest builds a new
    // fixture object for each test, so every test here starts from its own copy. Later assertions
    // count on the alphabetical order of the names: anna is row 0, emil row 4.
    void SetUp() override {
        const fs::path& root = dir_.path();
        copyFixture("none", root / "anna");
        copyFixture("keep-suppressed", root / "bert", true);
        copyFixture("late-delivery", root / "carl");
        // The key is derived from the patch text, so putting another run's p1.diff beside carl's
        // submission.bin leaves a report that its own folder cannot open. This is what yields
        // WrongKey.
        fs::copy_file(fixtureDir("none") / "PATCH_HERE" / "p1.diff",
                      root / "carl" / "PATCH_HERE" / "p1.diff",
                      fs::copy_options::overwrite_existing);
        fs::create_directories(root / "dora");
        // The comma and the quotes in this name make the CSV writer both quote the cell and double
        // the inner quotes.
        copyFixture("none", root / "emil, \"the second\"");
        // mkfifo fails if the path exists, so the copied file has to go first.
        fs::remove(root / "emil, \"the second\"" / "submission.bin");
        // Opening a FIFO for reading normally blocks until a writer appears. A batch that opened
        // it without checking the file type would hang here instead of reporting one bad folder.
        mkfifo((root / "emil, \"the second\"" / "submission.bin").c_str(), 0600);
        copyFixture("crash-child", root / "fred");
        dir_.write("fred/submission.bin", "garbage\n");
        copyFixture("wrong-level-tag", root / "gina");
        dir_.write("not-a-folder.txt", "ignored");
    }

    ScratchDir dir_;
};

TEST_F(ClassFolder, OneRowPerFolderAndOneBadFolderNeverStopsTheBatch) {
    std::vector<GradeRow> rows;
    std::string error;
    ASSERT_TRUE(gradeAll(dir_.path(), kSubmissionIv, {}, 4, nullptr, rows, error));
    // Indexing by name makes a missing folder show up as a default row that fails its
    // expectations, not as a crash.
    std::map<std::string, GradeRow> byName;
    for (const GradeRow& row : rows) {
        byName[row.name] = row;
    }
    // An assertion, not an expectation, because front() on an empty vector is undefined. Seven
    // rows for eight directory entries also shows that the plain file got none.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows.front().name, "anna");
    EXPECT_TRUE(byName["anna"].consistent);
    EXPECT_EQ(byName["anna"].verdict(), Verdict::FullMarks);
    // A tally is the sum of marks, then the number of results. bert keeps the count of 133 and
    // loses only marks: 277 - 249 = 28.
    EXPECT_EQ(byName["anna"].tallies[kHarness], (Tally{277, 133}));
    EXPECT_EQ(byName["bert"].tallies[kLibrary], (Tally{249, 133}));
    EXPECT_EQ(byName["bert"].verdict(), Verdict::MarksLost);
    EXPECT_EQ(byName["carl"].failure, OpenFailure::WrongKey);
    // Told what most likely happened to the files handed in, and what to do.
    EXPECT_NE(byName["carl"].error.find("; most likely p1.diff was changed after runTest.out ran"),
              std::string::npos)
        << byName["carl"].error;
    EXPECT_EQ(byName["dora"].error, "no submission.bin (looked 8 folders deep)");
    EXPECT_NE(byName["emil, \"the second\""].error.find("is not a regular file"),
              std::string::npos);
    EXPECT_EQ(byName["fred"].failure, OpenFailure::PartialBlock);
    EXPECT_TRUE(byName["fred"].error.ends_with("; hand in submission.bin whole, as runTest.out "
                                               "wrote it"))
        << byName["fred"].error;
    EXPECT_EQ(byName["gina"].tallies[kLibrary], (Tally{241, 133}));
    // The tests of every opened row add up to its marks.
    for (const GradeRow& row : rows) {
        // Only an opened row has tallies to dereference; carl, dora, emil and fred are skipped.
        if (row.opened) {
            EXPECT_EQ(scoreOf(row.tests, kLibrary), row.tallies[kLibrary]->sum) << row.name;
            EXPECT_EQ(scoreOf(row.tests, kHarness), row.tallies[kHarness]->sum) << row.name;
        }
    }
}

TEST(GradeCsv, CellsThatLookLikeFormulasStayText) {
    // Each pair is the raw text and the exact cell expected. An apostrophe goes before every piece
    // that would start a formula, and the cell is quoted if it holds a separator or a quote. A
    // minus sign is spared only when the whole text is a plain number: "-1" stays, while "a,-1"
    // becomes "a,'-1" in quotes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+1,2", "\"'+1,2\""},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"-bad", "'-bad"},
        {"-", "'-"},
        {"--1", "'--1"},
        {"-1.", "'-1."},
        // Formulas after a separator some spreadsheet splits on.
        {"x;=HYPERLINK(A1)", "\"x;'=HYPERLINK(A1)\""},
        {"x;=cmd|' calc'!A0", "\"x;'=cmd|' calc'!A0\""},
        {"x\t=1+1", "\"x\t'=1+1\""},
        {"a,-1", "\"a,'-1\""},
        {"a\r\n=1", "\"a\r\n'=1\""},
        {"\t=1", "\"'\t'=1\""},
        {"x;;@a", "\"x;;'@a\""},
        // Quoted, nothing to neutralise.
        {"x;y", "\"x;y\""},
        {"two\nlines", "\"two\nlines\""},
        {"a\"b", "\"a\"\"b\""},
        // Left as they are: plain text and numbers, negative ones too.
        {"plain-name", "plain-name"},
        {"1-2", "1-2"},
        {"", ""},
        {"3", "3"},
        {"-1", "-1"},
        {"-12.5", "-12.5"},
    };
    for (const auto& [text, cell] : cases) {
        EXPECT_EQ(csvField(text), cell) << text;
        // However a reader splits the cell, ignoring quotes, no piece starts a formula.
        const std::string written = csvField(text);
        // Unchanged cells are skipped because negative numbers such as -12.5 rightly begin with a
        // character the check below forbids.
        if (text == written) {
            continue;
        }
        std::size_t start = 0;
        // Runs one step past the last character so that the final piece is checked too. The end
        // test comes first in the condition, so no character is looked up at that position.
        for (std::size_t at = 0; at <= written.size(); ++at) {
            if (at == written.size() ||
                std::string_view(",;\t\r\n").find(written[at]) != std::string_view::npos) {
                std::string_view piece = std::string_view(written).substr(start, at - start);
                // The opening quote of a quoted cell would hide the character that matters. For
                // "a,'-1" in quotes the pieces are a quote and a, then '-1 and a quote; stripped,
                // they start with a and an apostrophe.
                if (piece.starts_with('"')) {
                    piece.remove_prefix(1);
                }
                // Adjacent separators, as in x;;'@a, give an empty piece, which has no first
                // character to read.
                EXPECT_TRUE(piece.empty() ||
                            std::string_view("=+-@").find(piece[0]) == std::string_view::npos)
                    << text << " gives the piece " << piece;
                start = at + 1;
            }
        }
    }
}

TEST_F(ClassFolder, EveryOutputShowsTheSameMarksAndTheStatusesHold) {
    // Both outputs land inside the class folder itself, so the runs further down also meet them as
    // plain files that must not become rows.
    const std::string csvPath = (dir_.path() / "grades.csv").string();
    const std::string jsonPath = (dir_.path() / "grades.json").string();
    // Status 2 because some folders could not be opened, even though the outputs are still written
    // in full.
    EXPECT_EQ(runTool({"grade", "--csv", csvPath, "--json", jsonPath, dir_.path().string()}).status,
              2);
    const std::vector<std::string> csv = linesOf(readFile(csvPath));
    // One header line and seven rows, so csv[n] is the row of student n - 1 in the JSON list.
    ASSERT_EQ(csv.size(), 8u);
    EXPECT_EQ(csv[0], "id,folder,library,library_max,library_percent,harness,harness_max,"
                      "harness_percent,points,max_points,percent,verdict,consistent,flags,notes");
    // The fixtures come from the simulator, which sums no kernel image, and
    // were made within one second: the same messages, records of their own.
    EXPECT_TRUE(
        csv[1].starts_with("anna,anna,277,277,100.0,277,277,100.0,554,554,100.0,full-marks,yes,"
                           "ksum-empty same-second shared-patch,\"ksum-empty: the "
                           "ksum line is empty: no kernel image was summed, as on a "
                           "machine that is not the course's; same-second: its 72 random "
                           "messages are those of bert, in the same order, but no record "
                           "shares its process id and timestamp with theirs: the runs started "
                           "within the same second"))
        << csv[1];
    // 249 / 277 and 498 / 554 are both 0.8989, shown as 89.9.
    EXPECT_TRUE(
        csv[2].starts_with("bert,bert,249,277,89.9,249,277,89.9,498,554,89.9,marks-lost,yes,"))
        << csv[2];
    // An unopened submission has empty marks, not zeros, while the maxima stay filled in.
    EXPECT_TRUE(csv[3].starts_with("carl,carl,,277,,,277,,,554,,not-opened,,")) << csv[3];
    EXPECT_TRUE(csv[5].starts_with("\"emil, \"\"the second\"\"\",\"emil, \"\"the second\"\"\",,"))
        << csv[5];

    const nlohmann::json document = nlohmann::json::parse(readFile(jsonPath));
    // Asserted before any indexing: the document is const, and reading an absent element of a
    // const JSON value is undefined.
    ASSERT_EQ(document["students"].size(), 7u);
    EXPECT_EQ(document["maximum"]["total"], 554);
    const nlohmann::json& bert = document["students"][1];
    EXPECT_EQ(bert["marks"]["library"],
              (nlohmann::json{{"sum", 249}, {"count", 133}, {"max", 277}, {"percent", 89.9}}));
    EXPECT_EQ(bert["marks"]["total"]["percent"], 89.9);
    EXPECT_EQ(bert["verdict"], "marks-lost");
    // Null, neither true nor false: carl's transcript was never read, so there was nothing to
    // check. The CSV leaves the same cell empty.
    EXPECT_TRUE(document["students"][2]["consistent"].is_null());

    const auto table = runTool({"grade", dir_.path().string()});
    EXPECT_EQ(table.err, "") << "no progress line when standard error is no terminal";
    EXPECT_NE(table.out.find("249/277    249/277    498/554   89.9%  marks lost\n"
                             "  ksum-empty: the ksum line is empty"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("not opened\n  reason: no submission.bin"), std::string::npos)
        << table.out;

    const auto toStandardOutput = runTool({"grade", "--csv", "-", dir_.path().string()});
    EXPECT_EQ(linesOf(toStandardOutput.out), csv);
    // A dash must mean standard output, not a file of that name in the working directory.
    EXPECT_FALSE(fs::exists("-"));
}

// Two statuses are told apart here: 64 for a command line or expectation file that cannot be used,
// 2 for a folder that cannot be graded or an output that cannot be written.
TEST(GradeCommand, BadClassFoldersAndOptionsAreErrorsWithAReason) {
    ScratchDir dir;
    fs::create_directories(dir.path() / "empty");
    const auto empty = runTool({"grade", (dir.path() / "empty").string()});
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.err.find("holds no submissions"), std::string::npos) << empty.err;
    EXPECT_EQ(empty.out, "");
    const auto absent = runTool({"grade", (dir.path() / "absent").string()});
    EXPECT_EQ(absent.status, 2);
    EXPECT_NE(absent.err.find("cannot read the class folder"), std::string::npos);

    copyFixture("none", dir.path() / "class" / "anna");
    copyFixture("none", dir.path() / "class" / "bert");
    const std::string cls = (dir.path() / "class").string();
    EXPECT_EQ(runTool({"grade", "--csv", "-", "--tap", "-", cls}).status, 64);
    const auto several = runTool({"grade", "--gradescope", "-", cls});
    EXPECT_EQ(several.status, 64) << "one submission only";
    EXPECT_NE(several.err.find("use: proclog-grade check --patch P1.DIFF --gradescope FILE"),
              std::string::npos)
        << several.err;
    // The option takes the class folder as its own value, which leaves no folder to grade.
    EXPECT_EQ(runTool({"grade", "--csv", cls}).status, 64) << "--csv takes a file";
    dir.write("expect.txt", "kbuild: one\nnonsense\n");
    const auto badExpect =
        runTool({"grade", "--expect", (dir.path() / "expect.txt").string(), cls});
    EXPECT_EQ(badExpect.status, 64);
    EXPECT_NE(badExpect.err.find("line 2 is neither"), std::string::npos) << badExpect.err;
    EXPECT_EQ(runTool({"grade", "--csv", (dir.path() / "absent" / "x.csv").string(), cls}).status,
              2);
}

TEST(GradeStatus, ZeroWhenAllConsistentOneWhenAnyIsNot) {
    ScratchDir dir;
    // Even numbers get the clean run and odd ones the run with a crashed child. Status 0 for all
    // forty shows that a crashed child alone does not make a transcript inconsistent.
    for (int i = 0; i < 40; ++i) {
        copyFixture(i % 2 == 0 ? "none" : "crash-child", dir.path() / ("s" + std::to_string(i)));
    }
    EXPECT_EQ(runTool({"grade", "--json", "-", dir.path().string()}).status, 0);

    // Raises only the claimed library sum by one, so it no longer matches the results printed in
    // the same transcript.
    const std::string broken =
        replaceFirst(fixtureTranscript("none"), "LIB RES: 277", "LIB RES: 278");
    // The altered report is sealed with the key of this patch, and the same patch is then written
    // beside it. Without the matching pair s7 would fail to open and the status would be 2, not 1.
    const std::string patch = readFile(dir.path() / "s0" / "PATCH_HERE" / "p1.diff");
    const SubmissionKey key = deriveSubmissionKey(patch);
    dir.write("s7/submission.bin",
              sealReport(broken, key.data(), kSubmissionKeyLength, kSubmissionIv.data()));
    dir.write("s7/PATCH_HERE/p1.diff", patch);
    const auto run = runTool({"grade", "--json", "-", dir.path().string()});
    EXPECT_EQ(run.status, 1);
    const nlohmann::json document = nlohmann::json::parse(run.out);
    // Folders sort as text, not by number: s0, s1, s10 to s19, s2, s20 to s29, s3, s30 to s39,
    // then s4, s5, s6. That is 37 folders, so s7 has index 37.
    const nlohmann::json& s7 = document["students"][37];
    EXPECT_EQ(s7["folder"], "s7");
    EXPECT_EQ(s7["consistent"], false);
    EXPECT_EQ(s7["verdict"], "inconsistent");
    EXPECT_EQ(s7["marks"]["library"]["sum"], 277) << "the recomputed sum";
    EXPECT_EQ(s7["flags"][0]["name"], "inconsistent");
}

} // namespace
} // namespace proclog
