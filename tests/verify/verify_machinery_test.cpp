// A re-run the machine failed says nothing of the student: it is never
// kept to reuse, and one kept from before is tried again. And what verify
// needs of the machine is told before any work.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "verify/preflight.h"
#include "verify/rerun.h"
#include "verify/store.h"

namespace proclog::testing {
namespace {

namespace fs = std::filesystem;

class StoreOfMachineryFailures : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(store.stage(key, "--- a/p\n+++ b/p\n", "lib1", "lib2"));
        fs::create_directories(store.unitDir(key));
        fs::create_directories(store.dir(key) / "second");
    }
    void unitVerdict(const std::string& folder, const std::string& verdict) const {
        scratch.write((fs::path(".store") / key / folder / "verdict.json").string(),
                      R"({"verdict": ")" + verdict + R"(", "summary": "s"})");
    }
    ScratchDir scratch;
    Store store{scratch.path() / ".store", "machinery-digest", "secret"};
    std::string key = store.keyOf("--- a/p\n+++ b/p\n", "lib1", "lib2");
};

TEST_F(StoreOfMachineryFailures, OnlyARunThatSaysSomethingOfTheStudentIsKept) {
    struct Case {
        const char* verdict;
        const char* audit; // audit-status, or nullptr
        bool kept;
    };
    const Case cases[] = {
        {"full-score", nullptr, true},     {"patch-does-not-apply", nullptr, true},
        {"run-not-trusted", "same", true}, {"machinery-failed", nullptr, false},
        {"full-score", "differs", false},  {nullptr, nullptr, false}, // no verdict.json
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.verdict != nullptr) {
            unitVerdict("unit", c.verdict);
            unitVerdict("second", c.verdict);
        }
        if (c.audit != nullptr) {
            scratch.write((fs::path(".store") / key / "unit" / "audit-status").string(),
                          std::string(c.audit) + "\n");
        }
        const std::string which =
            std::string(c.verdict ? c.verdict : "none") + " " + (c.audit ? c.audit : "");
        EXPECT_EQ(store.markComplete(key), c.kept) << which;
        EXPECT_EQ(store.complete(key), c.kept) << which;
        if (c.audit == nullptr) {
            EXPECT_EQ(store.seal(key, "second"), c.kept) << which;
            EXPECT_EQ(store.sealed(key, "second"), c.kept) << which;
        }
    }
}

// Kept by an earlier verify: found, it is tried again, as the machine's
// failure and not as a re-run edited after the fact.
TEST_F(StoreOfMachineryFailures, OneKeptFromBeforeIsRunAgain) {
    unitVerdict("unit", "full-score");
    ASSERT_TRUE(store.markComplete(key));
    ASSERT_TRUE(store.complete(key));
    unitVerdict("unit", "machinery-failed");
    bool tampered = true;
    EXPECT_FALSE(store.complete(key, &tampered));
    EXPECT_FALSE(tampered);
}

TEST(VerifyPreflight, EachMissingProgramIsALineNamingItsPackage) {
    ScratchDir bin;
    for (const char* name : {"setpriv", "prlimit", "flock", "qemu-system-x86_64", "busybox", "make",
                             "gcc", "patch", "flex", "bison", "bc", "xz", "lz4", "squeue"}) {
        bin.write(name, "#!/bin/sh\n");
        fs::permissions(bin.path() / name, fs::perms::owner_all);
    }
    bin.write("bwrap", "not executable");
    bin.write("source.tar.xz", "");
    const std::string path = "/nonexistent:" + bin.path().string();
    EXPECT_EQ(missingForVerify(path, false, bin.path() / "source.tar.xz"),
              std::vector<std::string>{"bwrap is not installed (Debian package bubblewrap)"});
    EXPECT_EQ(missingForVerify(path, false, bin.path() / "none.tar.xz").back(),
              "the kernel source " + (bin.path() / "none.tar.xz").string() +
                  " is not installed (Debian package linux-source-6.1)");
    // With Slurm the nodes build: only what submits and watches the job.
    EXPECT_EQ(missingForVerify(path, true, "/nonexistent"),
              (std::vector<std::string>{"sbatch is not installed (Debian package slurm-client)",
                                        "scancel is not installed (Debian package slurm-client)"}));
}

TEST(VerifyPreflight, ACacheBehindAClosedFolderIsRefusedNamingIt) {
    ScratchDir scratch; // the scratch folder itself may be closed: open it
    fs::permissions(scratch.path(), fs::perms(0755));
    fs::create_directories(scratch.path() / "home" / "open" / "cache");
    fs::create_directories(scratch.path() / "closed");
    fs::permissions(scratch.path() / "home", fs::perms(0755));
    fs::permissions(scratch.path() / "closed", fs::perms(0700));
    fs::create_directory_symlink(scratch.path() / "closed", scratch.path() / "home" / "link");
    const std::string closed = (scratch.path() / "closed").string();
    struct Case {
        fs::path cache;
        std::string why; // empty: reachable
    };
    const Case cases[] = {
        {scratch.path() / "home" / "open" / "cache", ""},
        {scratch.path() / "home" / "open" / "not" / "made" / "yet", ""},
        {scratch.path() / "closed" / "proclog" / "verify",
         "the cache " + closed + "/proclog/verify is not reachable by the build sandbox's users (" +
             closed + " is mode 0700); use a cache under /var/cache or make the path traversable"},
        // Through a link, the folder it leads to is the one that is closed.
        {scratch.path() / "home" / "link" / "cache",
         "the cache " + (scratch.path() / "home" / "link" / "cache").string() +
             " is not reachable by the build sandbox's users (" + closed +
             " is mode 0700); use "
             "a cache under /var/cache or make the path traversable"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unreachableCache(c.cache).value_or(""), c.why) << c.cache;
    }
}

} // namespace
} // namespace proclog::testing
