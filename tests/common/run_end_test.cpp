// The list of how a run ends, and the README's table of exit statuses,
// which must name the same statuses.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/run_end.h"

namespace proclog {
namespace {

// A file that cannot be opened reads as an empty string, so the test below has to notice that
// itself.
std::string readSource(const std::string& relative) {
    std::ifstream in(std::string(PROCLOG_SOURCE_DIR) + "/" + relative);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RunEnd, KernelLogLinesAreTheFixedOnes) {
    EXPECT_EQ(kernelLogErrorLine(kKernelLogReadFailure),
              "An error occured (1). Please try again later\n");
    EXPECT_EQ(kernelLogErrorLine(kKernelLogClearFailure),
              "An error occured (2). Please try again later\n");
}

TEST(RunEnd, TheReadmeTableNamesEveryStatusOfTheList) {
    std::set<int> listed;
    const std::string header = readSource("src/common/run_end.h");
    // Only a status declared in exactly this form, with a decimal number, gets listed.
    const std::regex constant(R"(constexpr int kExit\w+ = (\d+);)");
    for (std::sregex_iterator it(header.begin(), header.end(), constant), end; it != end; ++it) {
        listed.insert(std::stoi((*it)[1]));
    }
    std::set<int> documented;
    std::istringstream readme(readSource("README.md"));
    std::string line;
    // Without this exact heading the loop uses up the text, and the documented set stays empty.
    while (std::getline(readme, line) && line != "| status | meaning |") {
    }
    std::getline(readme, line); // the rule under the heading
    while (std::getline(readme, line) && line.starts_with("| ")) {
        // The first cell may hold several statuses: "| 64, 65 | ..." gives "64, 65", which splits
        // at the comma, and stoi skips the blank before 65.
        std::istringstream statuses(line.substr(2, line.find(" |", 2) - 2));
        for (std::string status; std::getline(statuses, status, ',');) {
            documented.insert(std::stoi(status));
        }
    }
    // Two empty sets would compare equal, so a header that yields no status must fail here.
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(documented, listed);
}

} // namespace
} // namespace proclog
