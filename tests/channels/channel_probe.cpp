// Runs one harness operation in a fresh process, so each test gets a fresh
// simulator with its own fault modes. Prints the transcript, then the result.
//   channel_probe OP... with OP one of: log CHANNEL LEVEL TEXT, set CHANNEL
//   LEVEL, get CHANNEL, levels, drain, clear, suite
// "suite" runs the suite as runTests does and prints both result lists
// before the transcript, so that a test can hold what the harness appended
// against what a reader of the transcript recomputes.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <sys/prctl.h>
#include <unistd.h>

#include "channels/channels.h"
#include "common/plan.h"
#include "klog/kernel_log.h"
#include "run/driver.h"
#include "scenarios/level_tests.h"

using namespace proclog;

namespace {

void printList(const char* name, const ResultList& list) {
    std::cout << name << ":";
    for (const std::int32_t entry : list) {
        std::cout << " " << entry;
    }
    std::cout << "\n";
}

int run(int argc, char** argv) {
    std::cout << "probe " << getpid() << "\n";
    int next = 1;
    auto take = [&]() -> std::string { return next < argc ? argv[next++] : ""; };
    auto takeInt = [&]() { return std::atoi(take().c_str()); };
    while (next < argc) {
        const std::string op = take();
        Report report;
        if (op == "log") {
            const Channel channel = takeInt();
            const std::int32_t level = takeInt();
            const LogCallResult result = invokeProcLog(channel, level, take(), report);
            std::cout << report.str() << "result: " << result.childPid << " " << result.returnValue
                      << "\n";
        } else if (op == "set") {
            const Channel channel = takeInt();
            const std::int32_t raw = invokeSetLevel(channel, takeInt(), report);
            std::cout << report.str() << "result: " << raw << "\n";
        } else if (op == "get") {
            const std::int32_t raw = invokeGetLevel(takeInt(), report);
            std::cout << report.str() << "result: " << raw << "\n";
        } else if (op == "levels") {
            ResultList libraryResults;
            ResultList harnessResults;
            testLevels(libraryResults, harnessResults, report);
            uid_t ruid, euid, suid;
            gid_t rgid, egid, sgid;
            getresuid(&ruid, &euid, &suid);
            getresgid(&rgid, &egid, &sgid);
            std::cout << report.str();
            printList("library", libraryResults);
            printList("harness", harnessResults);
            std::cout << "ids: " << ruid << " " << euid << " " << suid << " " << rgid << " " << egid
                      << " " << sgid << "\n";
        } else if (op == "drain") {
            std::cout << "drained:";
            for (const LogRecord& record : drainKernelLog()) {
                std::cout << "[" << record << "]";
            }
            std::cout << "\n";
        } else if (op == "suite") {
            // The kernel names a record's process by this, as it does runTest.out.
            prctl(PR_SET_NAME, std::string(kProcessName).c_str(), 0, 0, 0);
            ResultList libraryResults;
            ResultList harnessResults;
            runSuite(libraryResults, harnessResults, report);
            printList("library", libraryResults);
            printList("harness", harnessResults);
            std::cout << report.str();
        } else if (op == "clear") {
            clearKernelLog();
            std::cout << "cleared\n";
        } else {
            std::cerr << "usage: channel_probe (log C L TEXT | set C L | get C | levels | drain | "
                         "clear | suite)...\n";
            return 64;
        }
        std::cout.flush();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return run(argc, argv);
}
