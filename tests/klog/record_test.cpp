/*
 * Checks how a log record is split into tag, name, process, pid and message, and how it is scored
 * against the expected fields. The score is the better of two counts: fields that match exactly
 * after parsing, and half a point for each expected entry found anywhere in the record. Both
 * ignore outer whitespace, so the trimming rules are tested at the end.
 */
#include <string>

#include <gtest/gtest.h>

#include "klog/record.h"

namespace proclog {
namespace {

struct ParseCase {
    const char* name;
    std::string record;
    ParsedFields fields;
};

class ParseRecord : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseRecord, SplitsAtTheDelimiters) {
    EXPECT_EQ(parseRecord(GetParam().record), GetParam().fields);
}

// The tag ends at ">", the name lies between "]" and "[", the process runs to the comma, the pid
// to the next "]", and the message follows ":". Each field is trimmed outside and kept inside. The
// first delimiter that is missing ends the walk, and the fields from there on stay empty: without
// a "[" after the timestamp, only the tag is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRecord,
    ::testing::Values(
        ParseCase{"Complete",
                  "<6>[    1.498356] PROC_INFO [runTest.out, 29]: hello there\n",
                  {"<6>", "PROC_INFO", "runTest.out", "29", "hello there"}},
        ParseCase{"Empty", "", {}}, ParseCase{"OpenTagOnly", "<6 PROC_INFO [a, 1]: x", {}},
        ParseCase{"TagLast", "noise <6>", {"<6>"}},
        ParseCase{"TagWithBlanksInside", "  < 6 >[1] N [c, 1]: m", {"< 6 >", "N", "c", "1", "m"}},
        ParseCase{"NoBracketAfterTimestamp", "<6>[ 1.2] PROC_INFO runTest.out 29 msg\n", {"<6>"}},
        ParseCase{"ClosingBracketLast",
                  "<6>[1] PROC_INFO [runTest.out, 29]",
                  {"<6>", "PROC_INFO", "runTest.out", "29", ""}},
        ParseCase{
            "MessageHoldsColons", "<6>[1] N [c, 7]: a:b: c\n", {"<6>", "N", "c", "7", "a:b: c"}},
        ParseCase{"FieldsKeepInnerBlanks",
                  "<6>[1] PROC INFO [run Test, 7 7]:  m  m \n",
                  {"<6>", "PROC INFO", "run Test", "7 7", "m  m"}},
        // No "]" after the comma: the walk ends, it does not take a ":" from
        // the timestamp or the name as the message's.
        ParseCase{"PidNotClosed", "<6>[1:2] N [c, 12: msg\n", {"<6>", "N", "c", "", ""}},
        ParseCase{"EndsWithComma", "<6>[1] N [c,", {"<6>", "N", "c", "", ""}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The message ends in a line feed, which parsing strips from the record's field, so an exact match
// depends on trimming the expected side too.
const ExpectedFields kInfoMessage = {"<6>", "PROC_INFO", "runTest.out", "1234",
                                     "abcdefghijklmnopqrst\n"};

struct ScoreCase {
    const char* name;
    ExpectedFields expected;
    std::string record;
    int exact;
    int score;
};

class ScoreRecord : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreRecord, TakesTheBetterOfExactAndContained) {
    const ScoreCase& c = GetParam();
    // The exact count is checked apart from the score, because the score alone does not tell which
    // of the two counts won.
    EXPECT_EQ(countExactMatches(c.expected, c.record), c.exact);
    EXPECT_EQ(scoreRecord(c.expected, c.record), c.score);
}

// In "WrongPidRightRest" four fields match exactly, and four contained entries give only 2, so the
// score is 4. In "WrongLevelBlanksOnly" no field matches, but process, pid and message are
// contained: 1.5, rounded up to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreRecord,
    ::testing::Values(
        ScoreCase{"KernelLayout", kInfoMessage,
                  "<6>[    1.498356] PROC_INFO [runTest.out, 1234]: abcdefghijklmnopqrst\n", 5, 5},
        ScoreCase{"BlanksOnly", kInfoMessage,
                  "<6>[    1.498356] PROC_INFO runTest.out 1234 abcdefghijklmnopqrst\n", 1, 3},
        ScoreCase{"WrongLevelBlanksOnly", kInfoMessage,
                  "<4>[    1.498356] PROC_WARNING runTest.out 1234 abcdefghijklmnopqrst\n", 0, 2},
        ScoreCase{"EmptyRecord", kInfoMessage, "", 0, 0},
        // One entry found is 0.5, rounded up to 1.
        ScoreCase{"OnlyTheMessage", kInfoMessage, "abcdefghijklmnopqrst", 0, 1},
        // Five found is 2.5, rounded up to 3, not truncated to 2.
        ScoreCase{"AllContainedNoLayout", kInfoMessage,
                  "<6> PROC_INFO runTest.out 1234 abcdefghijklmnopqrst", 1, 3},
        // The pid's digits in the timestamp count as contained.
        ScoreCase{"PidInTimestamp", kInfoMessage, "<3>[ 1234.5] x", 0, 1},
        // An entry that trims to nothing is contained everywhere and equals an
        // empty field.
        ScoreCase{"WhitespaceEntries", {" \t", "\n", "\r\f\v", " ", ""}, "no delimiters", 5, 5},
        ScoreCase{"WrongPidRightRest", kInfoMessage,
                  "<6>[1.5] PROC_INFO [runTest.out, 99]: abcdefghijklmnopqrst\n", 4, 4}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Trim, RemovesTheSixWhitespaceCharactersOnly) {
    EXPECT_EQ(trim(" \n\r\t\f\vtext \v\f\t\r\n "), "text");
    EXPECT_EQ(trim(" \t\n"), "");
    // This byte is a no-break space in Latin-1, and a trim that followed the locale could remove
    // it.
    EXPECT_EQ(trim("\xa0x\xa0"), "\xa0x\xa0");
    // The length keeps both NULs in the string; they do not count as whitespace.
    EXPECT_EQ(trim(std::string("\0x\0", 3)), std::string("\0x\0", 3));
}

TEST(ContainsTrimmed, IgnoresTheNeedlesOuterWhitespace) {
    EXPECT_TRUE(containsTrimmed("abc\n", "<6>[1] x: abc\n"));
    // A needle of nothing but whitespace trims to nothing, which is found in any text, even an
    // empty one.
    EXPECT_TRUE(containsTrimmed(" \n", ""));
    EXPECT_TRUE(containsTrimmed("\t", "anything"));
    EXPECT_FALSE(containsTrimmed("abd\n", "<6>[1] x: abc\n"));
    EXPECT_FALSE(containsTrimmed("ABC", "abc"));
}

} // namespace
} // namespace proclog
