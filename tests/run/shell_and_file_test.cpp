// The run's pieces that need no kernel: the header commands' capture and the
// whole-file replacement of submission.bin.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "run/shell_command.h"
#include "run/submission_run.h"
#include "scratch_dir.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

struct ShellCase {
    const char* command;
    std::string output;
};

class ShellCommand : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ShellCommand, CapturesStandardOutputUnchanged) {
    EXPECT_EQ(runShellCommand(GetParam().command), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellCommand,
    ::testing::Values(ShellCase{"printf '#1 SMP PREEMPT_DYNAMIC\\n'", "#1 SMP PREEMPT_DYNAMIC\n"},
                      ShellCase{"printf 'no newline'", "no newline"},
                      // Longer than one 128-byte read piece, and exactly one piece.
                      ShellCase{"printf '%0300d\\n' 0", std::string(300, '0') + "\n"},
                      ShellCase{"printf '%0127d' 0", std::string(127, '0')},
                      ShellCase{"printf 'a\\n\\nb\\n'", "a\n\nb\n"}, ShellCase{"true", ""},
                      // Standard error is not captured; a failing command is not an error.
                      ShellCase{"cksum /nonexistent/vmlinuz 2>/dev/null", ""}));

TEST(WriteFileAtomically, ReplacesALongerFileWhole) {
    ScratchDir dir;
    dir.write("submission.bin", std::string(10000, 'o'));
    std::string error;
    ASSERT_TRUE(writeFileAtomically((dir.path() / "submission.bin").string(), "new\n", error))
        << error;
    EXPECT_EQ(dir.read("submission.bin"), "new\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomically, FailureLeavesNothingBehindAndSaysWhy) {
    ScratchDir dir;
    std::string error;
    EXPECT_FALSE(
        writeFileAtomically((dir.path() / "missing" / "submission.bin").string(), "x", error));
    EXPECT_NE(error.find("temporary file"), std::string::npos) << error;

    // A folder in the file's place cannot be renamed over: the temporary goes.
    fs::create_directory(dir.path() / "submission.bin");
    error.clear();
    EXPECT_FALSE(writeFileAtomically((dir.path() / "submission.bin").string(), "x", error));
    EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

} // namespace
} // namespace proclog
