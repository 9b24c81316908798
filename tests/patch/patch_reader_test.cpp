// The one patch reader: paths as GNU patch takes them with -p1, canonical or
// refused, and hunks read by their lengths.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "patch/patch_reader.h"

namespace proclog {
namespace {

using namespace std::string_literals;

// A one-line change from OLD to NEW, as diff -u names them.
std::string change(const std::string& oldName, const std::string& newName) {
    // The names go in as given, so a case can carry quotes, control bytes or nothing at all. The
    // hunk stays the same, which leaves the names as the only cause of a refusal.
    return "--- " + oldName + "\n+++ " + newName + "\n@@ -1 +1 @@\n-a\n+b\n";
}

// A rename without changes has no "---" and "+++" lines and no hunk. The paths after "rename from"
// and "rename to" carry no a/ or b/, so nothing is stripped from them and "/x" is refused as it
// stands.
std::string gitRename(const std::string& from, const std::string& to) {
    return "diff --git a/" + from + " b/" + to + "\nsimilarity index 100%\nrename from " + from +
           "\nrename to " + to + "\n";
}

TEST(PatchReader, RefusesEveryPathThatIsNotCanonical) {
    // One leading folder goes before the check: "a//kernel/x.c" leaves "/kernel/x.c", refused for
    // its leading slash. The s suffix on one case keeps its zero byte in the string; a plain
    // literal would end there and name a/kernel/x, a good path.
    const struct {
        std::string patch;
        std::string refused; // the line's end: the path as shown and why
    } cases[] = {
        {change("a/kernel//proclog.c", "b/kernel//proclog.c"),
         "kernel//proclog.c (an empty component)"},
        {change("a/kernel/x.c", "b/arch/x86//syscall_64.tbl"),
         "arch/x86//syscall_64.tbl (an empty component)"},
        {change("a//kernel/x.c", "b/kernel/x.c"), "/kernel/x.c (a leading slash)"},
        {change("a/./kernel/x.c", "b/kernel/x.c"), "./kernel/x.c (a '.' component)"},
        {change("a/kernel/./x.c", "b/kernel/x.c"), "kernel/./x.c (a '.' component)"},
        {change("a/kernel/../../etc/passwd", "b/kernel/x.c"),
         "kernel/../../etc/passwd (a '..' component)"},
        {change("a/kernel/", "b/kernel/"), "kernel/ (a trailing slash)"},
        {change("/etc/passwd", "/etc/passwd"), "/etc/passwd (a leading slash)"},
        {change("Makefile", "Makefile"), "Makefile (no leading folder to strip)"},
        {change("a/kernel/x.c", ""), "canonical:  (an empty path)"},
        {change("a/kernel/x.c", "b/"), "canonical:  (an empty path)"},
        {change("a/kernel/x y.c", "b/kernel/x y.c"), "kernel/x y.c (a space)"},
        {change("\"a/kernel/x.c\"", "\"b/kernel/x.c\""), "\"a/kernel/x.c\" (a quoted name)"},
        {change("a/kernel/x\r.c", "b/kernel/x.c"), "kernel/x\\r.c (a control byte)"},
        {change("a/kernel/x\0.c"s, "b/kernel/x.c"), "kernel/x\\x00.c (a control byte)"},
        {gitRename("kernel/x.c", "kernel/x\t.c"), "kernel/x\\t.c (a control byte)"},
        {gitRename("kernel/x.c", "../x"), "../x (a '..' component)"},
        {gitRename("kernel/x.c", "/x"), "/x (a leading slash)"},
        {"diff --git a/x b/x b/y\nnew file mode 100644\n", "a/x b/x b/y (a space)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch);
        const ParsedPatch parsed = parsePatch(c.patch);
        ASSERT_FALSE(parsed.refusedPaths.empty());
        // Only the end is compared, as the message opens the same way for each path. The empty
        // paths are matched from "canonical:" on, because "(an empty path)" alone would not show
        // that nothing stands before it.
        EXPECT_TRUE(parsed.refusedPaths.front().ends_with(c.refused))
            << parsed.refusedPaths.front();
    }
    // Both sides name the same bad path, and it is reported once.
    EXPECT_EQ(parsePatch(change("a/kernel//proclog.c", "b/kernel//proclog.c")).refusedPaths,
              std::vector<std::string>{"the patch names a path that is not canonical: "
                                       "kernel//proclog.c (an empty component)"});
}

TEST(PatchReader, TakesDiffAndGitHeadsWithMinusP1) {
    // Five files back to back. The first has a timestamp behind a tab, a trailing space and
    // carriage returns, none of which may end up in a path.
    const std::string patch = "diff --git a/kernel/sys.c b/kernel/sys.c\n"
                              "index 1234567..89abcde 100644\n"
                              "--- a/kernel/sys.c\t2024-01-01 00:00:00\r\n"
                              "+++ b/kernel/sys.c \r\n"
                              "@@ -10,2 +10,2 @@ static int f(void)\r\n"
                              " context\r\n"
                              "+++ b/../../etc/passwd\r\n"
                              "--- a/../x\r\n"
                              "diff --git a/kernel/new.h b/kernel/new.h\n"
                              "new file mode 100644\n"
                              "--- /dev/null\n"
                              "+++ b/kernel/new.h\n"
                              "@@ -0,0 +1 @@\n"
                              "+int x;\n"
                              "diff --git a/empty b/empty\n"
                              "deleted file mode 100644\n" +
                              gitRename("CREDITS", "CREDITS.txt") +
                              "diff --git a/CREDITS b/docs/CREDITS\ncopy from CREDITS\ncopy to "
                              "docs/CREDITS\n";
    const ParsedPatch parsed = parsePatch(patch);
    // gtest evaluates the streamed message only on failure, so front() is not called on the empty
    // list.
    EXPECT_TRUE(parsed.refusedPaths.empty()) << parsed.refusedPaths.front();
    EXPECT_TRUE(parsed.problems.empty());
    ASSERT_EQ(parsed.files.size(), 5u);
    // The "+++ " and "--- " lines inside the hunk are its content.
    const PatchFile& sys = parsed.files[0];
    EXPECT_EQ(sys.oldPath, "kernel/sys.c");
    EXPECT_EQ(sys.newPath, "kernel/sys.c");
    ASSERT_EQ(sys.added.size(), 1u);
    EXPECT_EQ(sys.added[0].text, "++ b/../../etc/passwd");
    EXPECT_EQ(sys.added[0].number, 11);
    EXPECT_EQ(sys.removed, std::vector<std::string>{"-- a/../x"});
    ASSERT_EQ(sys.hunks.size(), 1u);
    EXPECT_EQ(sys.hunks[0].text, "@@ -10,2 +10,2 @@ static int f(void)\n context\n+++ "
                                 "b/../../etc/passwd\n--- a/../x\n");
    // /dev/null becomes kNoFile, and path() then gives the side that exists. The deleted file
    // below has no "+++" line; its mode line is enough.
    EXPECT_EQ(parsed.files[1].oldPath, kNoFile);
    EXPECT_EQ(parsed.files[1].path(), "kernel/new.h");
    EXPECT_EQ(parsed.files[2].newPath, kNoFile);
    EXPECT_EQ(parsed.files[2].path(), "empty");
    EXPECT_TRUE(parsed.files[3].renamed);
    EXPECT_EQ(parsed.files[3].oldPath, "CREDITS");
    EXPECT_EQ(parsed.files[3].newPath, "CREDITS.txt");
    EXPECT_TRUE(parsed.files[4].copied);
    // Sorted by byte, capitals first, and each path once: CREDITS is the source of both the rename
    // and the copy.
    EXPECT_EQ(namedPaths(parsed),
              (std::vector<std::string>{"CREDITS", "CREDITS.txt", "docs/CREDITS", "empty",
                                        "kernel/new.h", "kernel/sys.c"}));
}

// Line numbers past any file are no head: counting on from them would
// overflow.
TEST(PatchReader, AHeadPastAnyFileIsNoHunk) {
    const ParsedPatch parsed =
        parsePatch("--- a/x/y\n+++ b/x/y\n@@ -1 +9223372036854775807 @@\n+a\n+b\n");
    // The start is the largest signed 64-bit number, so "+b" could have none. The file stays
    // listed, for its names were read before the head was rejected.
    EXPECT_EQ(parsed.problems, std::vector<std::string>{"not a unified diff"});
    ASSERT_EQ(parsed.files.size(), 1u);
    EXPECT_TRUE(parsed.files[0].added.empty());
}

TEST(PatchReader, TheReferencePatchIsCanonical) {
    std::ifstream file(PATCH_REFERENCE_PATCH);
    std::stringstream text;
    text << file.rdbuf();
    const ParsedPatch parsed = parsePatch(text.str());
    EXPECT_TRUE(parsed.refusedPaths.empty());
    // This list also catches a reference patch that could not be opened: empty text names no path
    // at all, which the check above would not notice.
    EXPECT_EQ(namedPaths(parsed),
              (std::vector<std::string>{"arch/x86/entry/syscalls/syscall_64.tbl",
                                        "include/linux/proclog_contract.h", "kernel/Makefile",
                                        "kernel/proclog.c"}));
}

} // namespace
} // namespace proclog
