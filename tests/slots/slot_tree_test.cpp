// A slot's tree brought back to the base's by the base's listing, whatever
// an earlier build left in it.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "scratch_dir.h"
#include "slots/slot_tree.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(SlotTree, ResetUndoesWhateverTheLastBuildLeft) {
    ScratchDir dir;
    dir.write("base/kernel/sys.c", "sys");
    dir.write("base/kernel/fork.c", "fork");
    dir.write("base/include/linux/sched.h", "sched");
    fs::create_symlink("sys.c", dir.path() / "base/kernel/link.c");
    const fs::path base = dir.path() / "base";
    const fs::path slot = dir.path() / "slot";
    fs::create_directory(slot);
    const std::string listing = *treeListing(base);
    std::string error;
    ASSERT_TRUE(resetSlot(base, listing, slot, error)) << error; // an empty slot filled
    ASSERT_EQ(*treeListing(slot), listing);

    // A file written over (a copy, another inode), one new, one gone, a
    // new folder with files, a folder gone.
    fs::remove(slot / "kernel/sys.c");
    dir.write("slot/kernel/sys.c", "student");
    dir.write("slot/kernel/proclog.c", "student");
    dir.write("slot/drivers/new/x.c", "student");
    fs::remove(slot / "kernel/fork.c");
    fs::remove_all(slot / "include");
    ASSERT_NE(*treeListing(slot), listing);

    ASSERT_TRUE(resetSlot(base, listing, slot, error)) << error;
    EXPECT_EQ(*treeListing(slot), listing);
    EXPECT_EQ(dir.read("slot/kernel/sys.c"), "sys");
    EXPECT_TRUE(fs::is_symlink(slot / "kernel/link.c"));
}

TEST(SlotTree, ASlotOfAnotherBaseIsEmptiedFirst) {
    ScratchDir dir;
    dir.write("base/src/kernel/sys.c", "sys");
    dir.write("base/listing", *treeListing(dir.path() / "base/src"));
    dir.write("base/ready", "6.1 with our fragment");
    const auto slot = dir.path() / "slot";
    std::string error;
    ASSERT_TRUE(refreshSlot(dir.path() / "base", slot, error)) << error; // no slot yet
    EXPECT_EQ(dir.read("slot/src/kernel/sys.c"), "sys");
    EXPECT_EQ(dir.read("slot/ready"), "6.1 with our fragment");

    // The same base: only the tree is brought back, the rest is the build's.
    dir.write("slot/obj/kernel/sys.o", "object");
    dir.write("slot/src/kernel/new.c", "student");
    ASSERT_TRUE(refreshSlot(dir.path() / "base", slot, error)) << error;
    EXPECT_FALSE(dir.exists("slot/src/kernel/new.c"));
    EXPECT_TRUE(dir.exists("slot/obj/kernel/sys.o"));

    dir.write("base/ready", "6.12 with a course's fragment");
    ASSERT_TRUE(refreshSlot(dir.path() / "base", slot, error)) << error;
    EXPECT_FALSE(dir.exists("slot/obj"));
    EXPECT_EQ(*treeListing(slot / "src"), dir.read("base/listing"));
    EXPECT_EQ(dir.read("slot/ready"), "6.12 with a course's fragment");
}

TEST(SlotTree, ListingNamesKindsAndInodesInByteOrder) {
    ScratchDir dir;
    dir.write("a-b", "");
    dir.write("a/x", "");
    struct stat status {};
    ASSERT_EQ(lstat((dir.path() / "a-b").c_str(), &status), 0);
    // A folder's line sorts before its neighbours' and its children's
    // ("a\td" < "a-b" < "a/x"), so the listing creates parents first.
    const std::string listing = *treeListing(dir.path());
    EXPECT_EQ(listing.substr(0, listing.find("a/x")),
              "a\td\na-b\tf " + std::to_string(status.st_ino) + "\n");
    EXPECT_FALSE(treeListing(dir.path() / "missing"));
}

} // namespace
} // namespace proclog
