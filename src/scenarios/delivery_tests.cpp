#include "scenarios/delivery_tests.h"

#include <string>

#include "channels/channels.h"
#include "klog/kernel_log.h"
#include "klog/record.h"
#include "scenarios/level_tests.h"
#include "scenarios/random_message.h"

namespace proclog {

namespace {

constexpr std::int32_t kLowestLevel = 0;
constexpr std::int32_t kHighestLevel = 7;
constexpr int kTrials = 10;
constexpr const char* kProcessName = "runTest.out";

void recordReturnedValue(const LogCallResult& result, std::int32_t level, ResultList& list,
                         Report& report) {
    report << "\treturned: " << result.returnValue << "\n";
    list.push_back(result.returnValue == level ? 1 : 0);
}

void logSuppressedPair(std::int32_t level, ResultList& libraryResults, ResultList& harnessResults,
                       Report& report) {
    const std::string message = randomMessage();
    report << "-- Log message -- \n";
    invokeProcLog(kLibrarySide, level, message, report);
    expectAbsent(message, libraryResults, report);
    invokeProcLog(kHarnessSide, level, message, report);
    expectAbsent(message, harnessResults, report);
}

} // namespace

void testLogging(ResultList& libraryResults, ResultList& harnessResults, Report& report) {
    for (std::int32_t current = kLowestLevel; current <= kHighestLevel; ++current) {
        testGetSetLevel(current, libraryResults, harnessResults, report);
        for (std::int32_t level = kLowestLevel; level <= kHighestLevel; ++level) {
            if (level > current) {
                logSuppressedPair(level, libraryResults, harnessResults, report);
            } else {
                const std::string libraryMessage = randomMessage();
                const std::string harnessMessage = randomMessage();
                expectDelivered(libraryMessage, harnessMessage, level, libraryResults,
                                harnessResults, report);
            }
            clearKernelLog();
        }
    }
}

void expectDelivered(const std::string& libraryMessage, const std::string& harnessMessage,
                     std::int32_t level, ResultList& libraryResults, ResultList& harnessResults,
                     Report& report) {
    report << "-- Log message " << libraryMessage;
    const LogCallResult libraryResult = invokeProcLog(kLibrarySide, level, libraryMessage, report);
    ExpectedFields expected = {
        "<" + std::to_string(level) + ">", std::string(LevelNames[static_cast<std::size_t>(level)]),
        kProcessName, std::to_string(libraryResult.childPid), libraryMessage};
    recordReturnedValue(libraryResult, level, libraryResults, report);
    findWithRetries(libraryMessage, expected, libraryResults, report);

    report << "-- Log message " << harnessMessage;
    const LogCallResult harnessResult = invokeProcLog(kHarnessSide, level, harnessMessage, report);
    recordReturnedValue(harnessResult, level, harnessResults, report);
    expected[3] = std::to_string(harnessResult.childPid);
    expected[4] = harnessMessage;
    findWithRetries(harnessMessage, expected, harnessResults, report);
}

void expectAbsent(const std::string& message, ResultList& list, Report& report) {
    report << "\t-- Checking for message -- \n";
    for (const LogRecord& record : drainKernelLog()) {
        if (containsTrimmed(message, record)) {
            report << "\t\tFound: " << record << "\n";
            list.push_back(0);
            return;
        }
    }
    list.push_back(1);
    report << "\t\t Did not find message -- \n";
}

void findWithRetries(const std::string& message, const ExpectedFields& expected, ResultList& list,
                     Report& report) {
    for (int trial = 0; trial < kTrials; ++trial) {
        report << "\t\t-- Trial " << trial << " -- \n";
        if (findAndScore(message, expected, list, report)) {
            return;
        }
        report << "\t\t-- Trial Failed -- \n";
    }
    list.push_back(0);
    report << "\t\t Did not find message -- \n";
}

bool findAndScore(const std::string& message, const ExpectedFields& expected, ResultList& list,
                  Report& report) {
    report << "\t-- Checking for message -- \n";
    for (const LogRecord& record : drainKernelLog()) {
        if (containsTrimmed(message, record)) {
            const int score = scoreRecord(expected, record);
            report << "\t\t -- FOUND:  " << record << "\t\t -- Score:  " << score << "\n";
            list.push_back(score);
            return true;
        }
    }
    return false;
}

} // namespace proclog
