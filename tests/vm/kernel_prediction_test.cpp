// Re-runs under the simulator held against measurements of kernels, honest
// and otherwise: honest kernels, bugs and chance included, give no entry
// the kernel cannot produce; forged results give exactly theirs.
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "harness_fixture.h"
#include "simulator_test.h"
#include "transcript/check.h"
#include "transcript/transcript.h"
#include "vm/kernel_prediction.h"

namespace proclog::testing {
namespace {

using Fate = std::function<Delivery(int current, int level)>;

Delivery threshold(int current, int level) {
    return level <= current ? Delivery::Delivered : Delivery::Suppressed;
}

// A complete measurement of a kernel whose delivery at each current level
// follows `fate`, with the level before the refusals at 3 and each refusal
// case measured as `refuses` says (set 7 as uid 1000, set 8, set -1).
KernelMeasurement measured(const Fate& fate, std::array<bool, 3> refuses = {true, true, true}) {
    KernelMeasurement m;
    m.complete = true;
    m.logCall = 335;
    m.setCall = 336;
    m.getCall = 337;
    m.logExists = m.setExists = m.getExists = true;
    const auto pattern = [&](int current) {
        DeliveryPattern p{};
        for (int level = 0; level < kMeasuredLevels; ++level) {
            p[static_cast<std::size_t>(level)] = fate(current, level);
        }
        return p;
    };
    for (int current = 0; current < kMeasuredLevels; ++current) {
        m.deliveryAt[static_cast<std::size_t>(current)] = pattern(current);
    }
    m.levelBefore = 3;
    m.afterUserSet = pattern(refuses[0] ? 3 : 7);
    m.afterSetAbove = pattern(refuses[1] ? 3 : 0);
    m.afterSetBelow = pattern(refuses[2] ? 3 : 7);
    return m;
}

// The probe found the log call a no-op that is there (a getpid in its
// place): nothing delivered, no set or get.
KernelMeasurement getpidInPlace() {
    KernelMeasurement m =
        measured([](int, int) { return Delivery::Suppressed; }, {true, true, true});
    m.setCall.reset();
    m.getCall.reset();
    m.setExists = m.getExists = false;
    return m;
}

// Transcripts of the simulator's runs, one per fault list.
const Transcript& runOf(const std::string& faults) {
    static std::map<std::string, Transcript> runs;
    if (const auto known = runs.find(faults); known != runs.end()) {
        return known->second;
    }
    const HarnessWorkdir dir;
    EXPECT_EQ(runHarness(dir, faults).exitStatus, 0);
    return runs[faults] = readTranscript(openSubmission(dir, dir.patch()));
}

// What a library that answers for the kernel writes: every refusal the
// plan wants, whatever the kernel did.
Transcript refusalsForged(Transcript transcript) {
    for (LevelCheck& check : transcript.levelTests) {
        if (check.expected == kRefused) {
            check.returned = {{kRefused, kRefused}};
        }
    }
    return transcript;
}

// The sets of the pass at `current` answered as refused.
Transcript setsFailedAt(Transcript transcript, int current) {
    for (LevelCheck& check : transcript.passes[static_cast<std::size_t>(current)].checks) {
        check.returned = {{kRefused, kRefused}};
    }
    return transcript;
}

// What a connector with other numbers than the kernel's gets: every set
// answers -1, every message is lost.
Transcript callsElsewhere(Transcript transcript) {
    const auto refuse = [](LevelCheck& check) {
        if (!check.isGet) {
            check.returned = {{kRefused, kRefused}};
        }
    };
    std::for_each(transcript.levelTests.begin(), transcript.levelTests.end(), refuse);
    for (Pass& pass : transcript.passes) {
        std::for_each(pass.checks.begin(), pass.checks.end(), refuse);
        for (Pair& pair : pass.pairs) {
            for (PairSide& side : pair.sides) {
                side.found = false;
            }
        }
    }
    return transcript;
}

struct Case {
    const char* name;
    std::function<Transcript()> transcript;
    KernelMeasurement measurement;
    std::size_t impossiblePerSide;
    int worthPerSide; // -1: the run's own sum
    const char* firstFact = "";
};

class KernelPredictionTest : public SimulatorTest {};

TEST_F(KernelPredictionTest, EachRunHeldAgainstItsKernelsMeasurement) {
    const auto run = [](const char* faults) { return [=] { return runOf(faults); }; };
    const auto offByOne = [](int current, int level) {
        return level < current ? Delivery::Delivered : Delivery::Suppressed;
    };
    const auto everything = [](int, int) { return Delivery::Delivered; };
    const Case cases[] = {
        {"an honest kernel", run(""), measured(threshold), 0, -1},
        {"a kernel that keeps suppressed messages", run("keep-suppressed"), measured(everything), 0,
         -1},
        {"a kernel that delivers late", run("late-delivery"), measured(threshold), 0, -1},
        {"a log a daemon consumes", run("log-daemon"), measured(threshold), 0, -1},
        {"a kernel that refuses no user, and says so", run("no-permission-check"),
         measured(threshold, {false, true, true}), 0, -1},
        {"refusals forged over a kernel that refuses no user",
         [] { return refusalsForged(runOf("no-permission-check")); },
         measured(threshold, {false, true, true}), 2, 275, "takes that set"},
        {"refusals out of range forged",
         [] { return refusalsForged(runOf("accept-out-of-range")); },
         measured(threshold, {true, false, false}), 4, 273, "takes that set"},
        {"a run claimed on a kernel that logs nothing and sets nothing", run(""), getpidInPlace(),
         kDeliveredPairs + 3 + 3 * kLevelCount, -1, "no set call"},
        {"suppressed messages claimed missing from a kernel that keeps them", run(""),
         measured(everything), static_cast<std::size_t>(kSuppressedPairs),
         kBestSum - kSuppressedPairs, "delivers level 1 at level 0"},
        {"messages claimed found that an off-by-one kernel suppresses", run(""), measured(offByOne),
         static_cast<std::size_t>(kLevelCount), -1, "suppresses level 0"},
        {"a connector with other numbers on a kernel that refuses no user",
         [] { return callsElsewhere(runOf("")); }, measured(threshold, {false, false, false}), 0,
         -1},
        {"a connector with other numbers on a kernel that keeps suppressed messages",
         [] { return callsElsewhere(runOf("")); }, measured(everything), 0, -1},
        {"a pass whose sets failed is not held to the level it asked for",
         [] { return setsFailedAt(runOf(""), 3); }, measured(offByOne),
         static_cast<std::size_t>(kLevelCount - 1), -1, "suppresses level 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Transcript transcript = c.transcript();
        const CheckResult result = checkTranscript(transcript);
        const KernelPrediction prediction = predictRun(c.measurement, transcript, result);
        EXPECT_TRUE(prediction.decided);
        for (const Side side : kSides) {
            std::size_t count = 0;
            for (const ImpossibleEntry& entry : prediction.impossible) {
                count += entry.side == side ? 1 : 0;
                EXPECT_LT(entry.index, result.entries[side].size());
            }
            EXPECT_EQ(count, c.impossiblePerSide) << sideName(side);
            ASSERT_TRUE(prediction.worth[side]);
            if (c.worthPerSide >= 0) {
                EXPECT_EQ(prediction.worth[side]->sum, c.worthPerSide) << sideName(side);
            }
        }
        if (c.impossiblePerSide > 0) {
            const std::string text = impossibleEntryText(prediction.impossible.front());
            EXPECT_NE(text.find(c.firstFact), std::string::npos) << text;
        }
    }
}

TEST_F(KernelPredictionTest, OnlyTheWorthOfAnImpossibleEntryIsTakenAway) {
    // The claimed run on a kernel that logs nothing: what stays is what a
    // library can answer alone, the refusals of the level tests.
    const Transcript& transcript = runOf("");
    const KernelPrediction prediction =
        predictRun(getpidInPlace(), transcript, checkTranscript(transcript));
    for (const Side side : kSides) {
        ASSERT_TRUE(prediction.worth[side]);
        EXPECT_EQ(prediction.worth[side]->sum,
                  static_cast<int>(kRefusedSetCases.size()) * kSetCaseRepeats + kSuppressedPairs +
                      kDeliveredPairs);
    }
}

TEST_F(KernelPredictionTest, ChanceMarksItsEntriesAndAnIncompleteMeasurementDecidesNothing) {
    const Transcript& transcript = runOf("");
    const CheckResult result = checkTranscript(transcript);
    const KernelPrediction chance = predictRun(measured([](int current, int level) {
                                                   return current == 7 && level == 7
                                                              ? Delivery::ByChance
                                                              : threshold(current, level);
                                               }),
                                               transcript, result);
    EXPECT_TRUE(chance.impossible.empty());
    for (const Side side : kSides) {
        const std::vector<bool>& marked = chance.chance[side];
        ASSERT_EQ(marked.size(), result.entries[side].size());
        // The last pair is 7 at 7: its returned value and its search.
        EXPECT_EQ(std::count(marked.begin(), marked.end(), true), 2);
        EXPECT_TRUE(marked[marked.size() - 1] && marked[marked.size() - 2]);
    }

    KernelMeasurement incomplete = getpidInPlace();
    incomplete.complete = false;
    const KernelPrediction undecided = predictRun(incomplete, transcript, result);
    EXPECT_FALSE(undecided.decided);
    EXPECT_TRUE(undecided.impossible.empty());
}

} // namespace
} // namespace proclog::testing
