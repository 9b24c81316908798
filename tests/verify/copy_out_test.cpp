// Taking a file out of a sandbox's folder: only a regular file of the
// sandbox's user, within its bound, reached without following a link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "scratch_dir.h"
#include "verify/copy_out.h"

namespace proclog::testing {
namespace {

namespace fs = std::filesystem;

struct Sandbox {
    ScratchDir root;
    fs::path obj() const { return root.path() / "obj"; }
    fs::path out() const { return root.path() / "out"; }
    Sandbox() {
        fs::create_directories(obj() / "arch");
        fs::create_directories(out());
        root.write("secret", "root's alone\n");
        root.write("obj/System.map", "ffffffff81000000 T _text\n");
    }
    CopyOutResult copy(const std::string& path, std::string& error, std::size_t limit = 1 << 20,
                       std::optional<uid_t> owner = getuid()) const {
        return copyOut({obj(), path, out() / "System.map", limit, owner}, error);
    }
};

TEST(CopyOut, CopiesARegularFileOfTheSandboxesUser) {
    const Sandbox sandbox;
    std::string error;
    ASSERT_EQ(sandbox.copy("System.map", error), CopyOutResult::Copied) << error;
    EXPECT_EQ(sandbox.root.read("out/System.map"), "ffffffff81000000 T _text\n");
    sandbox.root.write("obj/arch/bzImage", "image");
    fs::permissions(sandbox.obj() / "arch/bzImage", static_cast<fs::perms>(06777));
    ASSERT_EQ(sandbox.copy("arch/bzImage", error), CopyOutResult::Copied) << error;
    EXPECT_EQ(sandbox.root.read("out/System.map"), "image");
    EXPECT_EQ(fs::status(sandbox.out() / "System.map").permissions(), static_cast<fs::perms>(0755));
    // Nothing beside the copy: no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.out()), fs::directory_iterator()), 1);
}

// What a build's last step may leave under the image's name, each refused
// with an older copy left as it was and nothing of the target taken.
TEST(CopyOut, RefusesWhatIsNotTheSandboxesOwnRegularFile) {
    const struct {
        const char* name;
        std::function<void(const Sandbox&)> plant;
        std::string path;
        const char* why;
    } cases[] = {
        {"a link to a root-only file",
         [](const Sandbox& s) { fs::create_symlink(s.root.path() / "secret", s.obj() / "map"); },
         "map", "is a symbolic link"},
        {"a link to /dev/zero",
         [](const Sandbox& s) { fs::create_symlink("/dev/zero", s.obj() / "map"); }, "map",
         "is a symbolic link"},
        {"a link on the way",
         [](const Sandbox& s) { fs::create_symlink(s.root.path(), s.obj() / "up"); }, "up/secret",
         "is not a folder"},
        {"a FIFO", [](const Sandbox& s) { ASSERT_EQ(mkfifo((s.obj() / "map").c_str(), 0644), 0); },
         "map", "is not a regular file"},
        {"a folder", [](const Sandbox& s) { fs::create_directory(s.obj() / "map"); }, "map",
         "is not a regular file"},
        {"a hard link to another's file",
         [](const Sandbox& s) { fs::create_hard_link(s.root.path() / "secret", s.obj() / "map"); },
         "map", "belongs to user"},
        {"a file past the bound",
         [](const Sandbox& s) { s.root.write("obj/map", std::string(65, 'x')); }, "map",
         "is larger than 64 bytes"},
        {"no file", [](const Sandbox&) {}, "map", "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Sandbox sandbox;
        sandbox.root.write("out/System.map", "older");
        c.plant(sandbox);
        // A hard link is the owner's file: seen from the sandbox's user, whom
        // the test plays with another uid than the planted file's.
        const std::optional<uid_t> owner =
            std::string(c.why) == "belongs to user" ? std::optional<uid_t>(getuid() + 1) : getuid();
        std::string error;
        EXPECT_EQ(sandbox.copy(c.path, error, 64, owner), CopyOutResult::Refused);
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(sandbox.root.read("out/System.map"), "older");
        EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.out()), fs::directory_iterator()),
                  1);
    }
}

TEST(CopyOut, FailsOnOurSideWhenThePathLeavesTheFolderOrTheCopyCannotBeWritten) {
    const Sandbox sandbox;
    std::string error;
    for (const std::string path : {"../secret", "/etc/passwd", "arch//x", "./System.map", ""}) {
        EXPECT_EQ(sandbox.copy(path, error), CopyOutResult::Failed) << path;
    }
    EXPECT_EQ(copyOut({sandbox.obj(), "System.map", sandbox.root.path() / "none" / "map", 1 << 20,
                       std::nullopt},
                      error),
              CopyOutResult::Failed);
    fs::create_symlink(sandbox.obj(), sandbox.root.path() / "linked");
    EXPECT_EQ(copyOut({sandbox.root.path() / "linked", "System.map", sandbox.out() / "map", 1 << 20,
                       std::nullopt},
                      error),
              CopyOutResult::Failed);
}

} // namespace
} // namespace proclog::testing
