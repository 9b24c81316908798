// Inputs the fuzzer found or was seeded with stay handled: no crash, no
// abort, an answer for each.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "check_input.h"
#include "scratch_dir.h"

namespace proclog {
namespace {

TEST(FuzzRegressions, EveryKeptInputIsHandled) {
    int inputs = 0;
    for (const char* folder : {"regressions", "corpus"}) {
        const std::filesystem::path dir = std::filesystem::path(GRADE_FUZZ_DIR) / folder;
        if (!std::filesystem::exists(dir)) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().filename().string());
            checkFuzzInput(testing::readFile(entry.path()));
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
} // namespace proclog
