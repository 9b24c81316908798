/*
 * Prepares the process, runs the tests in a fixed order and gathers their text and results.
 * runTests creates the report and both lists; runSuite hands them by reference to the test stages
 * and adds the tallies last, once the lists are complete.
 */
#include "run/driver.h"

#include <csignal>
#include <cstdlib>
#include <ctime>

#include "common/tally.h"
#include "common/transcript_format.h"
#include "klog/kernel_log.h"
#include "run/shell_command.h"
#include "scenarios/delivery_tests.h"
#include "scenarios/level_tests.h"

namespace proclog {

std::string runTests() {
    // Blocked for the rest of the process's life, children included.
    sigset_t everySignal;
    // SIGKILL and SIGSTOP stay deliverable, as the system does not let them be blocked.
    sigfillset(&everySignal);
    sigprocmask(SIG_SETMASK, &everySignal, nullptr);
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    ResultList libraryResults;
    ResultList harnessResults;
    Report report;
    runSuite(libraryResults, harnessResults, report);
    return report.str();
}

void runSuite(ResultList& libraryResults, ResultList& harnessResults, Report& report) {
    report << format::kKbuildHead << runShellCommand(std::string(format::kKbuildCommand)) << "\n";
    report << format::kKsumHead << runShellCommand(std::string(format::kKsumCommand)) << "\n";

    testLevels(libraryResults, harnessResults, report);
    // Without this, the first delivery search would also read records logged before the delivery
    // tests.
    clearKernelLog();
    testLogging(libraryResults, harnessResults, report);

    report << tallyLine(kLibrarySide, tallyOf(libraryResults));
    report << tallyLine(kHarnessSide, tallyOf(harnessResults));
}

} // namespace proclog
