// runTest.out as a process, in scratch working directories, under the
// kernel simulator.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "harness_fixture.h"
#include "seal/seal.h"
#include "simulator_test.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;
using testing::buildPath;
using testing::HarnessWorkdir;
using testing::openSubmission;
using testing::ProcessResult;
using testing::runHarness;
using testing::runProcess;

using HarnessProcess = testing::SimulatorTest;

// Both ways of lacking a patch must end alike, with exit status 1, the same line on standard
// output and no submission. A check that only opened the file would let the folder through.
TEST_F(HarnessProcess, MissingOrUnreadablePatchStopsBeforeAnyTest) {
    for (const bool asFolder : {false, true}) {
        HarnessWorkdir dir;
        fs::remove_all(dir.path() / "PATCH_HERE/p1.diff");
        if (asFolder) {
            fs::create_directory(dir.path() / "PATCH_HERE/p1.diff"); // opens, but reads fail
        }
        const ProcessResult run = runHarness(dir);
        EXPECT_EQ(run.exitStatus, 1) << asFolder;
        EXPECT_EQ(run.out, "Could not find PATCH_HERE/p1.diff! Please rerun.\n");
        EXPECT_FALSE(dir.exists("submission.bin"));
    }
}

TEST_F(HarnessProcess, CompletedRunPrintsNothingAndSealsTheTranscript) {
    HarnessWorkdir dir("");
    const ProcessResult run = runHarness(dir);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string transcript = openSubmission(dir, "");
    // rfind with position 0 looks only at the very start, so this says that the transcript begins
    // with "kbuild: ".
    EXPECT_EQ(transcript.rfind("kbuild: ", 0), 0u);
    EXPECT_NE(transcript.find("\nksum: "), std::string::npos);
    // The tallies are the last two lines, library side first.
    const std::size_t harness = transcript.rfind("\nHAR RES: ");
    const std::size_t library = transcript.rfind("\nLIB RES: ");
    ASSERT_NE(harness, std::string::npos);
    ASSERT_NE(library, std::string::npos);
    // Each position is that of the newline before its tally, so the search starts one further on.
    // The next newline after the library line must be the one that opens the harness line, and the
    // one after that must be the transcript's last character.
    EXPECT_EQ(transcript.find('\n', library + 1), harness);
    EXPECT_EQ(transcript.find('\n', harness + 1), transcript.size() - 1);
}

TEST_F(HarnessProcess, ArgumentsChangeNothing) {
    HarnessWorkdir dir;
    // Started directly, not through runHarness, in order to pass arguments. The submission still
    // opens with the patch in the working directory, so the path given here was not used in its
    // place.
    const ProcessResult run =
        runProcess({(dir.path() / "runTest.out").string(), "--help", "PATCH_HERE/other"},
                   dir.path(), testing::simulatorEnvironment());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(openSubmission(dir, dir.patch()).find("LIB RES: "), std::string::npos);
}

TEST_F(HarnessProcess, OlderLongerSubmissionIsReplacedWhole) {
    HarnessWorkdir dir;
    // One mebibyte of filler, longer than a real submission. Writing over it without cutting it
    // short would leave its tail behind, which the size check would show.
    dir.write("submission.bin", std::string(1 << 20, 'A') + "\n");
    ASSERT_EQ(runHarness(dir).exitStatus, 0);
    EXPECT_LT(fs::file_size(dir.path() / "submission.bin"), std::size_t{1} << 20);
    EXPECT_NE(openSubmission(dir, dir.patch()).find("HAR RES: "), std::string::npos);
}

