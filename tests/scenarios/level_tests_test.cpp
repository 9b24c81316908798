// The level test sequence against the kernel simulator.
#include <string>

#include <gtest/gtest.h>

#include "test_names.h"

#include "probe_fixture.h"
#include "simulator_test.h"

namespace proclog {
namespace {

using testing::ProbeRun;
using testing::runProbe;

using LevelTests = testing::SimulatorTest;

// Builds the text of one case, which makes the same call through the library and then through the
// harness. Both must return the same value; only the harness call reports a finished child.
std::string setCase(int level, bool asSuperuser, int returned) {
    const std::string outcome = "\tReturned: " + std::to_string(returned) + "\n";
    return "-- 1. Set level to " + std::to_string(level) + " as " +
           (asSuperuser ? "superuser. --\n" : "non-superuser. --\n") +
           " -- Invoking Set Level -- \n\tvia library\n" + outcome +
           " -- Invoking Set Level -- \n\tvia harness\n\tchild finished with return code: 0\n" +
           outcome;
}

std::string correctTranscript() {
    const std::string header = "-- Testing Get & Set Level -- \n";
    std::string text = header;
    // Levels 8 and -1 are out of range, and 7 is refused for want of privilege, so all three
    // return -1. Each case runs twice, which makes cases 1 to 6; the two sets below are 7 and 8,
    // and the get is the ninth entry.
    for (const auto& [level, asSuperuser, returned] :
         {std::tuple{8, true, -1}, {-1, true, -1}, {7, false, -1}}) {
        text += setCase(level, asSuperuser, returned) + setCase(level, asSuperuser, returned);
    }
    text += header + setCase(7, true, 7) + setCase(7, true, 7);
    text += " -- Invoking Get Level -- \n\tvia library\n\tReturned: 7\n"
            " -- Invoking Get Level -- \n\tvia harness\n\tchild finished with return code: 0\n"
            "\tReturned: 7\n";
    return text;
}

TEST_F(LevelTests, CorrectFacilityPassesEveryCaseAndEndsAsSuperuser) {
    const ProbeRun run = runProbe({"levels"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    // The probe's first line is dropped before the comparison; everything after it must match
    // exactly.
    EXPECT_EQ(run.process.out.substr(run.process.out.find('\n') + 1),
              correctTranscript() + "library: 1 1 1 1 1 1 1 1 1\nharness: 1 1 1 1 1 1 1 1 1\n"
                                    "ids: 0 0 0 0 0 0\n");
}

TEST_F(LevelTests, NonSuperuserCasesRunAsUserThousandWithSavedRoot) {
    const ProbeRun run = runProbe({"levels"});
    // Eight set cases with two calls each give 16 events. Refused calls are among them, so the
    // list shows the caller's id even where the level did not change.
    std::vector<int> setterIds;
    for (const auto& event : run.eventsOf("set")) {
        setterIds.push_back(event["euid"].get<int>());
    }
    // Cases 1-4 as root, 5-6 as 1000 (library, then the harness's child), 7-8 as root.
    EXPECT_EQ(setterIds,
              (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1000, 1000, 1000, 1000, 0, 0, 0, 0}));
}

// Each list holds the nine entries of a side in case order, written as the probe prints them.
struct FaultCase {
    const char* faults;
    const char* library;
    const char* harness;
};

class FaultyFacility : public LevelTests, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultyFacility, ScoresZeroExactlyWhereTheFacilityIsWrong) {
    const ProbeRun run = runProbe({"levels"}, GetParam().faults);
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    const std::string& out = run.process.out;
    // The line feed at the end makes the whole list match, so a longer list with the same
    // beginning fails.
    EXPECT_NE(out.find(std::string("library: ") + GetParam().library + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find(std::string("harness: ") + GetParam().harness + "\n"), std::string::npos)
        << out;
    // The ids must be back at zero even when the facility gave wrong answers along the way.
    EXPECT_NE(out.find("ids: 0 0 0 0 0 0\n"), std::string::npos);
}

// A zero marks a case whose expected result did not come. Accepting levels out of range spoils
// cases 1 to 4, the two runs each of 8 and -1, and leaves the rest alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultyFacility,
    ::testing::Values(FaultCase{"accept-out-of-range", "0 0 0 0 1 1 1 1 1", "0 0 0 0 1 1 1 1 1"},
                      // The get still expects 7: cases 7 and 8 set it as superuser first.
                      FaultCase{"no-permission-check", "1 1 1 1 0 0 1 1 1", "1 1 1 1 0 0 1 1 1"},
                      // No harness-side call at all: refusals look right, the rest fails.
                      FaultCase{"argcount=3", "1 1 1 1 1 1 1 1 1", "1 1 1 1 1 1 0 0 0"}),
    [](const auto& testCase) {
        const std::string name = testing::testName(testCase.param.faults);
        return name;
    });

} // namespace
} // namespace proclog
