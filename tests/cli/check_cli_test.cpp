// `check`: the summary a grader reads, the same as JSON, and the statuses.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "scratch_dir.h"
#include "seal/seal.h"

namespace proclog {
namespace {

using testing::fixtureDir;
using testing::fixturePatch;
using testing::fixtureTranscript;
using testing::replaceFirst;
using testing::runTool;
using testing::ScratchDir;
using testing::ToolRun;

// Runs the tool in-process and compares its exit status, stdout and stderr with expected text.
// Stored runs go through checkFixture, which passes a fixture's own patch and submission;
// transcripts a test has edited go through sealInto, which seals them again so that they still
// open and the check reaches their content. A consistent transcript ends in status 0 even when
// marks are lost, an inconsistent one in 1, and a submission that does not open in 2. The last
// test needs no submission: it reads the help and usage text of the commands.
ToolRun checkFixture(const std::string& name, bool json = false) {
    std::vector<std::string> args = {"check", "--patch",
                                     (fixtureDir(name) / "PATCH_HERE" / "p1.diff").string()};
    if (json) {
        args.push_back("--json");
    }
    args.push_back((fixtureDir(name) / "submission.bin").string());
    return runTool(args);
}

// A transcript sealed under the patch of the "none" fixture, in `dir`.
std::string sealInto(const ScratchDir& dir, const std::string& transcript) {
    // The key is made from the patch's bytes, so the same string has to go into the key and into
    // p1.diff; if the two differed, the run would end in status 2 before the edited transcript is
    // looked at.
    const std::string patch = fixturePatch("none");
    const SubmissionKey key = deriveSubmissionKey(patch);
    dir.write("p1.diff", patch);
    dir.write("submission.bin",
              sealReport(transcript, key.data(), kSubmissionKeyLength, kSubmissionIv.data()));
    return (dir.path() / "submission.bin").string();
}

TEST(CheckCommand, SummaryShowsTalliesLevelTestsMatricesAndVerdict) {
    const ToolRun run = checkFixture("keep-suppressed");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Each string is searched for on its own, so the order of the lines is not checked. The
    // numbers hang together: row 0 leaks 7 messages and row 7 none, and the 28 suppressed pairs
    // cost one point each, so a side gets 277 - 28 = 249 and both sides 498 of 554.
    for (const std::string line : {
             "Kernel sum     (empty)\n\n", // the simulator sums no kernel image
             "  library        249 : 133     249 : 133     agree\n",
             "  set 7 as non-superuser (1st)    -1    -1  pass     -1  pass\n",
             "  set 7 as non-superuser (2nd)    -1    -1  pass     -1  pass\n",
             "Library side: current level (rows) by message level (columns)\n",
             "            0      1      2      3      4      5      6      7   set/get\n",
             "   0      6/6   LEAK   LEAK   LEAK   LEAK   LEAK   LEAK   LEAK   3/3\n",
             "   7      6/6    6/6    6/6    6/6    6/6    6/6    6/6    6/6   3/3\n",
             "VERDICT: marks lost; library 249/277 (89.9%), harness 249/277 (89.9%), total 498/554 "
             "(89.9%); the transcript is consistent\n",
         }) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
    // The points on the scale of every output: the feedback's 5/6 is check's 5/6.
    EXPECT_NE(checkFixture("late-delivery").out.find("   1    6/6@3  6/6@3      .      ."),
              std::string::npos);
    EXPECT_NE(checkFixture("wrong-level-tag").out.find("   1      5/6    5/6      .      ."),
              std::string::npos);
    EXPECT_NE(checkFixture("crash-child").out.find("miss!"), std::string::npos);
}

TEST(CheckCommand, JsonHoldsTheSameContent) {
    const ToolRun run = checkFixture("keep-suppressed", true);
    ASSERT_EQ(run.status, 0);
    const nlohmann::json document = nlohmann::json::parse(run.out);
    EXPECT_TRUE(document["consistent"]);
    // Claimed is what the transcript states, recomputed what its lines add up to; in the text both
    // stand as 249 : 133, sum before count.
    EXPECT_EQ(document["tallies"]["library"]["claimed"]["sum"], 249);
    EXPECT_EQ(document["tallies"]["harness"]["recomputed"]["count"], 133);
    EXPECT_EQ(document["levelTests"].size(), 9u);
    EXPECT_EQ(document["levelTests"][4]["asSuperuser"], false);
    const nlohmann::json& row0 = document["matrix"]["library"][0];
    EXPECT_EQ(row0["currentLevel"], 0);
    EXPECT_EQ(row0["levelChecks"].size(), 3u);
    // The text matrix shows this same cell as 6/6, so score and scoreRange are on another scale
    // than the points of the text: 5 is the top of the range 4 to 5.
    EXPECT_EQ(row0["cells"][0]["score"], 5);
    EXPECT_EQ(row0["cells"][0]["scoreRange"], nlohmann::json::array({4, 5}));
    EXPECT_EQ(row0["cells"][1]["leaked"], true);
    EXPECT_EQ(document["matrix"]["harness"][7]["cells"].size(), 8u);
    EXPECT_TRUE(document["problems"].empty());
}

TEST(CheckCommand, InconsistentSubmissionExitsOneWithTheLineAndReason) {
    ScratchDir dir;
    // Only the claimed total changes; the lines it sums are left alone and still give 277, so the
    // claim of 270 contradicts them.
    const std::string submission =
        sealInto(dir, replaceFirst(fixtureTranscript("none"), "HAR RES: 277", "HAR RES: 270"));
    const std::string patch = (dir.path() / "p1.diff").string();
    const ToolRun text = runTool({"check", "--patch", patch, submission});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(
        text.out.find("VERDICT: INCONSISTENT transcript; line 1354: HAR RES claims 270 : 133, the "
                      "transcript's lines give 277 : 133\n"),
        std::string::npos)
        << text.out;
    // The status does not depend on the format: with --json the document still comes out on
    // stdout, and its first problem names the same line, 1354, as the text.
    const ToolRun json = runTool({"check", "--patch", patch, "--json", submission});
    EXPECT_EQ(json.status, 1);
    const nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_FALSE(document["consistent"]);
    EXPECT_EQ(document["problems"][0]["line"], 1354);
}

TEST(CheckCommand, BytesThatAreNotUtf8NeitherBreakJsonNorTheTerminal) {
    ScratchDir dir;
    // The bytes 0xff and 0xfe occur nowhere in UTF-8, and ESC [2J clears a terminal that receives
    // it. The transcript stays consistent with them in its kernel build line, hence status 0.
    const std::string submission = sealInto(
        dir, replaceFirst(fixtureTranscript("none"), "kbuild: #1 SMP", "kbuild: \xff\xfe\x1b[2J"));
    const std::string patch = (dir.path() / "p1.diff").string();
    const ToolRun json = runTool({"check", "--patch", patch, "--json", submission});
    EXPECT_EQ(json.status, 0);
    EXPECT_TRUE(nlohmann::json::accept(json.out));
    const ToolRun text = runTool({"check", "--patch", patch, submission});
    // The doubled backslashes stand for literal ones: the text output spells each of the three
    // bytes as four printable characters.
    EXPECT_NE(text.out.find("Kernel build   \\xff\\xfe\\x1b[2J"), std::string::npos) << text.out;
}

TEST(CheckCommand, UnopenedSubmissionExitsTwo) {
    // The patch of one fixture with the submission of another: both files are intact, but the key
    // made from this patch is not the one the submission was sealed with.
    const ToolRun run =
        runTool({"check", "--patch", (fixtureDir("none") / "PATCH_HERE" / "p1.diff").string(),
                 (fixtureDir("late-delivery") / "submission.bin").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // What happened, in the terms of the files handed in, and what to do.
    EXPECT_EQ(run.err,
              "proclog-grade: submission does not open with this patch: it was sealed with "
              "another patch's key (made from the patch's exact bytes) or by a harness built with "
              "another IV; most likely p1.diff was changed after runTest.out ran (one byte or line "
              "ending is enough), or the run was made with another patch: run runTest.out again "
              "with the p1.diff you hand in, and hand in both files as they are\n");
}

// Each command's help lists the statuses that command ends with, and only
// those; a word that is no command is answered with the commands there are.
TEST(ToolHelp, EachCommandListsItsOwnExitStatuses) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"open", {"0   the submission opened", "2   ", "64  "}},
        {"check", {"0   ", "1   the transcript is inconsistent", "2   ", "64  "}},
        {"grade", {"0   ", "1   a submission is inconsistent", "2   ", "64  "}},
        {"verify", {"0   every student verified", "1   ", "2   ", "64  "}},
        {"vm-verdict", {"0   full score", "3   the patch does not apply", "8   ", "64  "}},
        {"autograder-inputs", {"0   ", "64  "}},
        {"autograder-results", {"0   ", "64  "}},
        {"patch-paths", {"0   ", "1   the patch names a path", "2   ", "64  "}},
        {"copy-out", {"0   copied", "1   refused", "2   ", "64  "}},
    };
    for (const auto& [command, statuses] : cases) {
        SCOPED_TRACE(command);
        const ToolRun help = runTool({command, "--help"});
        EXPECT_EQ(help.status, 0);
        // The search starts at this heading, and each status must follow a line break and two
        // spaces, so a digit elsewhere in the help cannot satisfy it. Without the assertion a
        // missing heading would give npos as the start, and the later searches would fail with
        // less useful messages.
        const std::size_t section = help.out.find("Exit status");
        ASSERT_NE(section, std::string::npos) << help.out;
        for (const std::string& status : statuses) {
            EXPECT_NE(help.out.find("\n  " + status, section), std::string::npos) << status;
        }
    }
    EXPECT_EQ(runTool({"open", "--help"}).out.find("inconsistent"), std::string::npos)
        << "open never judges a transcript";

    const ToolRun unknown = runTool({"gradee", "class/"});
    EXPECT_EQ(unknown.status, 64);
    EXPECT_NE(unknown.err.find("unknown command \"gradee\"; the commands are open, check, grade, "
                               "verify, vm-verdict, autograder-inputs, autograder-results"),
              std::string::npos)
        << unknown.err;
    const ToolRun version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("proclog-grade ")) << version.out;
}

} // namespace
} // namespace proclog