TEST_F(HarnessProcess, UnwritableDirectoryFailsLoudlyAndKeepsTheOldFile) {
    HarnessWorkdir dir;
    dir.write("submission.bin", "older submission\n");
    // Creating a file needs write permission on the directory, while the old submission itself
    // stays as it was. That makes the temporary file the step that fails.
    fs::permissions(dir.path(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Root writes anywhere; without the override it is held to the mode bits.
    const ProcessResult run =
        runProcess({"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search",
                    (dir.path() / "runTest.out").string()},
                   dir.path(), testing::simulatorEnvironment());
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("runTest.out: cannot create a temporary file beside submission.bin"),
              std::string::npos)
        << run.err;
    // The old contents survive because the new submission is first written to a temporary file
    // beside it, so a failure there never touches the old one.
    EXPECT_EQ(dir.read("submission.bin"), "older submission\n");
}

// Without the right to change identity the non-superuser cases would run as
// root and blame the facility for a refusal it was never asked to make.
TEST_F(HarnessProcess, IdentitySwitchThatFailsEndsTheRunWithoutASubmission) {
    HarnessWorkdir dir;
    dir.write("submission.bin", "older submission\n");
    // The process stays root but loses the capabilities that setuid and setgid need, so the switch
    // fails with "Operation not permitted".
    const ProcessResult run = runProcess({"/usr/bin/setpriv", "--bounding-set", "-setuid,-setgid",
                                          (dir.path() / "runTest.out").string()},
                                         dir.path(), testing::simulatorEnvironment());
    EXPECT_EQ(run.exitStatus, 8);
    EXPECT_EQ(run.out, "");
    // After what the header commands wrote on standard error, one line of its own.
    const std::string line = "runTest.out: cannot switch to the regular user: Operation not "
                             "permitted; submission.bin not written\n";
    // The line must be the last on standard error, either after other output or alone.
    EXPECT_TRUE(run.err.ends_with("\n" + line) || run.err == line) << run.err;
    // The first "runTest.out: " found must be the one that opens the final line, so the harness
    // reported the failure once and said nothing before it.
    EXPECT_EQ(run.err.find("runTest.out: "), run.err.size() - line.size()) << run.err;
    EXPECT_EQ(dir.read("submission.bin"), "older submission\n");
}

TEST_F(HarnessProcess, HeaderCommandThatCannotStartEndsTheRunWithoutASubmission) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer runtime itself needs more descriptors than this leaves";
#endif
    HarnessWorkdir dir;
    // Room for the loader and the patch file, none for popen's pipe.
    const ProcessResult run =
        runProcess({"/usr/bin/prlimit", "--nofile=4", (dir.path() / "runTest.out").string()},
                   dir.path(), testing::simulatorEnvironment());
    EXPECT_EQ(run.exitStatus, 5) << run.err;
    // The whole of standard error is compared, so the failure must be reported once and nothing
    // may be added after it.
    EXPECT_EQ(run.err, "runTest.out: popen() failed!\n");
    EXPECT_FALSE(dir.exists("submission.bin"));
}

TEST_F(HarnessProcess, IndependentDecoderReadsTheSubmission) {
    HarnessWorkdir dir("independent decoder\n");
    ASSERT_EQ(runHarness(dir).exitStatus, 0);
    // openssl takes the key as hex. The key still comes from the tests' own helper, so what is
    // checked independently is the base64 and the AES-256-CBC layer, not how the key is derived.
    const std::string key = testing::submissionKeyHex(dir.patch());
    // The shell returns the status of the last command in the pipe, so a failed decryption shows
    // in exitStatus.
    const ProcessResult decoded =
        runProcess({"/bin/sh", "-c",
                    "base64 -d submission.bin | openssl enc -d -aes-256-cbc -K " + key + " -iv " +
                        kSubmissionIvHex},
                   dir.path());
    ASSERT_EQ(decoded.exitStatus, 0) << decoded.err;
    EXPECT_EQ(decoded.out, openSubmission(dir, dir.patch()));
}

TEST_F(HarnessProcess, GradersToolOpensTheSubmission) {
    // The graders' tool may be left out of a build, in which case the test is skipped, not failed.
    if (!fs::exists(buildPath("proclog-grade"))) {
        GTEST_SKIP() << "proclog-grade is not built";
    }
    HarnessWorkdir dir;
    ASSERT_EQ(runHarness(dir).exitStatus, 0);
    // The patch and submission paths are relative, so they resolve in the scratch directory given
    // as the working directory. The output must equal what the tests' own openSubmission reads,
    // byte for byte.
    const ProcessResult opened = runProcess({buildPath("proclog-grade").string(), "open", "--patch",
                                             "PATCH_HERE/p1.diff", "submission.bin"},
                                            dir.path());
    ASSERT_EQ(opened.exitStatus, 0) << opened.err;
    EXPECT_EQ(opened.out, openSubmission(dir, dir.patch()));
}

} // namespace
} // namespace proclog
