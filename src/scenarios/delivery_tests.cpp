/*
 * Checks for both channels that a message reaches the kernel log exactly when the current level
 * lets it through. testLogging walks the pairs of current and message level and sends each to
 * expectDelivered or, through logSuppressedPair, to expectAbsent. Searching drains the log and so
 * clears it, which means a record is seen by one search only; each channel therefore logs and
 * searches before the other starts. Results go to the list of the channel under test, and the
 * report receives the matching lines.
 */
#include "scenarios/delivery_tests.h"

#include <string>

#include "channels/channels.h"
#include "common/plan.h"
#include "common/transcript_format.h"
#include "klog/kernel_log.h"
#include "klog/record.h"
#include "scenarios/level_tests.h"
#include "scenarios/random_message.h"

namespace proclog {

namespace {

void recordReturnedValue(const LogCallResult& result, std::int32_t level, ResultList& list,
                         Report& report) {
    report << format::numberLine(format::kLogOutcomeHead, result.returnValue);
    // The call passes when it returns the very level it was given.
    list.push_back(result.returnValue == level ? 1 : 0);
}

void logSuppressedPair(std::int32_t level, ResultList& libraryResults, ResultList& harnessResults,
                       Report& report) {
    // One text serves both channels, because the library's look drains the log before the harness
    // side logs it again.
    const std::string message = randomMessage();
    report << format::kSuppressedPair;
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
            // With current 2, levels 0 to 2 are delivered and levels 3 to 7 are suppressed.
            if (isDelivered(current, level)) {
                const std::string libraryMessage = randomMessage();
                const std::string harnessMessage = randomMessage();
                expectDelivered(libraryMessage, harnessMessage, level, libraryResults,
                                harnessResults, report);
            } else {
                logSuppressedPair(level, libraryResults, harnessResults, report);
            }
            // Drops records that came in after the last search, so they do not show up in the next
            // pair's.
            clearKernelLog();
        }
    }
}

void expectDelivered(const std::string& libraryMessage, const std::string& harnessMessage,
                     std::int32_t level, ResultList& libraryResults, ResultList& harnessResults,
                     Report& report) {
    report << format::kLogMessageHead << libraryMessage;
    const LogCallResult libraryResult = invokeProcLog(kLibrarySide, level, libraryMessage, report);
    // Built after the call, since the child's process id is known only then.
    ExpectedFields expected = expectedFieldsFor(level, libraryResult.childPid, libraryMessage);
    recordReturnedValue(libraryResult, level, libraryResults, report);
    findWithRetries(libraryMessage, expected, libraryResults, report);

    report << format::kLogMessageHead << harnessMessage;
    const LogCallResult harnessResult = invokeProcLog(kHarnessSide, level, harnessMessage, report);
    recordReturnedValue(harnessResult, level, harnessResults, report);
    // Only the process id and the message differ between the channels; the level tag, level name
    // and process name carry over.
    expected[kProcessIdField] = std::to_string(harnessResult.childPid);
    expected[kMessageField] = harnessMessage;
    findWithRetries(harnessMessage, expected, harnessResults, report);
}

void expectAbsent(const std::string& message, ResultList& list, Report& report) {
    report << format::kChecking;
    // The look ends at the first match, so it adds a single entry even if the message was logged
    // twice.
    for (const LogRecord& record : drainKernelLog()) {
        if (containsTrimmed(message, record)) {
            report << format::kLeakedHead << record << "\n";
            list.push_back(0);
            return;
        }
    }
    list.push_back(1);
    report << format::kNotFound;
}

void findWithRetries(const std::string& message, const ExpectedFields& expected, ResultList& list,
                     Report& report) {
    // Each trial drains the log anew, so a later one sees only records that arrived since the one
    // before. A search adds one entry in total: the score from the trial that finds the message,
    // or 0 after trial 9.
    for (int trial = 0; trial < kTrials; ++trial) {
        report << format::trialLine(trial);
        if (findAndScore(message, expected, list, report)) {
            return;
        }
        report << format::kTrialFailed;
    }
    list.push_back(0);
    report << format::kNotFound;
}

// On a miss the list stays untouched, which leaves the 0 for findWithRetries to add once.
bool findAndScore(const std::string& message, const ExpectedFields& expected, ResultList& list,
                  Report& report) {
    report << format::kChecking;
    for (const LogRecord& record : drainKernelLog()) {
        if (containsTrimmed(message, record)) {
            const int score = scoreRecord(expected, record);
            report << format::kFoundHead << record << format::numberLine(format::kScoreHead, score);
            list.push_back(score);
            return true;
        }
    }
    return false;
}

} // namespace proclog
