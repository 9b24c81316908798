#include "run/driver.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "klog/kernel_log.h"
#include "run/shell_command.h"
#include "scenarios/delivery_tests.h"
#include "scenarios/level_tests.h"

namespace proclog {

std::string tallyLine(const std::string& label, const ResultList& results) {
    std::uint32_t sum = 0; // unsigned, so the wrap on overflow is defined
    for (const std::int32_t entry : results) {
        sum += static_cast<std::uint32_t>(entry);
    }
    return label + std::to_string(static_cast<std::int32_t>(sum)) + " : " +
           std::to_string(static_cast<std::uint64_t>(results.size())) + "\n";
}

std::string runTests() {
    // Blocked for the rest of the process's life, children included.
    sigset_t everySignal;
    sigfillset(&everySignal);
    sigprocmask(SIG_SETMASK, &everySignal, nullptr);
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    ResultList libraryResults;
    ResultList harnessResults;
    Report report;

    report << "kbuild: " << runShellCommand("uname -v") << "\n";
    report << "ksum: " << runShellCommand("cksum /mnt/sysroot/boot/vmlinuz") << "\n";

    testLevels(libraryResults, harnessResults, report);
    clearKernelLog();
    testLogging(libraryResults, harnessResults, report);

    report << tallyLine("LIB RES: ", libraryResults);
    report << tallyLine("HAR RES: ", harnessResults);
    return report.str();
}

} // namespace proclog
