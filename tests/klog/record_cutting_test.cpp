/*
 * Checks how the text of one kernel log read is cut into records and added to a list. Each "<"
 * opens a record that lasts to the next "<" or the end of the text, and anything before the first
 * one is dropped.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "klog/kernel_log.h"

namespace proclog {
namespace {

struct CutCase {
    const char* name;
    std::string text;
    std::vector<LogRecord> records;
};

class RecordCutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(RecordCutting, EveryOpeningBracketStartsARecord) {
    // A record from before the call must stay in front, which shows that cutting appends and does
    // not replace.
    std::vector<LogRecord> records = {"<earlier>"};
    appendRecords(GetParam().text.data(), GetParam().text.size(), records);
    std::vector<LogRecord> expected = {"<earlier>"};
    expected.insert(expected.end(), GetParam().records.begin(), GetParam().records.end());
    EXPECT_EQ(records, expected);
}

// "<6>x<<y" gives "<6>x", "<" and "<y": a bracket starts a record even directly after another.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordCutting,
    ::testing::Values(
        CutCase{"Empty", "", {}}, CutCase{"NoBracket", "tail of an older line\n", {}},
        CutCase{"LeadingTextDropped", "ine\n<6>[1] a\n<4>[2] b\n", {"<6>[1] a\n", "<4>[2] b\n"}},
        CutCase{"AdjacentBrackets", "<6>x<<y\n", {"<6>x", "<", "<y\n"}},
        CutCase{"RecordKeepsFurtherLines", "<6>[1] a\nmore\n", {"<6>[1] a\nmore\n"}},
        CutCase{"BracketLast", "<6>[1] a\n<", {"<6>[1] a\n", "<"}},
        CutCase{"NulBytesKept", std::string("<6>a\0b\n", 7), {std::string("<6>a\0b\n", 7)}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(RecordCutting, TakesExactlyTheBytesTheReadReturned) {
    const std::string buffer = "<6>[1] short\n<6>[2] stale bytes of an earlier read\n";
    std::vector<LogRecord> records;
    // 13 is the length of the first line with its line feed; the bytes after it must not be looked
    // at.
    appendRecords(buffer.data(), 13, records);
    EXPECT_EQ(records, std::vector<LogRecord>{"<6>[1] short\n"});
}

} // namespace
} // namespace proclog
