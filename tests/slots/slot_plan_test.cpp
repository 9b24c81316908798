// What a student's build in a slot redoes: a small Linux, a reference patch
// built into the base, and patches that each make other files differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "patch/patch_reader.h"
#include "scratch_dir.h"
#include "slots/slot_plan.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Lays out a miniature base in a scratch folder, stages a patched tree beside it and checks what
// the slot code concludes from the two. slotChanges names the files in which the base must change,
// staleObjects turns them into objects to remove and to look for afterwards, and changedTable
// picks out the system call table. stageFault and pristineOf are tested on the same base. The last
// two tests need no base: they check missingFromBuild against file times and a symbol map, and
// definedSyscalls against a patch.
const std::string kTable = "arch/x86/entry/syscalls/syscall_64.tbl";

// Linux: these files. The reference adds kernel/proclog.c and changes
// kernel/sys.c and the table; the base is built, so the compiled files have
// objects (drivers/unbuilt.c is not in the configuration).
class SlotPlanTest : public ::testing::Test {
  protected:
    // The order matters: keepPristine copies the files named in reference.paths as they are at
    // that moment, so it has to run before the reference is written over them. Run later, it would
    // keep sys+reference as the text of Linux.
    void SetUp() override {
        const std::map<std::string, std::string> linux = {{"kernel/sys.c", "sys"},
                                                          {"kernel/fork.c", "fork"},
                                                          {"include/linux/sched.h", "sched"},
                                                          {kTable, "table"},
                                                          {"init/main.c", "main"},
                                                          {"arch/x86/entry/entry_64.S", "entry"},
                                                          {"drivers/unbuilt.c", "unbuilt"}};
        for (const auto& [path, text] : linux) {
            dir.write("base/src/" + path, text);
        }
        // As prepare-base makes it: Linux's files kept, then the reference.
        dir.write("base/reference.paths", "kernel/proclog.c\nkernel/sys.c\n" + kTable + "\n");
        std::string error;
        // kernel/proclog.c is named in reference.paths but does not exist yet. That is no error;
        // it has no pristine copy.
        ASSERT_TRUE(keepPristine(*readSlotBase(dir.path() / "base"), error)) << error;
        dir.write("base/src/kernel/sys.c", "sys+reference");
        dir.write("base/src/" + kTable, "table+reference");
        dir.write("base/src/kernel/proclog.c", "facility");
        // These objects stand for a finished build of the reference. Which sources have one is
        // what tells a compiled file from one outside the configuration.
        for (const char* object : {"kernel/sys.o", "kernel/fork.o", "kernel/proclog.o",
                                   "init/main.o", "arch/x86/entry/entry_64.o"}) {
            dir.write(std::string("obj/") + object, "object");
        }
        base = *readSlotBase(dir.path() / "base");
    }

    // The stage after the patch: plain Linux's files of its paths, then the
    // patch's own (nothing: the patch deletes the file).
    fs::path patched(const std::vector<std::string>& paths,
                     const std::map<std::string, std::optional<std::string>>& files) {
        const fs::path tree = dir.path() / "stage";
        // The cases of a test share this folder, and a file left from the case before would count
        // as part of the next patch.
        fs::remove_all(tree);
        fs::create_directories(tree);
        std::string error;
        // A path that Linux does not have, such as kernel/mylog.c, must pass here too; the patch's
        // own text follows below.
        EXPECT_TRUE(stagePristine(base, paths, tree, error)) << error;
        for (const auto& [path, text] : files) {
            if (text) {
                dir.write("stage/" + path, *text);
            } else {
                fs::remove(tree / path);
            }
        }
        return tree;
    }

    // The fixture is built anew for each test, so a link or file that one test adds to the base is
    // not seen by another.
    ScratchDir dir;
    SlotBase base;
};

std::vector<std::string> pathsOf(const std::vector<SlotChange>& changes) {
    std::vector<std::string> paths;
    for (const SlotChange& change : changes) {
        paths.push_back(change.path);
    }
    return paths;
}

using Files = std::map<std::string, std::optional<std::string>>;
// Not sorted, as the table comes last. The cases pass it on like this, while the expected changes
// are in path order.
const std::vector<std::string> kReference = {"kernel/proclog.c", "kernel/sys.c", kTable};
const Files kReferenceFiles = {{"kernel/proclog.c", "facility"},
                               {"kernel/sys.c", "sys+reference"},
                               {kTable, "table+reference"}};
