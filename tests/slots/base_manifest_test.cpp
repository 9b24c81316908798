// The base's manifest: what differs, and whether building objects again
// mends it.
#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "slots/base_manifest.h"

namespace proclog {
namespace {

using testing::ScratchDir;

// Checks baseManifest by writing a tiny base into a scratch folder, damaging one file and
// comparing the manifests from before and after. manifestDifferences turns the two into paths, and
// mendableByBuilding judges from those paths alone.
const std::vector<std::string> kFolders = {"src", "obj", "pristine"};

// Only a damaged .o can be made again from what is left. The configuration lies under obj too, yet
// it is an input of the build, so the folder alone does not decide.
TEST(BaseManifest, NamesWhatDiffersAndWhetherBuildingMendsIt) {
    const struct {
        const char* name;
        const char* path; // written anew, or removed when `text` is null
        const char* text;
        std::vector<std::string> damaged;
        bool mendable;
    } cases[] = {
        {"an object flipped", "obj/kernel/fork.o", "tampered", {"obj/kernel/fork.o"}, true},
        {"an object gone", "obj/kernel/fork.o", nullptr, {"obj/kernel/fork.o"}, true},
        {"the configuration", "obj/.config", "CONFIG_X=y", {"obj/.config"}, false},
        {"a source file", "src/kernel/fork.c", "tampered", {"src/kernel/fork.c"}, false},
        {"a file added", "pristine/kernel/new.c", "", {"pristine/kernel/new.c"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.write("src/kernel/fork.c", "fork");
        dir.write("obj/kernel/fork.o", "object");
        dir.write("obj/.config", "CONFIG_PROCLOG=y");
        dir.write("pristine/kernel/sys.c", "sys");
        dir.write("seconds", "not in the manifest");
        const std::optional<std::string> manifest = baseManifest(dir.path(), kFolders, 4);
        ASSERT_TRUE(manifest);
        // The last argument, 4 or 1, must not change the manifest.
        EXPECT_TRUE(manifestDifferences(*manifest, *baseManifest(dir.path(), kFolders, 1)).empty());
        // Tests the pointer, not the length: the added file has an empty text and is still
        // written.
        if (c.text) {
            dir.write(c.path, c.text);
        } else {
            std::filesystem::remove(dir.path() / c.path);
        }
        const std::vector<std::string> damaged =
            manifestDifferences(*manifest, *baseManifest(dir.path(), kFolders, 4));
        EXPECT_EQ(damaged, c.damaged);
        EXPECT_EQ(mendableByBuilding(damaged), c.mendable);
    }
}

// src/b is written first but listed second, so the order is that of the paths. Two spaces part
// hash and path.
TEST(BaseManifest, ReadsAsSha256sumWritesIt) {
    ScratchDir dir;
    dir.write("src/b", "");
    dir.write("src/a", "abc");
    EXPECT_EQ(*baseManifest(dir.path(), {"src"}, 2),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  src/a\n"
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  src/b\n");
}

} // namespace
} // namespace proclog
