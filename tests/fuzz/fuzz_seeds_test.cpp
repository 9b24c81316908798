// The seeds run-fuzz starts from are written whole, and a seed that cannot
// be made stops it with the reason.
#include <fstream>

#include <gtest/gtest.h>

#include "harness_fixture.h"
#include "scratch_dir.h"
#include "seeds.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;

TEST(FuzzSeeds, WritesEverySeedOrSaysWhichCannotBeMade) {
    testing::ScratchDir dir;
    const fs::path stale = dir.path() / "stale";
    for (const char* folder : {"corpus", "regressions"}) {
        fs::create_directories(stale / folder);
    }
    // The edit expects a first line that the stored run does not have, so it must be refused. The
    // bad expectation is on the edit's third line, which the error has to name.
    std::ofstream(stale / "regressions" / "moved.edit") << "from none\nat 1\n-kbuild: other\n";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    const std::string out = (dir.path() / "out").string();
    // The first case fills the output folder that is compared after the loop. The later ones name
    // the same folder or none, so a refused call that spoiled the seeds would show there too.
    for (const Case& c : std::vector<Case>{
             {{"transcript", FUZZ_RUNS_DIR, FUZZ_DIR, out}, 0, ""},
             {{"transcript", FUZZ_RUNS_DIR, stale.string(), out},
              65,
              "moved.edit: edit line 3: line 1 of the run does not read 'kbuild: other'"},
             {{"gadget", FUZZ_RUNS_DIR, FUZZ_DIR, out}, 64, "gadget"},
             {{"class", FUZZ_RUNS_DIR, FUZZ_DIR}, 64, "out"}}) {
        std::vector<std::string> argv{testing::buildPath("fuzz_seeds").string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const testing::ProcessResult run = testing::runProcess(argv, dir.path());
        // Index 2 exists in each case, as the shortest has three arguments.
        SCOPED_TRACE(c.args.front() + " " + c.args[2]);
        EXPECT_EQ(run.exitStatus, c.status) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
    // Makes the seeds again in this process and compares them byte for byte with the files the
    // program wrote.
    for (const Seed& seed : transcriptSeeds({FUZZ_RUNS_DIR, FUZZ_DIR})) {
        EXPECT_EQ(testing::readFile(dir.path() / "out" / seed.name), seed.bytes) << seed.name;
    }
}

} // namespace
} // namespace proclog
