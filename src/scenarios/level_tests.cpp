#include "scenarios/level_tests.h"

#include "channels/channels.h"
#include "channels/facility.h"
#include "scenarios/identity.h"

namespace proclog {

namespace {

void writeHeader(Report& report) {
    report << "-- Testing Get & Set Level -- \n";
}

void testSetLevelTwice(std::int32_t level, bool asSuperuser, std::int32_t expected,
                       ResultList& libraryResults, ResultList& harnessResults, Report& report) {
    for (int i = 0; i < 2; ++i) {
        testSetLevel(level, asSuperuser, expected, libraryResults, harnessResults, report);
    }
}

} // namespace

void testLevels(ResultList& libraryResults, ResultList& harnessResults, Report& report) {
    writeHeader(report);
    testSetLevelTwice(8, true, -1, libraryResults, harnessResults, report);
    testSetLevelTwice(-1, true, -1, libraryResults, harnessResults, report);
    testSetLevelTwice(7, false, -1, libraryResults, harnessResults, report);
    testGetSetLevel(7, libraryResults, harnessResults, report);
}

void testGetSetLevel(std::int32_t level, ResultList& libraryResults, ResultList& harnessResults,
                     Report& report) {
    writeHeader(report);
    testSetLevelTwice(level, true, level, libraryResults, harnessResults, report);
    const std::int32_t libraryRaw = invokeGetLevel(kLibrarySide, report);
    recordReturned(interpret_get_level_result(libraryRaw), level, libraryResults, report);
    const std::int32_t harnessRaw = invokeGetLevel(kHarnessSide, report);
    recordReturned(interpret_get_level_result(harnessRaw), level, harnessResults, report);
}

void testSetLevel(std::int32_t level, bool asSuperuser, std::int32_t expected,
                  ResultList& libraryResults, ResultList& harnessResults, Report& report) {
    report << "-- 1. Set level to " << level << " as ";
    // A failed switch is not fatal: the case runs under whatever identity
    // the process has and its outcome shows it.
    if (asSuperuser) {
        becomeSuperuser();
    } else {
        becomeRegularUser();
    }
    report << (asSuperuser ? "superuser. --" : "non-superuser. --") << "\n";
    const std::int32_t libraryRaw = invokeSetLevel(kLibrarySide, level, report);
    recordReturned(interpret_set_level_result(libraryRaw), expected, libraryResults, report);
    const std::int32_t harnessRaw = invokeSetLevel(kHarnessSide, level, report);
    recordReturned(interpret_set_level_result(harnessRaw), expected, harnessResults, report);
}

void recordReturned(std::int32_t value, std::int32_t expected, ResultList& list, Report& report) {
    report << "\tReturned: " << value << "\n";
    list.push_back(value == expected ? 1 : 0);
}

} // namespace proclog
