// `patch-paths`: what the kernel build's scripts take of a patch, and the
// statuses they tell a refused patch from a failure of the tool by.
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "scratch_dir.h"

namespace proclog {
namespace {

using testing::runTool;
using testing::ScratchDir;
using testing::ToolRun;

// Writes small patches to a scratch folder and checks what patch-paths prints for them: the paths
// in the file headers or, with --syscalls, the names of system calls on added lines. A refused
// patch gives status 1 and a reason on stderr, a patch file that is not there status 2; stdout
// stays empty in both cases.
TEST(PatchPathsCommand, PrintsPathsOrSystemCallsOrRefuses) {
    ScratchDir dir;
    dir.write("good.diff", "--- a/kernel/sys.c\n+++ b/kernel/sys.c\n@@ -1,3 +1,4 @@\n"
                           "-SYSCALL_DEFINE0(removed)\n"
                           " SYSCALL_DEFINE0(context)\n"
                           "+  SYSCALL_DEFINE1(added, int, level)\n"
                           "+COMPAT_SYSCALL_DEFINE2(compat, int, a, int, b)\n"
                           " }\n"
                           "--- a/kernel/fork.c\n+++ b/kernel/exit.c\n@@ -1 +1 @@\n-a\n+b\n");
    const ToolRun paths = runTool({"patch-paths", (dir.path() / "good.diff").string()});
    EXPECT_EQ(paths.status, 0) << paths.err;
    // Both header sides count, so fork.c and exit.c are each listed; sys.c, named on both sides,
    // comes out once, and the order is sorted, not that of the patch.
    EXPECT_EQ(paths.out, "kernel/exit.c\nkernel/fork.c\nkernel/sys.c\n");
    const ToolRun calls =
        runTool({"patch-paths", "--syscalls", (dir.path() / "good.diff").string()});
    EXPECT_EQ(calls.status, 0) << calls.err;
    // The calls on the removed and the context line are left out; spaces after the plus sign and
    // the COMPAT_ form do not keep a call from being listed.
    EXPECT_EQ(calls.out, "added\ncompat\n");

    dir.write("slashes.diff", "--- a/kernel//proclog.c\n+++ b/kernel//proclog.c\n@@ -1 +1,2 @@\n"
                              " x\n+/* a comment */\n");
    const ToolRun refused = runTool({"patch-paths", (dir.path() / "slashes.diff").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "patch-paths: the patch names a path that is not canonical: "
                           "kernel//proclog.c (an empty component)\n");

    const ToolRun missing = runTool({"patch-paths", (dir.path() / "none.diff").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
}

} // namespace
} // namespace proclog