Files referenceWith(const Files& changed) {
    Files files = changed;
    files.insert(kReferenceFiles.begin(), kReferenceFiles.end());
    return files;
}
// Adds the reference's paths to those given and sorts the whole; a path given twice would stay
// twice.
std::vector<std::string> referenceAnd(std::vector<std::string> paths) {
    paths.insert(paths.end(), kReference.begin(), kReference.end());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// What counts is the difference from the built base, not from Linux. The reference's own patch
// therefore changes nothing, while leaving kernel/sys.c as Linux has it is a change, since the
// base holds sys+reference.
TEST_F(SlotPlanTest, RebuildsTheObjectsOfWhatThePatchMakesDiffer) {
    const struct {
        const char* name;
        std::vector<std::string> paths;
        Files files;
        // removed lists the existing objects of changed sources; checked lists those of them that
        // the build must bring back. A deleted init/main.c has its object removed but not checked,
        // as no source is left to compile. A header has no object of its own, and
        // drivers/unbuilt.c has none on disk, so both appear in neither list.
        std::vector<std::string> changed, removed, checked;
        bool table;
    } cases[] = {
        {"the reference itself", kReference, kReferenceFiles, {}, {}, {}, false},
        {"its own facility",
         kReference,
         referenceWith({{"kernel/proclog.c", "mine"}}),
         {"kernel/proclog.c"},
         {"kernel/proclog.o"},
         {"kernel/proclog.o"},
         false},
        // The reference's file the patch leaves out must not exist, and
        // the new one is compiled because its object is nowhere yet.
        {"the facility in a file of its own",
         {"kernel/mylog.c", "kernel/sys.c", kTable},
         {{"kernel/mylog.c", "mine"},
          {"kernel/sys.c", "sys+reference"},
          {kTable, "table+reference"}},
         {"kernel/mylog.c", "kernel/proclog.c"},
         {"kernel/proclog.o"},
         {},
         false},
        {"a reference file left as Linux has it",
         {"kernel/proclog.c", kTable},
         {{"kernel/proclog.c", "facility"}, {kTable, "table+reference"}},
         {"kernel/sys.c"},
         {"kernel/sys.o"},
         {"kernel/sys.o"},
         false},
        {"a header and an assembly file",
         referenceAnd({"include/linux/sched.h", "arch/x86/entry/entry_64.S"}),
         referenceWith({{"include/linux/sched.h", "sched2"}, {"arch/x86/entry/entry_64.S", "e2"}}),
         {"arch/x86/entry/entry_64.S", "include/linux/sched.h"},
         {"arch/x86/entry/entry_64.o"},
         {"arch/x86/entry/entry_64.o"},
         false},
        {"a file the configuration does not build",
         referenceAnd({"drivers/unbuilt.c"}),
         referenceWith({{"drivers/unbuilt.c", "changed"}}),
         {"drivers/unbuilt.c"},
         {},
         {},
         false},
        {"a Linux file deleted",
         referenceAnd({"init/main.c"}),
         referenceWith({{"init/main.c", std::nullopt}}),
         {"init/main.c"},
         {"init/main.o"},
         {},
         false},
        {"other system call numbers",
         kReference,
         {{"kernel/proclog.c", "facility"}, {"kernel/sys.c", "sys+reference"}, {kTable, "mine"}},
         {kTable},
         {},
         {},
         true},
        {"a Linux file named but left as it was",
         referenceAnd({"kernel/fork.c"}),
         referenceWith({{"kernel/fork.c", "fork"}}),
         {},
         {},
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tree = patched(c.paths, c.files);
        // Looks at the patch's paths and at the reference's together, which is how
        // kernel/proclog.c turns up as changed in the case whose patch never names it. A path with
        // equal text on both sides, like kernel/fork.c in the last case, drops out.
        const std::vector<SlotChange> changes = slotChanges(base, c.paths, tree);
        EXPECT_EQ(pathsOf(changes), c.changed);
        // This only lists objects and deletes none: kernel/proclog.o is named in the second case
        // and again in the third, from the same folder.
        const StaleObjects stale = staleObjects(changes, dir.path() / "obj");
        EXPECT_EQ(stale.removed, c.removed);
        EXPECT_EQ(stale.checked, c.checked);
        EXPECT_EQ(changedTable(changes, kTable).has_value(), c.table);
    }
}

// The second field of a change is the file to copy from, and an empty one means that the path is
// to be gone. The changes come in path order, whichever side they are from.
TEST_F(SlotPlanTest, EachChangeNamesTheFileItTakes) {
    const fs::path tree = patched({"kernel/proclog.c", "init/main.c"},
                                  {{"kernel/proclog.c", "mine"}, {"init/main.c", std::nullopt}});
    // Linux's own sys.c and table for the reference paths left out, the
    // stage's file for the patch's, none for a deleted one.
    EXPECT_EQ(slotChanges(base, {"init/main.c", "kernel/proclog.c"}, tree),
              (std::vector<SlotChange>{
                  {kTable, (dir.path() / "base/pristine" / kTable).string()},
                  {"init/main.c", ""},
                  {"kernel/proclog.c", (tree / "kernel/proclog.c").string()},
                  {"kernel/sys.c", (dir.path() / "base/pristine/kernel/sys.c").string()}}));
    // A deleted table has no file to name, so the answer is one that reads as empty. It differs
    // from no value, which says that the table did not change.
    EXPECT_EQ(changedTable({{kTable, ""}}, kTable), "/dev/null");
}

// Both faults come from comparing the paths with the base: include/linux is a folder there because
// sched.h lies in it, and kernel/sys.c is a file, so nothing can lie below it.
TEST_F(SlotPlanTest, RefusesATreeThatCannotReplaceTheBasesFiles) {
    const struct {
        const char* name;
        std::vector<std::string> paths;
        Files files;
        std::optional<std::string> fault;
    } cases[] = {
        {"plain files", kReference, kReferenceFiles, std::nullopt},
        {"a file where Linux has a folder",
         {"include/linux"},
         {{"include/linux", "x"}},
         "the patch makes a file where the tree has a folder: include/linux"},
        {"a file inside a file",
         {"kernel/sys.c/inner.c"},
         {{"kernel/sys.c/inner.c", "x"}},
         "the patch puts a file inside a file of the tree: kernel/sys.c/inner.c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tree = dir.path() / "stage";
        fs::remove_all(tree);
        for (const auto& [path, text] : c.files) {
            // No case here deletes a file, so the text is read without asking whether there is
            // one.
            dir.write("stage/" + path, *text);
        }
        EXPECT_EQ(stageFault(base, c.paths, tree), c.fault);
    }
    // No path names the link, so finding it means that the staged tree itself is walked. The file
    // left from the last case raises no fault, as its path is not passed this time.
    fs::create_symlink("/etc/shadow", dir.path() / "stage/link");
    EXPECT_EQ(stageFault(base, {}, dir.path() / "stage"),
              "the patch makes something other than regular files");
}

// A file that the reference changed comes from the pristine copies, and one that it left alone
// from the source tree, where it is still Linux's. A folder is no file and gives nothing.
TEST_F(SlotPlanTest, PristineFilesAreLinuxsNeverTheBasesLinks) {
    fs::create_symlink("sys.c", dir.path() / "base/src/kernel/link.c");
    EXPECT_EQ(pristineOf(base, "kernel/sys.c"), dir.path() / "base/pristine/kernel/sys.c");
    EXPECT_EQ(pristineOf(base, "kernel/fork.c"), dir.path() / "base/src/kernel/fork.c");
    EXPECT_EQ(pristineOf(base, "kernel/proclog.c"), std::nullopt); // not in Linux
    EXPECT_EQ(dir.read("base/pristine/kernel/sys.c"), "sys");
    // The link leads to the base's sys.c, which holds sys+reference; following it would pass the
    // reference's text off as Linux's.
    EXPECT_EQ(pristineOf(base, "kernel/link.c"), std::nullopt);
    EXPECT_EQ(pristineOf(base, "kernel"), std::nullopt);
}

// An object is in the kernel only if it exists and is no newer than vmlinux. The complaints come
// in the order of the arguments, system calls before objects.
TEST(SlotBuild, SaysWhyTheKernelDoesNotCarryThePatch) {
    ScratchDir dir;
    const fs::path obj = dir.path();
    dir.write("kernel/old.o", "");
    dir.write("vmlinux", "");
    dir.write("kernel/new.o", "");
    // Files written moments apart have times too close to tell, so they are set: old.o is an hour
    // older than vmlinux, and new.o, at -1 + 2 hours, an hour newer, hence not linked into it.
    const auto past = fs::last_write_time(obj / "vmlinux") - std::chrono::hours(1);
    fs::last_write_time(obj / "kernel/old.o", past);
    fs::last_write_time(obj / "kernel/new.o", past + std::chrono::hours(2));
    // The second symbol has one letter too many, so a search for sys_proclog_set_level as mere
    // text would find it. The name must end where the symbol does, while the __x64_ before it is
    // allowed.
    const std::string map = "ffffffff81000000 T __x64_sys_proclog_log\n"
                            "ffffffff81000010 T __x64_sys_proclog_set_levelx\n";
    EXPECT_EQ(missingFromBuild({"proclog_log", "proclog_set_level"}, map,
                               {"kernel/old.o", "kernel/new.o", "kernel/gone.o"}, obj, "vmlinux"),
              (std::vector<std::string>{
                  "sys_proclog_set_level is not in System.map",
                  "kernel/new changed but kernel/new.o was not compiled into this kernel",
                  "kernel/gone changed but kernel/gone.o was not compiled into this kernel"}));
}

// The names come sorted and once each, though proclog_log is defined twice and before proclog_get
// in the alphabet's reverse. The compat form counts like the plain one, a space before the macro
// does no harm, and a definition inside a comment is none.
TEST(SlotBuild, TheSystemCallsAPatchDefines) {
    const std::string patch = "--- a/kernel/x.c\n+++ b/kernel/x.c\n@@ -1,0 +1,4 @@\n"
                              "+SYSCALL_DEFINE2(proclog_log, int, level)\n"
                              "+ COMPAT_SYSCALL_DEFINE1(proclog_get, int, x)\n"
                              "+// SYSCALL_DEFINE0(commented)\n"
                              "+SYSCALL_DEFINE2(proclog_log, int, level)\n";
    EXPECT_EQ(definedSyscalls(parsePatch(patch)),
              (std::vector<std::string>{"proclog_get", "proclog_log"}));
}

} // namespace
} // namespace proclog
