// Inputs the fuzzer found or was seeded with stay handled: no crash, no
// abort, an answer for each.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "check_input.h"
#include "scratch_dir.h"

namespace proclog {
namespace {

int checkEveryInput(std::initializer_list<const char*> folders, void (*check)(std::string_view)) {
    int inputs = 0;
    for (const char* folder : folders) {
        const std::filesystem::path dir = std::filesystem::path(GRADE_FUZZ_DIR) / folder;
        if (!std::filesystem::exists(dir)) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().filename().string());
            check(testing::readFile(entry.path()));
            ++inputs;
        }
    }
    return inputs;
}

TEST(FuzzRegressions, EveryKeptInputIsHandled) {
    EXPECT_GT(checkEveryInput({"regressions", "corpus"}, checkFuzzInput), 0);
}

TEST(FuzzRegressions, EveryKeptClassIsHandled) {
    EXPECT_GT(checkEveryInput({"class-regressions", "class-corpus"}, checkClassFuzzInput), 0);
}

} // namespace
} // namespace proclog
