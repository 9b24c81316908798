// Inputs the fuzzer found or was seeded with stay handled: no crash, no
// abort, an answer for each. The seeds are made from the stored runs as
// run-fuzz makes them, so a run remade under an edit fails here.
#include <gtest/gtest.h>

#include "check_input.h"
#include "seeds.h"

namespace proclog {
namespace {

const SeedFolders kFolders{FUZZ_RUNS_DIR, FUZZ_DIR};

void checkEvery(const std::vector<Seed>& seeds, void (*check)(std::string_view)) {
    EXPECT_FALSE(seeds.empty());
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        check(seed.bytes);
    }
}

TEST(FuzzRegressions, EveryKeptInputIsHandled) {
    try {
        checkEvery(transcriptSeeds(kFolders), checkFuzzInput);
    } catch (const SeedError& error) {
        FAIL() << error.what();
    }
}

TEST(FuzzRegressions, EveryKeptClassIsHandled) {
    try {
        checkEvery(classSeeds(kFolders), checkClassFuzzInput);
    } catch (const SeedError& error) {
        FAIL() << error.what();
    }
}

} // namespace
} // namespace proclog
