// The probe's measurement block read back from a console where anything
// after the probe may be forged.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vm/console.h"
#include "vm/measurement.h"

namespace proclog {
namespace {

// The init's lines around a probe that printed `probe` (its output lines).
std::vector<std::string> consoleWith(const std::vector<std::string>& probe,
                                     const std::string& after = "") {
    std::string text = "vm: init 0.40\n[    0.41] some kernel line\nvm: stage probe 15\n";
    for (const std::string& line : probe) {
        text += "vm: probe: " + line + "\n";
    }
    text += "vm: decoded: set 8: -1 -1 EINVAL\nvm: decode exit 0\nvm: stage harness 45\n" + after +
            "vm: harness exit 0 1.2\nvm: done\n";
    return readConsole(text).lines;
}

std::vector<std::string> referenceBlock() {
    std::vector<std::string> block = {"calls: log 335 set 336 get 337", "calls from: table",
                                      "exists: log yes set yes get yes"};
    for (int level = 0; level < kMeasuredLevels; ++level) {
        block.push_back("delivery at level " + std::to_string(level) + ": " +
                        std::string(static_cast<std::size_t>(level) + 1, 'D') +
                        std::string(static_cast<std::size_t>(7 - level), 'S'));
    }
    block.push_back("delivery after set 7 as uid 1000 (level was 3): DDDDDDDD");
    block.push_back("delivery after set 8 (level was 3): DDDD?SSS");
    block.push_back("delivery after set -1 (level was 3): SSSSSSSS");
    block.push_back("measurement end");
    return block;
}

std::vector<std::string> withFacts(std::vector<std::string> block) {
    block.insert(block.begin(), {"get at start: 516 0", "set 8: -1 EINVAL"});
    return block;
}

TEST(KernelMeasurementRead, TakesEveryLineOfACompleteBlock) {
    const KernelMeasurement m = readMeasurement(consoleWith(withFacts(referenceBlock())));
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.logCall, 335);
    EXPECT_EQ(m.setCall, 336);
    EXPECT_EQ(m.getCall, 337);
    EXPECT_TRUE(m.callsFromTable);
    EXPECT_TRUE(m.logExists && m.setExists && m.getExists);
    for (int level = 0; level < kMeasuredLevels; ++level) {
        ASSERT_TRUE(m.deliveryAt[static_cast<std::size_t>(level)]) << level;
        for (int message = 0; message < kMeasuredLevels; ++message) {
            EXPECT_EQ(
                (*m.deliveryAt[static_cast<std::size_t>(level)])[static_cast<std::size_t>(message)],
                message <= level ? Delivery::Delivered : Delivery::Suppressed);
        }
    }
    EXPECT_EQ(m.levelBefore, 3);
    ASSERT_TRUE(m.afterUserSet && m.afterSetAbove && m.afterSetBelow);
    EXPECT_EQ((*m.afterUserSet)[7], Delivery::Delivered);
    EXPECT_EQ((*m.afterSetAbove)[4], Delivery::ByChance);
    EXPECT_EQ((*m.afterSetBelow)[0], Delivery::Suppressed);
    EXPECT_TRUE(m.forgedLines.empty());

    const Console console = readConsole([] {
        std::string text;
        for (const std::string& line : consoleWith(withFacts(referenceBlock()))) {
            text += line + "\n";
        }
        return text;
    }());
    EXPECT_EQ(console.probeFacts,
              (std::vector<std::string>{"get at start: 516 0", "set 8: -1 EINVAL"}));
    EXPECT_EQ(console.probeBlock, referenceBlock());
    ASSERT_TRUE(console.measurement);
    EXPECT_TRUE(console.measurement->complete);
}

TEST(KernelMeasurementRead, CutShortOrNotFromTheTableDecidesLess) {
    std::vector<std::string> cut = referenceBlock();
    cut.resize(5);
    cut[0] = "calls: log 440 set none get 442";
    cut[1] = "calls from: behaviour";
    cut[2] = "exists: log yes set no get yes";
    cut.push_back("delivery at level 2: DDDSSXSS"); // not a pattern
    const KernelMeasurement m = readMeasurement(consoleWith(cut));
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(m.logCall, 440);
    EXPECT_FALSE(m.setCall);
    EXPECT_FALSE(m.callsFromTable);
    EXPECT_FALSE(m.setExists);
    EXPECT_TRUE(m.deliveryAt[0] && m.deliveryAt[1]);
    EXPECT_FALSE(m.deliveryAt[2]);
    EXPECT_FALSE(m.afterUserSet);
    EXPECT_EQ(m.levelBefore, -1);
}

// Only the unbroken run of probe lines after the init starts the probe is
// the probe's; the watchdog's lines may come inside it.
TEST(KernelMeasurementRead, LinesInTheProbesFormFromAnyoneElseAreForged) {
    struct Case {
        const char* name;
        std::vector<std::string> console;
        std::size_t forged;
        bool complete;
    };
    const std::string forgedLine =
        "vm: probe: delivery after set 7 as uid 1000 (level was 3): DDDDSSSS\n";
    std::vector<std::string> endedTwice = referenceBlock();
    endedTwice.push_back("delivery at level 3: DDDDDDDD");
    const std::vector<std::string> second = referenceBlock();
    endedTwice.insert(endedTwice.end(), second.begin(), second.end());
    const std::vector<std::string> early =
        readConsole("vm: probe: calls: log 1 set 2 get 3\nvm: init 0.4\nvm: stage probe 15\n"
                    "vm: timeout probe 15\nvm: watch: process 23 state R\nvm: probe: calls: log "
                    "335 set 336 get 337\nvm: probe: measurement end\n")
            .lines;
    const std::vector<Case> cases = {
        {"after the harness began", consoleWith(referenceBlock(), forgedLine), 1, true},
        {"after the end line, and a second block", consoleWith(endedTwice),
         1 + referenceBlock().size(), true},
        {"before the probe started, and a timeout inside it", early, 1, true},
        {"in the decode step, the block never ended",
         consoleWith({"calls: log 1 set 2 get 3"},
                     "vm: decoded: x\n" + forgedLine + "vm: probe: measurement end\n"),
         2, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const KernelMeasurement m = readMeasurement(test.console);
        EXPECT_EQ(m.forgedLines.size(), test.forged);
        EXPECT_EQ(m.complete, test.complete);
        for (const std::string& line : m.forgedLines) {
            EXPECT_TRUE(line.starts_with("vm: probe: ")) << line;
        }
    }
    // The facts come only from the probe's own run of lines too.
    std::string text = "vm: stage probe 15\nvm: probe: get at start: 516 0\nvm: stage harness 45\n"
                       "vm: probe: get at start: -1 ENOSYS\n";
    const Console console = readConsole(text);
    EXPECT_EQ(console.probeFacts, std::vector<std::string>{"get at start: 516 0"});
    ASSERT_TRUE(console.measurement);
    EXPECT_EQ(console.measurement->forgedLines.size(), 1u);
}

TEST(KernelMeasurementRead, ReferenceAnswersWithoutTheBlock) {
    std::vector<std::string> output = withFacts(referenceBlock());
    EXPECT_EQ(factsOfProbeOutput(output),
              (std::vector<std::string>{"get at start: 516 0", "set 8: -1 EINVAL"}));
}

} // namespace
} // namespace proclog
