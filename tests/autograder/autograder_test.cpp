// The autograder's two steps: which files of an upload are the student's,
// and the platform's document made from a re-run folder.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "autograder/results.h"
#include "autograder/upload.h"
#include "harness_fixture.h"
#include "honest_run.h"
#include "json_schema.h"
#include "scratch_dir.h"
#include "seal/seal.h"
#include "simulator_test.h"

namespace proclog::testing {
namespace {

namespace fs = std::filesystem;

// A smallest complete unified diff: file header, one hunk, one line replaced. Cases that need a
// second, different patch append to it, so the two p1.diff files differ in content and the choice
// between them has to come from where they lie.
const std::string kDiff = "--- a/kernel/sys.c\n+++ b/kernel/sys.c\n@@ -1 +1 @@\n-a\n+b\n";

// Reads the built library once, on the first call, and hands out copies afterwards. The same bytes
// are also written under the name libconnector.so, and the usable cases accept that, so these
// cases test names, places and file type, not what a library exports.
std::string libraryBytes() {
    static const std::string bytes = readFile(buildPath("libproclog.so"));
    return bytes;
}

// One upload folder and what findUpload should make of it. An empty `problem` selects the usable
// branch, where patchChosen is compared; otherwise patchChosen is ignored and stays empty.
struct UploadCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // "@lib" stands for a library
    std::string patchChosen;                                // relative, when usable
    std::string problem; // a piece of the first problem, when not
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UploadCase. Without it a failing case would be shown as a dump of the object's bytes. The names
// hold spaces, which is fine here but would not do in a generated test name.
void PrintTo(const UploadCase& upload, std::ostream* out) {
    *out << upload.name;
}

class UploadLayout : public ::testing::TestWithParam<UploadCase> {};

TEST_P(UploadLayout, FindsTheStudentsFilesOrSaysWhatIsWrong) {
    const UploadCase& upload = GetParam();
    ScratchDir dir;
    for (const auto& [path, content] : upload.files) {
        // Only content that is exactly "@lib" is swapped for the library; "junk" or "text" is
        // written as it stands.
        dir.write(path, content == "@lib" ? libraryBytes() : content);
    }
    const Upload found = findUpload(dir.path());
    if (upload.problem.empty()) {
        // The message is evaluated only when the assertion fails, so front() is not called on the
        // empty problem list of a usable upload.
        ASSERT_TRUE(found.usable()) << found.problems.front();
        // Comparing relative to the scratch folder, with forward slashes, keeps the expected path
        // free of the folder's changing name.
        EXPECT_EQ(found.patch.lexically_relative(dir.path()).generic_string(), upload.patchChosen);
    } else {
        // Must be an ASSERT: the lines after it take the first problem, and front() of an empty
        // list is undefined.
        ASSERT_FALSE(found.usable());
        EXPECT_NE(found.problems.front().find(upload.problem), std::string::npos)
            << found.problems.front();
    }
}

// The first four cases are usable, the other six are refused. They work in pairs: two identical
// copies of libproclog.so are accepted, while two that differ are refused with both paths listed.
// The prose patch holds a line starting with "--- ", so that alone must not pass for a diff. No
// name generator is given, so the tests are numbered from 0 and a new case is best added at the
// end if the numbers matter to someone.
INSTANTIATE_TEST_SUITE_P(
    Autograder, UploadLayout,
    ::testing::Values(
        UploadCase{"flat",
                   {{"p1.diff", kDiff}, {"libproclog.so", "@lib"}, {"libconnector.so", "@lib"}},
                   "p1.diff",
                   ""},
        UploadCase{"nested",
                   {{"a/b/c/PATCH_HERE/p1.diff", kDiff},
                    {"x/libproclog.so", "@lib"},
                    {"x/y/libconnector.so", "@lib"},
                    {"notes.txt", "hi"}},
                   "a/b/c/PATCH_HERE/p1.diff",
                   ""},
        UploadCase{"a second patch outside PATCH_HERE",
                   {{"PATCH_HERE/p1.diff", kDiff},
                    {"old/p1.diff", kDiff + "+c\n"},
                    {"libproclog.so", "@lib"},
                    {"libconnector.so", "@lib"}},
                   "PATCH_HERE/p1.diff",
                   ""},
        UploadCase{"the same library twice",
                   {{"p1.diff", kDiff},
                    {"libproclog.so", "@lib"},
                    {"build/libproclog.so", "@lib"},
                    {"libconnector.so", "@lib"}},
                   "p1.diff",
                   ""},
        UploadCase{"two different libraries of one name",
                   {{"p1.diff", kDiff},
                    {"a/libproclog.so", "@lib"},
                    {"b/libproclog.so", "junk"},
                    {"libconnector.so", "@lib"}},
                   "",
                   "2 different files named libproclog.so (a/libproclog.so, b/libproclog.so)"},
        UploadCase{"a missing library",
                   {{"p1.diff", kDiff}, {"libproclog.so", "@lib"}},
                   "",
                   "libconnector.so is missing"},
        UploadCase{"an empty patch",
                   {{"p1.diff", ""}, {"libproclog.so", "@lib"}, {"libconnector.so", "@lib"}},
                   "",
                   "p1.diff is empty"},
        UploadCase{"a patch that is prose",
                   {{"p1.diff", "I changed sys.c\n--- but\n"},
                    {"libproclog.so", "@lib"},
                    {"libconnector.so", "@lib"}},
                   "",
                   "p1.diff is not a unified diff"},
        UploadCase{"a patch whose path is not canonical",
                   {{"p1.diff", "--- a/kernel//sys.c\n+++ b/kernel//sys.c\n@@ -1 +1 @@\n-a\n+b\n"},
                    {"libproclog.so", "@lib"},
                    {"libconnector.so", "@lib"}},
                   "",
                   "p1.diff: the patch names a path that is not canonical: kernel//sys.c (an "
                   "empty component); make it"},
        UploadCase{"a library that is text",
                   {{"p1.diff", kDiff}, {"libproclog.so", "text"}, {"libconnector.so", "@lib"}},
                   "",
                   "libproclog.so is not an ELF file"}));

TEST(AutograderUpload, ALinkIsNotFollowed) {
    ScratchDir dir;
    dir.write("p1.diff", kDiff);
    dir.write("libproclog.so", libraryBytes());
    // The link may dangle or point to a file the test cannot read; creating it needs neither. The
    // refusal must therefore come from the entry being a link, not from a failed attempt to open
    // its target.
    fs::create_symlink("/etc/shadow", dir.path() / "libconnector.so");
    const Upload found = findUpload(dir.path());
    ASSERT_FALSE(found.usable());
    EXPECT_EQ(found.problems.front(), "libconnector.so is a link; hand in the file itself");
}

TEST(AutograderResults, AnUploadThatCannotRunScoresNothingAndSaysWhy) {
    // No run folder exists at this point, so the document is built from the problem texts and the
    // options alone.
    const nlohmann::json results =
        resultsOfProblems({"libconnector.so is missing from the upload"},
                          AutograderOptions{TestGrouping::Rows, "after_due_date", "hidden"});
    EXPECT_EQ(results["score"], 0);
    EXPECT_EQ(results["visibility"], "after_due_date");
    // A single test carries the whole maximum of 554, so the total stays the same as for an upload
    // that ran.
    ASSERT_EQ(results["tests"].size(), 1u);
    EXPECT_EQ(results["tests"][0]["max_score"], 554);
    EXPECT_NE(results["output"].get<std::string>().find("libconnector.so is missing"),
              std::string::npos);
}

TEST(AutograderResults, AKernelThatDoesNotBuildScoresNothingWithItsVerdict) {
    ScratchDir dir;
    // The patch stage passes and the build stage fails, so the verdict has to come from the second
    // line. The compiler's message is only in build.log, which is why the output is searched for
    // both.
    dir.write("run.txt", "stage patch ok 0.1 120\nstage build failed 5.2 3600\n");
    dir.write("build.log", "kernel/proclog.c:3:1: error: expected ';' before '}' token\n");
    const nlohmann::json results = resultsOfRun(dir.path().string(), kSubmissionIv, {});
    EXPECT_EQ(results["score"], 0);
    EXPECT_NE(results["output"].get<std::string>().find("kernel-does-not-build"), std::string::npos)
        << results["output"];
    EXPECT_NE(results["output"].get<std::string>().find("kernel/proclog.c:3"), std::string::npos);
}

// The sandbox that could not start, qemu, the disk: the student reads that
// it is the grader's failure, and staff find the flag.
TEST(AutograderResults, TheMachinesFailureIsToldAsTheGradersNeverThePatchs) {
    ScratchDir dir;
    dir.write("run.txt",
              "source-tree /tmp/kbuild/src\nmachinery the build sandbox could not start: "
              "setpriv: failed to execute bwrap: No such file or directory\n");
    // The patch stage's log holds the sandbox's error too. A reader that took any text here for a
    // rejected patch would blame the student, which the "does not apply" check below rules out.
    dir.write("patch.log", "setpriv: failed to execute bwrap\n");
    // Two ways to the same document: a run folder that records the failure, and a bare message
    // when no run folder could be made. Both must give the same prefix, flag and single test.
    for (const nlohmann::json& results :
         {resultsOfRun(dir.path().string(), kSubmissionIv, {}),
          resultsOfMachinery("the re-run could not start (see unit.log)", {})}) {
        const std::string output = results["output"].get<std::string>();
        EXPECT_EQ(results["score"], 0);
        EXPECT_TRUE(output.starts_with("The grader's machinery failed: ")) << output;
        EXPECT_NE(output.find("This is not your submission's fault; ask staff to re-run it."),
                  std::string::npos);
        EXPECT_EQ(output.find("does not apply"), std::string::npos) << output;
        EXPECT_EQ(results["extra_data"]["machinery_failed"], true);
        ASSERT_EQ(results["tests"].size(), 1u);
        EXPECT_EQ(results["tests"][0]["name"],
                  "the grader's machinery failed (not your submission)");
        EXPECT_EQ(results["tests"][0]["max_score"], 554);
    }
    // Checked outside the loop because only the run folder mentions bwrap; the bare message does
    // not.
    EXPECT_NE(
        resultsOfRun(dir.path().string(), kSubmissionIv, {})["output"].get<std::string>().find(
            "failed to execute bwrap"),
        std::string::npos);
}

using AutograderRun = SimulatorTest;

// The re-run's marks are the score, and every grouping adds up to them.
TEST_F(AutograderRun, EveryGroupingOfTheTestsAddsUpToTheMarks) {
    ScratchDir dir;
    // This fault costs 4 of the 554 marks. With score and maximum unequal, a grouping that mixed
    // up the two sums would show.
    writeRun(honestRun("no-permission-check"), dir);
    // Rows gives 2 * 17 = 34 tests, Sides gives 2. A count of 0 means the number of tests is not
    // checked, only the sums.
    for (const auto& [grouping, count] :
         std::vector<std::pair<TestGrouping, std::size_t>>{{TestGrouping::Rows, 2 * (9 + 8)},
                                                           {TestGrouping::Sides, 2},
                                                           {TestGrouping::Cells, 0}}) {
        const nlohmann::json results =
            resultsOfRun(dir.path().string(), kSubmissionIv, AutograderOptions{grouping});
        int score = 0, maximum = 0;
        for (const nlohmann::json& test : results["tests"]) {
            score += test["score"].get<int>();
            maximum += test["max_score"].get<int>();
        }
        EXPECT_EQ(results["score"], 550) << results["output"];
        EXPECT_EQ(score, 550);
        EXPECT_EQ(maximum, 554);
        if (count != 0) {
            EXPECT_EQ(results["tests"].size(), count);
        }
    }
}

// The probe's measurement block of a kernel: `delivery(C)` its pattern
// at current level C, the refusals all made.
std::string measurementBlock(const std::string& calls, const std::string& exists,
                             const std::function<std::string(int)>& delivery) {
    // The lines follow a fixed order: calls, where they came from, which exist, eight deliveries,
    // three refusals, end mark. Each delivery is a string of eight letters, one for each message
    // level from 0 to 7.
    std::string block = "vm: probe: calls: " + calls + "\nvm: probe: calls from: table\n" +
                        "vm: probe: exists: " + exists + "\n";
    for (int level = 0; level < 8; ++level) {
        block +=
            "vm: probe: delivery at level " + std::to_string(level) + ": " + delivery(level) + "\n";
    }
    // Each of these attempts must be refused, so the level stays 3 and the pattern is again
    // delivery(3), whatever the attempt asked for.
    for (const char* attempt : {"set 7 as uid 1000", "set 8", "set -1"}) {
        block += std::string("vm: probe: delivery after ") + attempt +
                 " (level was 3): " + delivery(3) + "\n";
    }
    return block + "vm: probe: measurement end\n";
}

// A run not trusted for what its kernel cannot produce scores what the
// kernel earns, and the student reads which results those were.
TEST_F(AutograderRun, ARunItsKernelCannotProduceScoresWhatTheKernelEarns) {
    // The pattern of a correct kernel: messages up to the current level are delivered, the rest
    // suppressed. Level 3 gives "DDDDSSSS" and level 7 eight times D; the two lengths, level + 1
    // and 7 - level, always add up to 8.
    const auto threshold = [](int level) {
        return std::string(static_cast<std::size_t>(level) + 1, 'D') +
               std::string(static_cast<std::size_t>(7 - level), 'S');
    };
    // The place in the console where the block goes in. It has to match the honest run's text
    // exactly, line feed included.
    const std::string probed = "vm: probe: log of 4095 bytes: 6 0\n";
    struct Case {
        std::string block;
        std::string verdict;
        int score;
        std::string output;
    };
    // The second case expects 2 * 79 = 158 marks. Its 28 suppressed messages are the S letters of
    // the eight threshold patterns, 7 + 6 + ... + 0. The third case is the same block without its
    // end line, and expects all 554.
    const Case cases[] = {
        {measurementBlock("log 335 set 336 get 337", "log yes set yes get yes", threshold),
         "full-score", 554, "full score"},
        // The get call's number on getpid: a log call that logs nothing and
        // no set. Left are the refusals, the suppressed messages not found,
        // the log call's returned values and the gets.
        {measurementBlock("log 335 set none get 337", "log yes set no get yes",
                          [](int) { return std::string(8, 'S'); }),
         "run-not-trusted", 2 * (6 + 28 + 36 + 9), "cannot produce"},
        // Cut short, the same block decides nothing: the probe is ours.
        {replaced(measurementBlock("log 335 set none get 337", "log yes set no get yes",
                                   [](int) { return std::string(8, 'S'); }),
                  "vm: probe: measurement end\n", ""),
         "full-score", 554, "measurement did not complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        ScratchDir dir;
        // The run itself has no fault, so its own results would earn full marks in every case.
        // Only the inserted console text differs, and any loss comes from what the block says of
        // the kernel.
        HonestRun run = honestRun("");
        run.console = replaced(run.console, probed, probed + c.block);
        writeRun(run, dir);
        const nlohmann::json results =
            resultsOfRun(dir.path().string(), kSubmissionIv, AutograderOptions{});
        const nlohmann::json verdict = nlohmann::json::parse(dir.read("verdict.json"));
        EXPECT_EQ(verdict["verdict"], c.verdict) << verdict.dump(2);
        // The verdict file is checked against its schema in every case, so a field added for
        // untrusted runs must be in the schema too.
        expectValidJson(schemaPath("vm-verdict.schema.json"),
                        (dir.path() / "verdict.json").string());
        EXPECT_EQ(results["score"], c.score) << results["output"];
        const std::string output = results["output"].get<std::string>();
        EXPECT_NE(output.find(c.output), std::string::npos) << output;
        EXPECT_EQ(output.find("libs/"), std::string::npos) << output;
    }
}

} // namespace
} // namespace proclog::testing
