// Runs the harness's suite as runTests does and prints both result lists
// before the transcript, so a test can hold what the harness appended
// against what a reader of the transcript recomputes.
//   suite_probe   prints "library: E...", "harness: E...", then the transcript
#include <iostream>

#include <sys/prctl.h>

#include "common/plan.h"
#include "run/driver.h"

using namespace proclog;

namespace {

void printList(const char* name, const ResultList& list) {
    std::cout << name << ":";
    for (const std::int32_t entry : list) {
        std::cout << " " << entry;
    }
    std::cout << "\n";
}

} // namespace

int main() {
    // The kernel names a record's process by this, as it does runTest.out.
    prctl(PR_SET_NAME, std::string(kProcessName).c_str(), 0, 0, 0);
    ResultList libraryResults;
    ResultList harnessResults;
    Report report;
    runSuite(libraryResults, harnessResults, report);
    printList("library", libraryResults);
    printList("harness", harnessResults);
    std::cout << report.str();
    return 0;
}
