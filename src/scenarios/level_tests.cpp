/*
 * Asks for level changes under a chosen identity and scores what both channels answer. Each case
 * switches identity first, then makes the same call on the library side and on the harness side;
 * the raw result is interpreted and turned into a 1 or 0 in that side's list. Both sides get one
 * entry per step, so equal positions in the two lists belong to the same request. An identity
 * stays in force after its case, until the next switch.
 */
#include "scenarios/level_tests.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "channels/channels.h"
#include "channels/facility.h"
#include "common/plan.h"
#include "common/run_end.h"
#include "common/transcript_format.h"
#include "scenarios/identity.h"

namespace proclog {

namespace {

void testSetLevelRepeatedly(const SetLevelCase& setCase, ResultList& libraryResults,
                            ResultList& harnessResults, Report& report) {
    for (int i = 0; i < kSetCaseRepeats; ++i) {
        testSetLevel(setCase.level, setCase.asSuperuser, setCase.expected, libraryResults,
                     harnessResults, report);
    }
}

// A case run under the wrong identity would score the facility for a refusal
// it was never asked to make, so the run stops instead.
void switchIdentity(bool asSuperuser) {
    const bool switched = asSuperuser ? becomeSuperuser() : becomeRegularUser();
    if (!switched) {
        stopWithFailure(std::string("cannot switch to ") +
                            (asSuperuser ? "the superuser" : "the regular user") + ": " +
                            std::strerror(errno) + "; submission.bin not written",
                        kExitIdentityFailed);
    }
}

} // namespace

void testLevels(ResultList& libraryResults, ResultList& harnessResults, Report& report) {
    report << format::kLevelHeader;
    for (const SetLevelCase& setCase : kRefusedSetCases) {
        testSetLevelRepeatedly(setCase, libraryResults, harnessResults, report);
    }
    // Comes last, so the final set request is for kLevelTestsFinalLevel whatever the cases before
    // it asked for.
    testGetSetLevel(kLevelTestsFinalLevel, libraryResults, harnessResults, report);
}

// Adds kSetCaseRepeats + 1 entries to each list: one per repeated set, then one for the read.
void testGetSetLevel(std::int32_t level, ResultList& libraryResults, ResultList& harnessResults,
                     Report& report) {
    report << format::kLevelHeader;
    testSetLevelRepeatedly(getSetCase(level), libraryResults, harnessResults, report);
    const std::int32_t libraryRaw = invokeGetLevel(kLibrarySide, report);
    recordReturned(interpret_get_level_result(libraryRaw), level, libraryResults, report);
    const std::int32_t harnessRaw = invokeGetLevel(kHarnessSide, report);
    recordReturned(interpret_get_level_result(harnessRaw), level, harnessResults, report);
}

void testSetLevel(std::int32_t level, bool asSuperuser, std::int32_t expected,
                  ResultList& libraryResults, ResultList& harnessResults, Report& report) {
    report << format::setCaseHead(level);
    // Has to precede both calls, because a set request is judged by the caller's identity; on
    // failure no result is recorded.
    switchIdentity(asSuperuser);
    report << format::setCaseIdentity(asSuperuser);
    const std::int32_t libraryRaw = invokeSetLevel(kLibrarySide, level, report);
    recordReturned(interpret_set_level_result(libraryRaw), expected, libraryResults, report);
    const std::int32_t harnessRaw = invokeSetLevel(kHarnessSide, level, report);
    recordReturned(interpret_set_level_result(harnessRaw), expected, harnessResults, report);
}

void recordReturned(std::int32_t value, std::int32_t expected, ResultList& list, Report& report) {
    report << format::numberLine(format::kLevelOutcomeHead, value);
    // Keeps the verdict, not the value: with 4 expected, a returned 4 adds 1 and a returned 5 adds
    // 0.
    list.push_back(value == expected ? 1 : 0);
}

} // namespace proclog
